#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/version.h"
#include "platform/critical.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "platform/ticks.h"

void set_shell_prompt() {
  setenv("PROMPT", shell_prompt, 1);
  // The same two lines for sh and bash: "$PWD" is expanded as each prompt is shown.
  setenv("PS1", "Enter 'EXIT' to return to ORU\n$PWD>", 1);
}

int jump_to_dos() {
  screen_suspend();
  char* cwd = getcwd(nullptr, 0);
  fputs("\x1b[H\x1b[2J", stdout);  // CLS
  printf("ORU Software Version %s\n\n", oru_version);
  printf("You have around %ld bytes available\n", static_cast<long>(dos_free_memory() - 10000));
  // The reminder on lines of its own: the shell's prompt starts below it,
  // and a prompt of the user's own (a bashrc's PS1) cannot hide it.
  printf("Use ONLY DOS command. DO NOT run an other software.\n\nEnter 'EXIT' to return to ORU\n\n");
  fflush(stdout);

  const char* shell = getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  struct sigaction ignore {
  }, old_int, old_quit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // The shell's own exit status says nothing about whether it started (its
  // last command may have ended with 127): a pipe closed by the exec tells.
  int ok = 0;
  int started[2];
  pid_t pid = -1;
  if (pipe2(started, O_CLOEXEC) == 0) {
    pid = fork();
    if (pid == 0) {
      signal(SIGINT, SIG_DFL);
      signal(SIGQUIT, SIG_DFL);
      child_signal_defaults();
      if (!getenv("PROMPT")) set_shell_prompt();
      execl(shell, shell, static_cast<char*>(nullptr));
      char failed = 1;
      if (write(started[1], &failed, 1) < 0) {
        // the parent sees the failure by the exit status alone
      }
      _exit(127);
    }
    close(started[1]);
    if (pid > 0) {
      char failed = 0;
      ssize_t n;
      while ((n = read(started[0], &failed, 1)) < 0 && errno == EINTR) {}
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      ok = n == 0;
    }
    close(started[0]);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (!ok) {
    fprintf(stderr, "\nThe shell %s could not be started.\n", shell);
    ms_delay(2000);  // long enough to read it before the screen comes back
  }

  if (cwd) {
    if (chdir(cwd) != 0) {
      // the directory is gone: stay where the shell left us
    }
    free(cwd);
  }
  screen().shape = cursor_shape::hidden;
  screen_resume();
  return ok;
}
