#include "session/mailfile_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "edit/editor_field.h"
#include "key_wait_record.h"
#include "mail_test_util.h"
#include "platform/screen.h"
#include "ui/form.h"
#include "ui/window.h"

namespace {

struct editor_window_test : ::testing::Test {
  mail_world world;
  headless_backend* keys = nullptr;
  window* w = nullptr;
  void SetUp() override {
    keys = &use_headless_screen();
    w = open_editor_window({});
    ASSERT_NE(w, nullptr);
  }
  void TearDown() override {
    if (w) window_close(w);
  }
};

}  // namespace

TEST_F(editor_window_test, TextRoutinesWorkOnTheWindowsEditor) {
  EXPECT_EQ(set_field_text(w, "Reply from your message of ...\n"), 1);
  EXPECT_EQ(append_field_text(w, "quoted"), 1);
  EXPECT_EQ(editor_text(w)->text(), "Reply from your message of ...\nquoted");
  ASSERT_EQ(save_text_file(w, "BULLETIN.TMP"), 1);
  EXPECT_EQ(file_bytes("BULLETIN.TMP"), "Reply from your message of ...\r\nquoted\r\n");
  EXPECT_EQ(load_text_file_raw(w, "BULLETIN.TMP"), 1);
  EXPECT_EQ(editor_text(w)->text(), "Reply from your message of ...\nquoted");
  write_dos_file("NOTE.TXT", "page one\fpage two\n");
  EXPECT_EQ(load_text_file(w, "NOTE.TXT"), 1);
  EXPECT_EQ(editor_text(w)->text(), "page one\npage two\n");

  set_local_time(1991, 7, 21, 14, 5, 9);
  auto h = std::make_unique<outgoing_header>();
  memset(h.get(), 0, sizeof *h);
  strcpy(h->to_address, "J.SMITH");
  strcpy(h->subject, "Notes");
  ASSERT_EQ(write_outgoing_message("USER1\\B7L14135.OUB", w, *h), 1);
  set_field_text(w, "");
  auto back = std::make_unique<outgoing_header>();
  memset(back.get(), 0, sizeof *back);
  ASSERT_EQ(read_outgoing_message("USER1\\B7L14135.OUB", w, *back), 1);
  EXPECT_STREQ(back->to_name, "J.SMITH");
  EXPECT_EQ(editor_text(w)->text(), "page one\npage two\n");
}

TEST_F(editor_window_test, AWindowWithoutEditorGivesZero) {
  window* plain = window_open(form_new());
  ASSERT_NE(plain, nullptr);
  outgoing_header h{};
  EXPECT_EQ(set_field_text(plain, "x"), 0);
  EXPECT_EQ(load_text_file(plain, "NOTE.TXT"), 0);
  EXPECT_EQ(save_text_file(plain, "NOTE.TXT"), 0);
  EXPECT_FALSE(dos_exists("NOTE.TXT"));
  EXPECT_EQ(write_outgoing_message("USER1\\X.OUB", plain, h), 0);
  window_close(plain);
}

TEST_F(editor_window_test, ShowTextFileViewsTheMessageUntilEscape) {
  write_dos_file("USER1\\B7L14135.INO", std::string(65, ' ') + "\n\nItem    1234567\nFrom:   J.SMITH\n");
  key_wait_record waits(key_wait_record::waits_and_checks);
  keys->push_key(KEY_ESC);
  EXPECT_EQ(show_text_file("USER1\\B7L14135.INO"), 1);
  ASSERT_FALSE(waits.texts.empty());
  const std::string shown = waits.texts.front();
  EXPECT_NE(shown.find("► View Mail ◄"), std::string::npos);
  EXPECT_NE(shown.find("Item    1234567"), std::string::npos);
  // 18 rows by 74 columns inside the frame, centred.
  std::vector<std::string> rows;
  for (size_t at = 0, nl; (nl = shown.find('\n', at)) != std::string::npos; at = nl + 1)
    rows.push_back(shown.substr(at, nl - at));
  ASSERT_GE(rows.size(), 22u);
  EXPECT_EQ(rows[2].substr(0, 5), "  ┌");
  EXPECT_EQ(rows[21].substr(0, 5), "  └");
  EXPECT_EQ(rows[5].substr(0, 5 + 15), "  │Item    1234567");
  EXPECT_EQ(show_text_file("USER1\\MISSING.INO"), 0);
}
