#include "platform/shell.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/critical.h"
#include "platform/screen.h"
#include "platform/ticks.h"
#include "test_dir.h"

namespace {
struct counting_backend : headless_backend {
  int suspends = 0, resumes = 0;
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }
};
}  // namespace

TEST(JumpToDos, RunsTheUsersShellWithThePromptAndRepaintsAfter) {
  scratch_dir dir;
  std::string script = dir.path + "/fake-shell";
  std::string report = dir.path + "/report";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\nprintf '%s\\n' \"$PROMPT\" > " << report << "\npwd >> " << report << "\ncd /\n";
  }
  chmod(script.c_str(), 0755);
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  const char* old_shell = getenv("SHELL");
  std::string saved_shell = old_shell ? old_shell : "";
  setenv("SHELL", script.c_str(), 1);
  set_shell_prompt();

  auto owned = std::make_unique<counting_backend>();
  counting_backend& b = *owned;
  screen_install_backend(std::move(owned));
  screen() = text_screen{};
  int flushes = b.flushes;

  testing::internal::CaptureStdout();
  EXPECT_EQ(jump_to_dos(), 1);
  std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_NE(printed.find("ORU Software Version 1.12\n\nYou have around "), std::string::npos) << printed;
  // The warning and the reminder end their lines: the shell's prompt is not glued to them.
  EXPECT_NE(printed.find(" bytes available\nUse ONLY DOS command. DO NOT run an other software.\n\n"
                         "Enter 'EXIT' to return to ORU\n\n"),
            std::string::npos)
      << printed;
  std::ifstream in(report);
  std::stringstream got;
  got << in.rdbuf();
  char* real = realpath(dir.path.c_str(), nullptr);
  EXPECT_EQ(got.str(), std::string("Enter 'EXIT' to return to ORU$_$p$g\n") + real + "\n");
  char* after = getcwd(nullptr, 0);
  EXPECT_STREQ(after, real);  // the shell's cd does not move the program
  EXPECT_EQ(b.suspends, 1);
  EXPECT_EQ(b.resumes, 1);
  EXPECT_GT(b.flushes, flushes);
  EXPECT_EQ(screen().shape, cursor_shape::hidden);

  free(after);
  free(real);
  screen_install_backend(nullptr);
  if (saved_shell.empty()) unsetenv("SHELL");
  else setenv("SHELL", saved_shell.c_str(), 1);
  EXPECT_EQ(chdir(before), 0);
  free(before);
}

TEST(JumpToDos, OnlyAShellThatCannotStartIsReported) {
  scratch_dir dir;
  std::string last_failed = dir.path + "/last-command-not-found";
  std::ofstream(last_failed) << "#!/bin/sh\nexit 127\n";  // the user's last command was not found
  chmod(last_failed.c_str(), 0755);
  std::string not_runnable = dir.path + "/not-runnable";
  std::ofstream(not_runnable) << "#!/bin/sh\n";
  const struct {
    std::string shell;
    int result;
  } cases[] = {{"/nonexistent/shell", 0}, {not_runnable, 0}, {last_failed, 1}};
  use_headless_screen();
  clock_fake_on(0);
  for (const auto& c : cases) {
    setenv("SHELL", c.shell.c_str(), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(jump_to_dos(), c.result) << c.shell;
    testing::internal::GetCapturedStdout();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("could not be started") != std::string::npos, c.result == 0) << c.shell << ": " << said;
  }
  unsetenv("SHELL");
  clock_fake_off();
  screen_install_backend(nullptr);
}

// The program ignores SIGPIPE and SIGXFSZ (a write to a pipe without a
// reader fails with EPIPE); the shell it starts gets both back at their
// defaults, or a pipe in it would never end its writer.
TEST(JumpToDos, TheShellGetsTheIgnoredSignalsBackAtTheirDefaults) {
  scratch_dir dir;
  std::string script = dir.path + "/fake-shell";
  std::string report = dir.path + "/report";
  std::ofstream(script) << "#!/bin/sh\ngrep SigIgn /proc/$$/status > " << report << "\n";
  chmod(script.c_str(), 0755);
  setenv("SHELL", script.c_str(), 1);
  critical_install();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);

  use_headless_screen();
  testing::internal::CaptureStdout();
  EXPECT_EQ(jump_to_dos(), 1);
  testing::internal::GetCapturedStdout();
  std::ifstream in(report);
  std::string label, mask;
  in >> label >> mask;
  ASSERT_EQ(label, "SigIgn:");
  unsigned long long ignored = std::stoull(mask, nullptr, 16);
  for (int sig : {SIGPIPE, SIGXFSZ}) EXPECT_EQ(ignored & (1ULL << (sig - 1)), 0u) << "signal " << sig;
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  unsetenv("SHELL");
  screen_install_backend(nullptr);
}
