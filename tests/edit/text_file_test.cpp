/*
 * Saves and loads editor text through files in a scratch directory and compares the exact bytes
 * and text. Saving ends each row with CR LF, including rows made by wrapping. The plain loader
 * turns form feeds into line breaks and keeps the final break. The raw loader keeps form feeds and
 * drops that final break, so it undoes what saving added.
 */
#include "edit/text_file.h"

#include <gtest/gtest.h>

#include "edit/text_engine.h"
#include "test_dir.h"

TEST(TextFiles, SaveWritesRowsAndEndsTheLastOne) {
  scratch_dir dir;
  struct {
    const char* text;
    int width;
    std::string file;
  } cases[] = {
      {"abc\ndef", 69, "abc\r\ndef\r\n"},
      {"The quick brown fox jumps over the lazy dog", 20, "The quick brown fox\r\njumps over the lazy\r\ndog\r\n"},
      {"ends with Enter\n", 69, "ends with Enter\r\n\r\n"},
      {"", 69, "\r\n"},
  };
  for (const auto& c : cases) {
    text_engine e;
    e.set_width(c.width);
    e.insert(c.text);
    ASSERT_EQ(save_text_file(e, "KEYB_MAC.101"), 1);
    EXPECT_EQ(file_bytes("KEYB_MAC.101"), c.file) << c.text;
  }
  text_engine e;
  EXPECT_EQ(save_text_file(e, "NODIR\\X\\Y.TXT"), 0);
}

TEST(TextFiles, LoadTurnsFormFeedsIntoLineBreaks) {
  scratch_dir dir;
  FILE* f = dos_fopen("NOTE.TXT", "wb");
  fputs("one\r\ntwo\fthree\r\nlone\rcr\r\n", f);
  fclose(f);
  text_engine e;
  e.insert("old text");
  ASSERT_EQ(load_text_file(e, "NOTE.TXT"), 1);
  EXPECT_EQ(e.text(), "one\ntwo\nthree\nlone\rcr\n");
  EXPECT_EQ(e.cursor(), 0);
  // A file that cannot be opened leaves the text as it was.
  EXPECT_EQ(load_text_file(e, "MISSING.TXT"), 0);
  EXPECT_EQ(e.text(), "one\ntwo\nthree\nlone\rcr\n");

  ASSERT_EQ(load_text_file_raw(e, "NOTE.TXT"), 1);
  EXPECT_EQ(e.text(), "one\ntwo\fthree\nlone\rcr");
  // Unlike the plain loader, a raw load that fails leaves the text empty.
  EXPECT_EQ(load_text_file_raw(e, "MISSING.TXT"), 0);
  EXPECT_EQ(e.text(), "");
}

TEST(TextFiles, SavingWhatWasLoadedGivesTheSameFile) {
  scratch_dir dir;
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "row " + std::to_string(i) + " of a longer macro text\n";
  for (std::string text : {std::string("ATDT"), std::string("ATDT\n"), std::string("a\n\nb"), std::string(""),
                           long_text, std::string("\n\n")}) {
    text_engine e;
    e.insert(text);
    ASSERT_EQ(save_text_file(e, "KEYB_MAC.102"), 1);
    std::string first = file_bytes("KEYB_MAC.102");
    text_engine loaded;
    ASSERT_EQ(load_text_file_raw(loaded, "KEYB_MAC.102"), 1);
    EXPECT_EQ(loaded.text(), text);
    ASSERT_EQ(save_text_file(loaded, "KEYB_MAC.102"), 1);
    EXPECT_EQ(file_bytes("KEYB_MAC.102"), first) << text;
  }
}

TEST(TextFiles, LoadingStopsAtTheSizeLimit) {
  scratch_dir dir;
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  write_file(dir.path + "/BIG.TXT", text);
  for (auto load : {load_text_file, load_text_file_raw}) {
    text_engine e;
    // The first 512 bytes fit in 600, but the rest would bring the text to 1000, so nothing of it
    // is taken.
    e.set_limit(600);
    ASSERT_EQ(load(e, "BIG.TXT"), 1);
    // Whole blocks from the start, never a piece of the tail.
    EXPECT_EQ(e.text(), text.substr(0, 512));
  }
}

TEST(TextFiles, SetAndAppendFieldText) {
  text_engine e;
  e.insert("old");
  EXPECT_TRUE(set_field_text(e, "Reply from your message of ...\n"));
  EXPECT_TRUE(append_field_text(e, "> quoted\n"));
  EXPECT_EQ(e.text(), "Reply from your message of ...\n> quoted\n");
  // The text now holds 31 + 9 = 40 characters. Another 17 would pass 45, and the append is refused
  // whole although five would fit.
  e.set_limit(45);
  EXPECT_FALSE(append_field_text(e, "this does not fit"));
  EXPECT_EQ(e.char_count(), 40);
}
