#include "platform/critical.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace {
std::string last_prompt;
const char* answers = "";
int answer_from_list(const std::string& prompt) {
  last_prompt = prompt;
  return *answers ? *answers++ : 'I';
}

struct hook_on {
  explicit hook_on(const char* keys) {
    answers = keys;
    last_prompt.clear();
    critical_set_answer_hook(answer_from_list);
  }
  ~hook_on() { critical_set_answer_hook(nullptr); }
};

// A headless screen that keeps every screen it was shown.
struct recording_backend : headless_backend {
  std::vector<std::string> dumps;
  void flush(const text_screen& s) override {
    headless_backend::flush(s);
    dumps.push_back(screen_dump());
  }
};
}  // namespace

TEST(CriticalError, DiskErrorsAskWithTheirText) {
  struct text_case {
    int errno_value;
    const char* text;
  };
  const text_case cases[] = {
      {EROFS, "write protect"},
      {ENOSPC, "write fault"},
      {EDQUOT, "write fault"},
      {EIO, "general failure"},
      {ENOMEDIUM, "drive not ready"},
      {ENXIO, "unknown unit"},
      {EMEDIUMTYPE, "unknown media type"},
      {ESTALE, "invalid disk change"},
      {EBADMSG, "data error (CRC)"},
  };
  for (const text_case& c : cases) {
    hook_on hook("i");
    EXPECT_TRUE(critical_is_disk_error(c.errno_value));
    EXPECT_EQ(critical_error(c.errno_value, 'C'), CRITICAL_IGNORE);
    EXPECT_EQ(last_prompt, std::string("Error: ") + c.text + " on drive C\r\nA)bort, R)etry, I)gnore: ");
  }
  for (int e : {ENOENT, EACCES, EEXIST, EISDIR}) EXPECT_FALSE(critical_is_disk_error(e)) << e;
}

TEST(CriticalError, DeviceErrorTakesAnyKeyAsItsAnswer) {
  hook_on hook("xa");
  critical_device_error();
  EXPECT_EQ(last_prompt, "Device error");
  EXPECT_STREQ(answers, "a");  // one key, whatever it was, and no more
}

TEST(CriticalError, RetryRepeatsTheCallAndIgnoreFailsIt) {
  int calls = 0;
  auto fails_twice = [&] {
    if (++calls <= 2) {
      errno = ENOSPC;
      return false;
    }
    return true;
  };
  {
    hook_on hook("xRr");  // x is not an answer and is passed over
    EXPECT_TRUE(critical_retry(fails_twice));
    EXPECT_EQ(calls, 3);
  }
  calls = 0;
  {
    hook_on hook("I");
    EXPECT_FALSE(critical_retry(fails_twice));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(errno, ENOSPC);
  }
  // A failure that is no disk error asks nothing.
  hook_on hook("");
  EXPECT_FALSE(critical_retry([] {
    errno = ENOENT;
    return false;
  }));
  EXPECT_EQ(last_prompt, "");
}

TEST(CriticalError, AbortEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        hook_on hook("a");
        critical_error(EROFS, 'D');
      },
      testing::ExitedWithCode(1), "");
}

TEST(CriticalError, PromptStandsOnTheScreenUntilAnsweredThenTheScreenComesBack) {
  auto owned = std::make_unique<recording_backend>();
  recording_backend& b = *owned;
  screen_install_backend(std::move(owned));
  screen() = text_screen{};
  screen().put_text(5, 0, "under the prompt", 0x1F);
  screen().cursor_row = 5;
  screen().cursor_col = 0;
  b.push_keys({KEY_ESC, key_for_char('r')});
  EXPECT_EQ(critical_error(EROFS, 'C'), CRITICAL_RETRY);
  ASSERT_GE(b.dumps.size(), 2u);
  std::string asked = b.dumps.front();
  EXPECT_NE(asked.find("Error: write protect on drive C"), std::string::npos) << asked;
  EXPECT_NE(asked.find("\nA)bort, R)etry, I)gnore: "), std::string::npos) << asked;
  EXPECT_EQ(screen_text(5, 0, 16), "under the prompt");
  EXPECT_EQ(b.dumps.back(), screen_dump());
  screen_install_backend(nullptr);
}

TEST(CriticalError, PromptOnTheLastRowScrollsAndTheScreenComesBackWhole) {
  auto owned = std::make_unique<recording_backend>();
  recording_backend& b = *owned;
  screen_install_backend(std::move(owned));
  screen() = text_screen{};
  screen().put_text(0, 0, "top row", 0x70);
  screen().put_text(24, 0, "bottom row", 0x1F);
  screen().cursor_row = 24;
  screen().cursor_col = 10;
  std::string before = screen_dump();
  b.push_key(key_for_char('i'));
  EXPECT_EQ(critical_error(ENOSPC, 'C'), CRITICAL_IGNORE);
  ASSERT_GE(b.dumps.size(), 1u);
  std::string asked = b.dumps.front();
  // The screen moved up one row to make room for the second line.
  EXPECT_EQ(asked.find("top row"), std::string::npos);
  EXPECT_NE(asked.find("bottom rowError: write fault on drive C"), std::string::npos) << asked;
  EXPECT_NE(asked.find("\nA)bort, R)etry, I)gnore: "), std::string::npos) << asked;
  EXPECT_EQ(screen_dump(), before);
  EXPECT_EQ(screen().cursor_row, 24);
  screen_install_backend(nullptr);
}
