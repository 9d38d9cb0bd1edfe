#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mail_test_util.h"
#include "pad.h"
#include "session/mailfile.h"

namespace {

const std::string rule = "---------------------------------------------------------------------";

std::string index_line(const std::string& subject, const std::string& name, const std::string& date) {
  return pad(subject, 30) + pad(name, 30) + date;
}

// A message as the download step stores it, from the header lines on.
std::string capture(const std::string& header_and_text) {
  return index_line("Lunch", "John Smith", "07/21") + "\n\n" + header_and_text;
}

const std::string item = item_line("1234567", 91, 7, 21, 14, 5);
const std::string from = person_line("From:  ", "J.SMITH", "John Smith");
const std::string to = person_line("To:  ", "A.USER", "Ann User");
const std::string tagged_subject = "Sub: " + pad("Lunch", 25) + "ORU11";

std::unique_ptr<message_view> read(const std::string& file_text) {
  write_dos_file("USER1\\B7L14135.INN", file_text);
  auto v = std::make_unique<message_view>();
  EXPECT_EQ(read_received_message("B7L14135.INN", *v), 1);
  return v;
}

}  // namespace

TEST(ReceivedMessage, ReadsTheHostHeaderAndText) {
  mail_world world;
  auto v = read(capture(item + "\n" + from + "\n" + to + "\n" + person_line("", "B.OTHER", "Bob Other") + "\n\n" +
                        person_line("cc:  ", "C.USER", "Carl User") + "\n" + person_line("", "D.USER", "Dora User") +
                        "\n\n" + tagged_subject + "\n\nText line 1\nText line 2\n=END=\n"));
  EXPECT_STREQ(v->item, "1234567");
  EXPECT_EQ(v->year, 91);
  EXPECT_EQ(v->month, 7);
  EXPECT_EQ(v->day, 21);
  EXPECT_STREQ(v->date_text, "Sun, Jul 21, 91 at  2:05 pm");
  EXPECT_STREQ(v->from_address, "J.SMITH");
  EXPECT_STREQ(v->from_name, "John Smith");
  EXPECT_STREQ(v->to_address, "A.USER");
  EXPECT_STREQ(v->to_name, "Ann User");
  EXPECT_STREQ(v->cc_address[0], "C.USER");
  EXPECT_STREQ(v->cc_name[1], "Dora User");
  EXPECT_STREQ(v->cc_address[2], "");
  // The tag read back: blanks at 25 and 26, "ORU" at 27 to 29, value 1.
  EXPECT_EQ(std::string(v->subject), pad("Lunch", 25) + "  ORU");
  EXPECT_EQ(v->tag, 1);
  EXPECT_EQ(std::string(v->text), "Text line 1\nText line 2\n" + rule + "\nCarbon Copy sent to:\n\n" +
                                      pad("Carl User", 30) + " (C.USER)\n" + pad("Dora User", 30) + " (D.USER)");
}

TEST(ReceivedMessage, EdgeCases) {
  struct {
    const char* what;
    std::string file;
    std::function<void(const message_view&)> check;
  } cases[] = {
      {"no index line: the file starts at the item line", item + "\n" + from + "\nSub: Hello\n\nBody\n=END=\n",
       [](const message_view& v) {
         EXPECT_STREQ(v.item, "1234567");
         EXPECT_STREQ(v.subject, "Hello");
         EXPECT_STREQ(v.text, "Body");
       }},
      {"a subject beginning with \"Item\" is an index line all the same",
       index_line("Items for sale", "John Smith", "07/21") + "\n\n" + item + "\n" + from +
           "\nSub: Items for sale\n\nBody\n=END=\n",
       [](const message_view& v) {
         EXPECT_STREQ(v.item, "1234567");
         EXPECT_STREQ(v.subject, "Items for sale");
         EXPECT_STREQ(v.text, "Body");
       }},
      {"an item line as wide as an index line, without the empty line after it",
       pad(item, 65).substr(0, 65) + "\n" + from + "\nSub: Hello\n\nBody\n=END=\n",
       [](const message_view& v) {
         EXPECT_STREQ(v.item, "1234567");
         EXPECT_STREQ(v.from_name, "John Smith");
         EXPECT_STREQ(v.text, "Body");
       }},
      {"13 carbon-copy lines keep the first 12",
       capture(item + "\n" +
               [] {
                 std::string s = person_line("cc:  ", "CC0", "Name 0") + "\n";
                 for (int i = 1; i < 13; ++i)
                   s += person_line("", "CC" + std::to_string(i), "Name " + std::to_string(i)) + "\n";
                 return s;
               }() +
               "\nSub: Hi\n\nBody\n=END=\n"),
       [](const message_view& v) {
         EXPECT_STREQ(v.cc_address[11], "CC11");
         EXPECT_STREQ(v.cc_name[11], "Name 11");
         std::string text = v.text;
         EXPECT_NE(text.find("(CC11)"), std::string::npos);
         EXPECT_EQ(text.find("(CC12)"), std::string::npos);
         EXPECT_EQ(text.substr(0, 5), "Body\n");
       }},
      {"a long carbon-copy line counts once",
       capture(item + "\n" + pad(person_line("cc:  ", "CC0", "Name 0"), 90) + "tail\n" +
               person_line("", "CC1", "Name 1") + "\n\nSub: Hi\n\nBody\n=END=\n"),
       [](const message_view& v) {
         EXPECT_STREQ(v.cc_address[1], "CC1");
         EXPECT_STREQ(v.cc_address[2], "");
         EXPECT_STREQ(v.subject, "Hi");
       }},
      {"a mailing list ends the header", capture(item + "\n" + from + "\nList: Friends of ORU\ndropped\nBody\n=END=\n"),
       [](const message_view& v) {
         EXPECT_STREQ(v.to_address, "Mailing List");
         EXPECT_STREQ(v.to_name, "Friends of ORU");
         EXPECT_STREQ(v.text, "Body");
       }},
      {"the first other line starts the text",
       capture(item + "\n\n" + from + "\nHello there\nSub: not a header now\n=END=\nafter the end\n"),
       [](const message_view& v) {
         EXPECT_STREQ(v.subject, "");
         EXPECT_STREQ(v.text, "Hello there\nSub: not a header now");
       }},
      {"midnight shows as 12 am", capture(item_line("7", 92, 2, 29, 0, 5) + "\nSub: x\n\ny\n=END=\n"),
       [](const message_view& v) { EXPECT_STREQ(v.date_text, "Sat, Feb 29, 92 at 12:05 am"); }},
      {"noon shows as 12 pm", capture(item_line("7", 0, 1, 1, 12, 30) + "\nSub: x\n\ny\n=END=\n"),
       [](const message_view& v) { EXPECT_STREQ(v.date_text, "Mon, Jan  1,  0 at 12:30 pm"); }},
      {"a month out of range names no month", capture(item_line("7", 91, 13, 45, 23, 59) + "\nSub: x\n\ny\n=END=\n"),
       [](const message_view& v) { EXPECT_STREQ(v.date_text, "???, ??? 45, 91 at 11:59 pm"); }},
      {"a tag in small letters still counts", capture(item + "\nSub: " + pad("Re: tea", 25) + "oru13\n\ntext\n=END=\n"),
       [](const message_view& v) {
         EXPECT_EQ(std::string(v.subject), pad("Re: tea", 25) + "  oru");
         EXPECT_EQ(v.tag, 3);
       }},
      {"trailing empty lines are removed", capture(item + "\nSub: x\n\nline\n\n\n\n=END=\n"),
       [](const message_view& v) { EXPECT_STREQ(v.text, "line"); }},
      {"a message without text", capture(item + "\n" + from + "\nSub: Empty\n\n=END=\n"),
       [](const message_view& v) {
         EXPECT_STREQ(v.subject, "Empty");
         EXPECT_STREQ(v.text, "");
       }},
      {"a long first text line stays whole", capture(item + "\nSub: x\n\n" + std::string(100, 'w') + "\nnext\n=END=\n"),
       [](const message_view& v) { EXPECT_EQ(std::string(v.text), std::string(100, 'w') + "\nnext"); }},
      {"the rest of a long header line is no line of its own",
       capture(item + "\n" + pad(person_line("From:  ", "J.SMITH", "John Smith"), 70) + std::string(60, '.') +
               "\nSub: Still a header\n\ntext\n=END=\n"),
       [](const message_view& v) {
         EXPECT_STREQ(v.from_name, "John Smith");
         EXPECT_STREQ(v.subject, "Still a header");
         EXPECT_STREQ(v.text, "text");
       }},
      {"an interrupted capture keeps what arrived",
       std::string(50, ' ') + "System Error!!!\n\n" + item + "\n" + from + "\nSub: Cut\n\npart of the te",
       [](const message_view& v) {
         EXPECT_STREQ(v.from_name, "John Smith");
         EXPECT_STREQ(v.text, "part of the te");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mail_world world;
    c.check(*read(c.file));
  }
}

TEST(ReceivedMessage, ALongTextStopsWithinItsArea) {
  std::string ccs = person_line("cc:  ", "CC0", "Name 0") + "\n";
  for (int i = 1; i < 12; ++i) ccs += person_line("", "CC" + std::to_string(i), "N") + "\n";
  auto text_of = [](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::string(69, 'a' + i % 26) + "\n";
    return text;
  };
  {
    // Loading stops after the line that passes the mark; the carbon-copy
    // trailer no longer fits and is dropped.
    mail_world world;
    auto v = read(capture(item + "\n" + ccs + "\nSub: Long\n\n" + text_of(400) + "=END=\n"));
    std::string got(v->text, strnlen(v->text, sizeof v->text));
    EXPECT_EQ(got, text_of(228).substr(0, 228 * 70 - 1));
  }
  {
    // The rule fits but the first entry would start past the mark.
    mail_world world;
    auto v = read(capture(item + "\n" + ccs + "\nSub: Long\n\n" + text_of(226) + "=END=\n"));
    std::string got(v->text, strnlen(v->text, sizeof v->text));
    EXPECT_EQ(got, text_of(226).substr(0, 226 * 70 - 1) + "\n" + rule + "\nCarbon Copy sent to:\n");
  }
}

TEST(ReceivedMessage, MissingFileGivesZero) {
  mail_world world;
  auto v = std::make_unique<message_view>();
  EXPECT_EQ(read_received_message("B7L14135.INN", *v), 0);
}

TEST(ReceivedListLine, IndexLineOrOneBuiltFromTheHeaders) {
  mail_world world;
  struct {
    const char* name;
    std::string file;  // empty: no file
    char status;
    std::string line;
  } cases[] = {
      {"B7L14135.INN", capture(item + "\n"), '*', index_line("Lunch", "John Smith", "07/21")},
      {"B7L14136.INO", capture(item + "\n"), ' ', index_line("Lunch", "John Smith", "07/21")},
      {"B7L14137.INN", item + "\n" + from + "\n" + tagged_subject + "\n\nx\n=END=\n", '*',
       index_line("Lunch", "John Smith", " 7/21")},
      {"B7L1413A.INO", index_line("Items for sale", "John Smith", "07/21") + "\n\n" + item + "\n", ' ',
       index_line("Items for sale", "John Smith", "07/21")},
      {"B7L14138.STO", "", ' ', ""},
      {"B7L14139.CCM", std::string(50, ' ') + "System Error!!!\n\nItem    ", ' ',
       std::string(50, ' ') + "System Error!!!"},
  };
  for (const auto& c : cases) {
    if (!c.file.empty()) write_dos_file(std::string("USER1\\") + c.name, c.file);
    basket_entry e{};
    snprintf(e.name, sizeof e.name, "%s", c.name);
    std::string line = "stale";
    EXPECT_EQ(received_list_line(e, line), c.status) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
  }
}

TEST(FinishReceivedIndex, WritesTheIndexLineOverThePlaceholder) {
  mail_world world;
  struct {
    std::string subject_line;
    std::string index;
  } cases[] = {
      {tagged_subject, index_line("Lunch", "John Smith", "07/21")},
      {"Sub: A subject of exactly thirty columns and more",
       index_line("A subject of exactly thirty co", "John Smith", "07/21")},
      {"", index_line("", "John Smith", "07/21")},
  };
  for (const auto& c : cases) {
    FILE* f = dos_fopen("USER1\\B7L14135.INN", "w+b");
    ASSERT_NE(f, nullptr);
    std::string body = item + "\n" + from + "\n" + to + "\n\n" + c.subject_line + "\n\nHello\n=END=\n";
    fprintf(f, "%65s\r\n\r\nItem    ", "System Error!!!");
    put_dos_text(f, body.substr(8));
    finish_received_index(f);
    fclose(f);
    std::string text = read_text_file("USER1\\B7L14135.INN");
    EXPECT_EQ(text.substr(0, text.find('\n')), c.index);
    EXPECT_EQ(text.substr(text.find('\n')), "\n\n" + body);
  }
}
