#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "edit/text_engine.h"
#include "mail_test_util.h"
#include "pad.h"
#include "edit/text_file.h"
#include "session/mailfile_outgoing.h"

namespace {

std::unique_ptr<outgoing_header> header(const char* address, const char* name, const char* subject, int mode) {
  auto h = std::make_unique<outgoing_header>();
  memset(h.get(), 0, sizeof *h);
  snprintf(h->to_address, sizeof h->to_address, "%s", address);
  snprintf(h->to_name, sizeof h->to_name, "%s", name);
  snprintf(h->subject, sizeof h->subject, "%s", subject);
  h->mode = static_cast<int16_t>(mode);
  return h;
}

void add_cc(outgoing_header& h, const char* address, const char* name, int hidden) {
  int i = h.cc_count++;
  snprintf(h.cc_address[i], sizeof h.cc_address[i], "%s", address);
  snprintf(h.cc_name[i], sizeof h.cc_name[i], "%s", name);
  h.cc_hidden[i] = static_cast<int16_t>(hidden);
}

std::string cc_row(const std::string& address, const std::string& name, int hidden) {
  return pad(address, 12) + " " + pad(name, 30) + " " + std::to_string(hidden) + "\n";
}

std::string empty_cc_rows(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += cc_row("", "", 0);
  return s;
}

// Rows at width 20: "Dear Ann,", "", "The quick brown fox", "jumps over the
// lazy", "dog", "Bye".
const char* letter = "Dear Ann,\n\nThe quick brown fox jumps over the lazy dog\nBye";
const char* letter_rows = "Dear Ann,\n\nThe quick brown fox\njumps over the lazy\ndog\nBye";

text_engine editor(const char* text, int width = 20) {
  text_engine e;
  e.set_width(width);
  e.set_limit(50000);
  e.insert(text);
  return e;
}

void write_members(char list, int count) {
  std::string file = "ORU Version 1.12 - USER1\\GE_MAIL" + std::string(1, list) + ".BOK - Sun Jul 21 14:05:09 1991\n" +
                     std::to_string(count) + "\n";
  for (int i = 1; i <= count; ++i)
    file += pad("Member " + std::to_string(i), 30) + " " + pad("M" + std::to_string(i), 12) + "\n";
  write_dos_file("USER1\\GE_MAIL" + std::string(1, list) + ".BOK", file);
}

}  // namespace

TEST(OutgoingMessage, WrittenInTheUploadFormat) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 5, 9);
  auto h = header("J.SMITH", "John Smith", "Lunch", 1);
  add_cc(*h, "B.USER", "Bob User", 0);
  add_cc(*h, "C.USER", "Carl User", 1);
  text_engine text = editor(letter);
  ASSERT_EQ(write_outgoing_message("USER1\\B7L14135.OUB", text, *h), 1);
  std::string expected = pad("Lunch", 30) + pad("John Smith", 30) + "07/21\n" + "58 2\n" +
                         cc_row("B.USER", "Bob User", 0) + cc_row("C.USER", "Carl User", 1) + empty_cc_rows(10) +
                         "J.SMITH\n \n" + pad("Lunch", 25) + "ORU11\n" + "*ACC,B.USER,BLIND,C.USER\n" + letter_rows;
  EXPECT_EQ(read_text_file("USER1\\B7L14135.OUB"), expected);
  // DOS text form on disk.
  std::string raw = file_bytes("USER1\\B7L14135.OUB");
  EXPECT_EQ(raw.substr(65, 6), "\r\n58 2");
}

TEST(OutgoingMessage, RoundTripWithCarbonCopiesListAndWrappedParagraph) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 5, 9);
  write_members('3', 8);
  auto h = header("*Mailing 3*", "Friends", "Plans", 0);
  for (int i = 1; i <= 7; ++i)
    add_cc(*h, ("CC" + std::to_string(i)).c_str(), ("Copy " + std::to_string(i)).c_str(), i == 7);
  text_engine text = editor(letter);
  ASSERT_EQ(write_outgoing_message("USER1\\B7L14135.OUT", text, *h), 1);

  std::string file = read_text_file("USER1\\B7L14135.OUT");
  std::string upload = file.substr(file.find("\n \n \n") + 1);
  EXPECT_EQ(upload, " \n \n" + pad("Plans", 25) + "ORU10\n" +
                        "*ATO,BLIND,M1,BLIND,M2,BLIND,M3,BLIND,M4,BLIND,M5,BLIND,M6\n*ATO,BLIND,M7,BLIND,M8\n" +
                        "*ACC,CC1,CC2,CC3,CC4,CC5,CC6\n*ACC,BLIND,CC7\n" + "List: " + pad("Friends", 30) +
                        "  *Mailing 3*\n\n" + letter_rows);

  auto back = header("", "", "", 3);
  text_engine loaded;
  loaded.set_width(20);
  ASSERT_EQ(read_outgoing_message("USER1\\B7L14135.OUT", loaded, *back), 1);
  EXPECT_STREQ(back->to_address, "*Mailing 3*");
  EXPECT_STREQ(back->to_name, "Friends");
  EXPECT_STREQ(back->subject, "Plans");
  EXPECT_EQ(back->cc_count, 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(std::string(back->cc_address[i]), "CC" + std::to_string(i + 1));
    EXPECT_EQ(std::string(back->cc_name[i]), "Copy " + std::to_string(i + 1));
    EXPECT_EQ(back->cc_hidden[i], i == 6 ? 1 : 0);
  }
  EXPECT_STREQ(back->cc_address[7], "");
  EXPECT_EQ(back->mode, 3);
  // The wrapped paragraph comes back as the lines it was stored as.
  EXPECT_EQ(loaded.text(), letter_rows);

  // Writing the edited message again gives the same upload.
  ASSERT_EQ(write_outgoing_message("USER1\\B7L14135.OUT", loaded, *back), 1);
  std::string again = read_text_file("USER1\\B7L14135.OUT");
  EXPECT_EQ(again.substr(again.find("\n \n \n") + 1),
            upload.substr(0, upload.find("ORU1") + 4) + "3" + upload.substr(upload.find("ORU1") + 5));
}

TEST(OutgoingMessage, RecipientAndListVariants) {
  struct {
    const char* what;
    const char* address;
    const char* name;
    std::string index_name;  // name column of the index line
    std::string after_tag;   // what follows the subject line
  } cases[] = {
      {"an empty name takes the address", "J.SMITH", "", "J.SMITH", "text"},
      {"a list without member file gets a blank line", "*Mailing 5*", "Nobody", "Nobody",
       " \nList: " + pad("Nobody", 30) + "  *Mailing 5*\n\ntext"},
      {"a list character outside 0..9, A..V names no file", "*Mailing /*", "Bad", "Bad",
       " \nList: " + pad("Bad", 30) + "  *Mailing /*\n\ntext"},
      {"a list of one member", "*Mailing V*", "Team", "Team",
       "*ATO,BLIND,M1\nList: " + pad("Team", 30) + "  *Mailing V*\n\ntext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mail_world world;
    set_local_time(1991, 7, 21, 14, 5, 9);
    write_members('V', 1);
    auto h = header(c.address, c.name, "S", 2);
    text_engine text = editor("text");
    ASSERT_EQ(write_outgoing_message("USER1\\X.OUB", text, *h), 1);
    std::string file = read_text_file("USER1\\X.OUB");
    EXPECT_EQ(file.substr(30, 30), pad(c.index_name, 30));
    EXPECT_EQ(file.substr(file.find("ORU12\n") + 6), c.after_tag);
    EXPECT_EQ(std::string(h->to_name), c.index_name);
    // Read back, the recipient and the text are what was written.
    auto back = header("", "", "", 3);
    text_engine loaded;
    ASSERT_EQ(read_outgoing_message("USER1\\X.OUB", loaded, *back), 1);
    EXPECT_STREQ(back->to_address, c.address);
    EXPECT_EQ(std::string(back->to_name), c.index_name);
    EXPECT_EQ(loaded.text(), "text");
  }
}

TEST(OutgoingMessage, EmptyTextAndMissingFiles) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 5, 9);
  auto h = header("J.SMITH", "John", "Nothing", 0);
  text_engine text = editor("");
  ASSERT_EQ(write_outgoing_message("USER1\\E.OUB", text, *h), 1);
  std::string file = read_text_file("USER1\\E.OUB");
  EXPECT_EQ(file.substr(66, 4), "0 0\n");
  EXPECT_EQ(file.substr(file.size() - 6), "ORU10\n");
  EXPECT_EQ(write_outgoing_message("NODIR\\SUB\\E.OUB", text, *h), 0);
  text_engine kept = editor("kept");
  EXPECT_EQ(read_outgoing_message("USER1\\MISSING.OUB", kept, *h), 0);
}

TEST(OutgoingMessage, ReadingStopsAtTheEditorsLimit) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 5, 9);
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "line " + std::to_string(i) + "\n";
  auto h = header("J.SMITH", "John", "Big", 0);
  text_engine text = editor(long_text.c_str(), 69);
  ASSERT_EQ(write_outgoing_message("USER1\\B.OUB", text, *h), 1);
  text_engine small;
  small.set_limit(100);
  ASSERT_EQ(read_outgoing_message("USER1\\B.OUB", small, *h), OUTGOING_TOO_LONG);  // and says so
  EXPECT_LE(small.char_count(), 100);
  // Whole lines only, from the start.
  EXPECT_EQ(long_text.substr(0, static_cast<size_t>(small.char_count())), small.text());
  EXPECT_EQ(small.text().back(), '\n');
}

// A full disk: the rewrite fails, says so, and the message as it was stays.
TEST(OutgoingMessage, AFailedRewriteIsReportedAndKeepsTheOldMessage) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 5, 9);
  auto h = header("J.SMITH", "John", "Kept", 0);
  text_engine text = editor(letter);
  ASSERT_EQ(write_outgoing_message("USER1\\KEPT.OUB", text, *h), 1);
  std::string before;
  ASSERT_TRUE(dos_read_file("USER1\\KEPT.OUB", before));
  text_engine longer = editor((std::string(letter) + std::string(2000, 'x')).c_str());
  {
    file_size_limit limit(before.size() + 100);
    EXPECT_EQ(write_outgoing_message("USER1\\KEPT.OUB", longer, *h), 0);
    EXPECT_EQ(save_text_file(longer, "USER1\\KEPT.OUB"), 0);
  }
  std::string after;
  ASSERT_TRUE(dos_read_file("USER1\\KEPT.OUB", after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(dos_find("USER1\\KEPT.*").size(), 1u);
}
