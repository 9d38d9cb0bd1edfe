#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mail_test_util.h"
#include "session/mailfile.h"

TEST(MessageNames, FollowTheLocalTimeOfCreation) {
  struct {
    int year, month, day, hour, minute, second, kind, user;
    const char* path;
  } cases[] = {
      {1991, 7, 21, 14, 5, 9, 0, 1, "USER1\\B7L14135.INN"}, {2000, 12, 31, 23, 59, 59, 1, 3, "USER3\\ACV23E0F.OUT"},
      {2009, 1, 1, 0, 0, 0, 2, 9, "USER9\\J1100000.OUB"},   {1995, 10, 10, 9, 0, 1, 7, 2, "USER2\\FAA09001.OUB"},
      {2024, 2, 9, 12, 1, 0, 0, 4, "USER4\\E291203C.INN"},
  };
  for (const auto& c : cases) {
    mail_world world(c.user);
    set_local_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(name_message_file(c.kind), c.path) << c.path;
  }
}

TEST(MessageNames, TwoMessagesOfOneSecondKeepApartAndStillSortByTime) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 5, 9);
  // A read message of this second already holds the base name: a rename by
  // extension alone must never meet it.
  write_dos_file("USER1\\B7L14135.INO", "x\n");
  std::vector<std::string> names;
  for (int kind : {0, 1, 2, 0}) {
    std::string path = name_message_file(kind);
    write_dos_file(path, "x\n");
    names.push_back(path.substr(6, 8));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B7L14136", "B7L14137", "B7L14138", "B7L14139"}));
  // A message a second later steps past the names already taken.
  clock_fake_advance_ms(1000);
  EXPECT_EQ(name_message_file(1), "USER1\\B7L1413A.OUT");
}

TEST(MessageNames, StepAcrossTheHour) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 59, 59);
  write_dos_file("USER1\\B7L14E0F.OUB", "x\n");
  EXPECT_EQ(name_message_file(0), "USER1\\B7L15000.INN");
}

namespace {
std::vector<basket_entry> room() { return std::vector<basket_entry>(500); }
}  // namespace

TEST(Baskets, ListByExtensionWithTheUnreadMark) {
  mail_world world;
  for (const char* name : {"B7L14135.INN", "B7L14136.INO", "B7L14137.STO", "B7L14138.CCM", "B7L14139.OUB",
                           "B7L1413A.OUT", "B7L1413B.INX", "LONGERNAME1.INN", "GE_ADDRE.BOK"})
    write_dos_file(std::string("USER1\\") + name, "x\n");
  struct {
    int basket;
    std::vector<std::string> names;
    std::string status;
  } cases[] = {
      {BASKET_IN, {"B7L14135.INN", "B7L14136.INO", "B7L1413B.INX"}, "*  "},
      {BASKET_ARCHIVE, {"B7L14137.STO"}, " "},
      {BASKET_CARBON, {"B7L14138.CCM"}, " "},
      {BASKET_OUT, {"B7L14139.OUB"}, " "},
  };
  for (const auto& c : cases) {
    auto entries = room();
    int n = list_basket(entries, c.basket);
    std::vector<std::string> names;
    std::string status;
    for (int i = 0; i < n; ++i) {
      names.push_back(entries[i].name);
      status += entries[i].status;
      EXPECT_EQ(entries[i].book, ' ');
      EXPECT_EQ(entries[i].end, 0);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << "basket " << c.basket;
    std::sort(status.begin(), status.end(), std::greater<>());
    EXPECT_EQ(status, c.status) << "basket " << c.basket;
  }
}

TEST(Baskets, AListHoldsAtMost499Entries) {
  mail_world world;
  for (int i = 0; i < 600; ++i) {
    char name[32];
    snprintf(name, sizeof name, "USER1\\B7L14%03X.OUB", i);
    write_dos_file(name, "x\n");
  }
  auto entries = room();
  EXPECT_EQ(list_basket(entries, BASKET_OUT), 499);
  std::vector<basket_entry> small(10);
  EXPECT_EQ(list_basket(small, BASKET_OUT), 10);
  EXPECT_EQ(list_basket(entries, BASKET_IN), 0);
}

namespace {
basket_entry entry(const char* name, char status, char book = ' ') {
  basket_entry e{};
  snprintf(e.name, sizeof e.name, "%s", name);
  e.status = status;
  e.book = book;
  return e;
}

std::string received(const std::string& from_address, const std::string& from_name) {
  return std::string(65, ' ') + "\n\n" + item_line("1234567", 91, 7, 21, 14, 5) + "\n" +
         person_line("From:  ", from_address, from_name) + "\n" + "Sub: Hello\n\nText\n=END=\n";
}
}  // namespace

TEST(Baskets, MarksRenameOrDelete) {
  mail_world world;
  struct {
    const char* name;
    char status;
    const char* after;  // nullptr: the file is gone
  } cases[] = {
      {"B7L14135.INN", 'A', "B7L14135.STO"}, {"B7L14136.INO", 'C', "B7L14136.CCM"},
      {"B7L14137.INN", 'R', "B7L14137.INO"}, {"B7L14138.STO", 'D', nullptr},
      {"B7L14139.INN", '*', "B7L14139.INN"}, {"B7L1413A.CCM", ' ', "B7L1413A.CCM"},
      {"B7L1413B.INO", 'S', "B7L1413B.INO"},
  };
  std::vector<basket_entry> entries;
  for (const auto& c : cases) {
    write_dos_file(std::string("USER1\\") + c.name, "x\n");
    entries.push_back(entry(c.name, c.status));
  }
  apply_received_marks(entries);
  for (const auto& c : cases) {
    EXPECT_EQ(dos_exists(std::string("USER1\\") + c.name), c.after && std::string(c.after) == c.name) << c.name;
    if (c.after) { EXPECT_TRUE(dos_exists(std::string("USER1\\") + c.after)) << c.after; }
  }
  EXPECT_FALSE(dos_exists("USER1\\GE_ADDRE.BOK"));
}

TEST(Baskets, AddressBookMarksAppendTheSenders) {
  mail_world world;
  write_dos_file("USER1\\GE_ADDRE.BOK",
                 "ORU Version 1.12\n1\nOld Friend                     OLD.FRIEND   0000000000\n");
  write_dos_file("USER1\\B7L14135.INN", received("J.SMITH", "John Smith"));
  // Fields longer than their columns are cut to them.
  write_dos_file("USER1\\B7L14136.INO",
                 received("ADDRESSTOOLONGFORTHEFIELD", "A Name Far Longer Than Thirty Columns Can Hold"));
  std::vector<basket_entry> entries = {entry("B7L14135.INN", 'R', '+'), entry("B7L14136.INO", ' ', '+'),
                                       entry("B7L14137.INN", ' ', '+'),  // no such file: nothing added
                                       entry("B7L14138.INO", ' '),
                                       entry("B7L14139.INN", ' ', '+')};  // no sender: nothing added
  write_dos_file("USER1\\B7L14139.INN", "\x01\x02 binary\n\xff\xfe\n");
  apply_received_marks(entries);
  EXPECT_EQ(file_bytes("USER1\\GE_ADDRE.BOK"),
            "ORU Version 1.12\r\n1\r\nOld Friend                     OLD.FRIEND   0000000000\r\n"
            "John Smith                     J.SMITH      0000000000\r\n"
            "A Name Far Longer Than Thirty  ADDRESSTOOLO 0000000000\r\n");
  EXPECT_TRUE(dos_exists("USER1\\B7L14135.INO"));
}

TEST(Baskets, ANewAddressBookStartsWithItsTwoHeaderLines) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 5, 9);
  write_dos_file("USER1\\B7L14135.INO", received("J.SMITH", "John Smith"));
  std::vector<basket_entry> entries = {entry("B7L14135.INO", ' ', '+')};
  apply_received_marks(entries);
  EXPECT_EQ(read_text_file("USER1\\GE_ADDRE.BOK"),
            "ORU Version 1.12 - USER1\\GE_ADDRE.BOK - Sun Jul 21 14:05:09 1991\n0\n"
            "John Smith                     J.SMITH      0000000000\n");
}

TEST(Baskets, OutBasketQueuesAndDeletesByMark) {
  mail_world world;
  for (const char* name : {"B7L14135.OUB", "B7L14136.OUB", "B7L14137.OUB", "B7L14138.OUB"})
    write_dos_file(std::string("USER1\\") + name, "x\n");
  std::vector<basket_entry> entries = {entry("B7L14135.OUB", 'S'), entry("B7L14136.OUB", 'D'),
                                       entry("B7L14137.OUB", ' '), entry("B7L14138.OUB", 'S')};
  EXPECT_EQ(queue_marked_outgoing(entries), 2);
  delete_marked_outgoing(entries);
  auto listed = room();
  EXPECT_EQ(list_basket(listed, BASKET_OUT), 1);
  EXPECT_STREQ(listed[0].name, "B7L14137.OUB");
  EXPECT_TRUE(dos_exists("USER1\\B7L14135.OUT"));
  EXPECT_TRUE(dos_exists("USER1\\B7L14138.OUT"));
  EXPECT_FALSE(dos_exists("USER1\\B7L14136.OUB"));
}

TEST(Baskets, OutgoingIndexLine) {
  mail_world world;
  std::string index = "Lunch                    ORU10John Smith                    07/21";
  write_dos_file("USER1\\B7L14135.OUB", index + "\n11 0\n");
  std::string line;
  EXPECT_EQ(read_outgoing_index_line("B7L14135.OUB", line), ' ');
  EXPECT_EQ(line, index);
  EXPECT_EQ(read_outgoing_index_line("B7L14136.OUB", line), 0);
  EXPECT_EQ(line, "System Error");
}

TEST(SentCounter, CountsMessagesOfTheMonthInAnEightByteFile) {
  mail_world world;
  set_local_time(1991, 7, 21, 14, 5, 9);
  EXPECT_EQ(sent_counter_get(), 0);
  EXPECT_EQ(file_bytes("USER1\\ORUGE107.WRI"), std::string(8, '\0'));
  EXPECT_EQ(sent_counter_add(300, 2), 1);
  // An empty text is not counted.
  EXPECT_EQ(sent_counter_add(0, 0), 1);
  // Texts past 32767 characters count in full.
  EXPECT_EQ(sent_counter_add(50000, 1), 2);
  EXPECT_EQ(file_bytes("USER1\\ORUGE107.WRI"), std::string("\x7c\xc4\x00\x00\x03\x00\x02\x00", 8));
  EXPECT_EQ(sent_counter_values().characters, 50300);
  EXPECT_EQ(sent_counter_get(), 2);

  // A new month starts its own file.
  set_local_time(1991, 8, 1, 0, 0, 0);
  EXPECT_EQ(sent_counter_get(), 0);
  EXPECT_EQ(sent_counter_add(5, 0), 1);
  EXPECT_TRUE(dos_exists("USER1\\ORUGE108.WRI"));
}

TEST(SentCounter, EachUserHasTheirOwn) {
  mail_world world;
  set_local_time(2024, 12, 3, 10, 0, 0);
  write_dos_file("USER1\\ORUGE412.WRI", std::string("\x10\x00\x00\x00\x00\x00\x07\x00", 8));
  EXPECT_EQ(sent_counter_get(), 7);
  set_current_user(2);
  dos_mkdir("USER2");
  EXPECT_EQ(sent_counter_get(), 0);
  EXPECT_EQ(sent_counter_add(10, 0), 1);
  set_current_user(1);
  EXPECT_EQ(sent_counter_get(), 7);
  // A short file reads as zeros where it ends.
  write_dos_file("USER1\\ORUGE412.WRI", std::string("\x05\x00", 2));
  EXPECT_EQ(sent_counter_add(1, 1), 1);
  EXPECT_EQ(file_bytes("USER1\\ORUGE412.WRI"), std::string("\x06\x00\x00\x00\x01\x00\x01\x00", 8));
}
