// The address book: its files, the Address Book screen, the pick list and
// the Carbon Copy To dialog.
#include "mail/address_book.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>

#include "mail_screen_util.h"
#include "pad.h"
#include "platform/cp437.h"
#include "session/mailfile_outgoing.h"

namespace {

const char* const book_file = "USER1\\GE_ADDRE.BOK";
const char* const directory_file = "USER1\\GE_MAILZ.BOK";

std::string entry_line(const std::string& name, const std::string& address, unsigned long mask) {
  char m[16];
  snprintf(m, sizeof m, "%010lu", mask);
  return pad(name, 30) + " " + pad(address, 12) + " " + m + "\n";
}

void write_book(const std::string& lines, int count = 0) {
  write_dos_file(book_file, "ORU Version 1.12 - USER1\\GE_ADDRE.BOK - Sun Jul 21 14:05:09 1991\n" +
                                std::to_string(count) + "\n" + lines);
}

// The file's lines after its header line.
std::vector<std::string> lines_of(const std::string& dos_name) {
  std::vector<std::string> out;
  std::string text = read_text_file(dos_name), line;
  size_t at = text.find('\n');
  for (size_t i = at == std::string::npos ? text.size() : at + 1; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  return out;
}

std::vector<std::string> expected(std::initializer_list<std::string> lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) out.push_back(l.back() == '\n' ? l.substr(0, l.size() - 1) : l);
  return out;
}

struct AddressBook : mail_screen_fixture {
  // Opens the Address Book screen with the keys and leaves it with Esc.
  void run_screen(std::initializer_list<key_word> k = {}) {
    for (key_word x : k) keys->push_key(x);
    keys->push_key(KEY_ESC);
    address_book_screen();
  }
};

TEST_F(AddressBook, SortedByteByByteWithTheDuplicateDropped) {
  write_book(entry_line("bob lower", "B.LOWER", 0) + entry_line("Zed", "Z.ZED", 2) +
                 entry_line("Ann Other", "A.OTHER", 0) + entry_line("Zed", "Z.ZED", 2) +
                 entry_line("Friends", "*Mailing 1*", 1),
             4);
  run_screen();
  EXPECT_TRUE(was_shown("Address Book"));
  EXPECT_TRUE(was_shown("Ann Other"));
  EXPECT_EQ(lines_of(book_file),
            expected({"3", entry_line("Ann Other", "A.OTHER", 0), entry_line("Zed", "Z.ZED", 2),
                      entry_line("bob lower", "B.LOWER", 0), pad("<Not Defined>", 30) + " *Mailing 1*  0000000001"}));
}

// A book with more entries than the screen holds (499) and a duplicate:
// left alone it is not rewritten; changed, the entries past the first 499
// are written back as they were, so none is lost.
TEST_F(AddressBook, ABookLongerThanTheScreenHoldsLosesNoEntry) {
  std::string lines = entry_line("Aaron Twice", "A.TWICE", 0) + entry_line("Aaron Twice", "A.TWICE", 0);
  for (int i = 0; i < 508; ++i) {
    char name[32];
    snprintf(name, sizeof name, "Member %03d", i);
    lines += entry_line(name, "M." + std::to_string(i), 0);
  }
  write_book(lines, 510);
  const std::string bytes = file_bytes(book_file);
  run_screen();
  EXPECT_EQ(file_bytes(book_file), bytes);

  run_screen({key_for_char('3')});  // list 3 for the first entry
  std::vector<std::string> book = lines_of(book_file);
  ASSERT_FALSE(book.empty());
  EXPECT_EQ(book[0], "509");  // the duplicate went with the user's change, nothing else
  int members = 0;
  for (int i = 0; i < 508; ++i) {
    char name[32];
    snprintf(name, sizeof name, "Member %03d", i);
    for (const std::string& l : book) members += l.rfind(name, 0) == 0;
  }
  EXPECT_EQ(members, 508);
  EXPECT_EQ(book[1], entry_line("Aaron Twice", "A.TWICE", 8).substr(0, 54));
}

TEST_F(AddressBook, UnchangedBookIsNotRewritten) {
  const std::string before = entry_line("Ann Other", "A.OTHER", 0) + entry_line("Zed", "Z.ZED", 0);
  write_book(before, 2);
  const std::string bytes = file_bytes(book_file);
  run_screen();
  EXPECT_EQ(file_bytes(book_file), bytes);
  EXPECT_FALSE(dos_exists(directory_file));
}

TEST_F(AddressBook, NewBookStartsWithTheTwoSupportEntriesOnListV) {
  run_screen();
  std::vector<std::string> book = lines_of(book_file);
  ASSERT_EQ(book.size(), 4u);
  EXPECT_EQ(book[0], "2");
  EXPECT_EQ(book[1], pad("oRu Support Desk", 30) + " ORU.SUPPORT  2147483648");
  EXPECT_EQ(book[2], pad("oRu Developers", 30) + " ORU.DEVTEAM  2147483648");
  EXPECT_EQ(book[3], pad("< oRu developers team >", 30) + " *Mailing V*  0000000002");
  std::vector<std::string> members = lines_of("USER1\\GE_MAILV.BOK");
  EXPECT_EQ(members, expected({"2", pad("oRu Support Desk", 30) + " ORU.SUPPORT ",
                               pad("oRu Developers", 30) + " ORU.DEVTEAM "}));
  std::vector<std::string> lists = lines_of(directory_file);
  ASSERT_EQ(lists.size(), 33u);
  EXPECT_EQ(lists[0], "32");
  EXPECT_EQ(lists[1], pad("<Not Defined>", 30) + " *Mailing 0*  0");
  EXPECT_EQ(lists[32], pad("< oRu developers team >", 30) + " *Mailing V*  2");
  EXPECT_EQ(read_text_file(book_file).substr(0, 40), "ORU Version 1.12 - USER1\\GE_ADDRE.BOK - ");
}

TEST_F(AddressBook, TypingAListCharacterTogglesMembershipAndWritesTheMemberFile) {
  write_book(entry_line("Ann Other", "A.OTHER", 0) + entry_line("Bob User", "B.USER", 0), 2);
  // Into the list (first entry), "v" then down to Bob and "3" twice.
  run_screen({KEY_SHIFT_TAB, key_for_char('v'), KEY_DOWN, key_for_char('3'), key_for_char('3'), key_for_char('3')});
  EXPECT_TRUE(was_shown(std::string(31, '.') + "V"));
  EXPECT_EQ(lines_of("USER1\\GE_MAILV.BOK"), expected({"1", pad("Ann Other", 30) + " A.OTHER     "}));
  EXPECT_EQ(lines_of("USER1\\GE_MAIL3.BOK"), expected({"1", pad("Bob User", 30) + " B.USER      "}));
  std::vector<std::string> book = lines_of(book_file);
  EXPECT_EQ(book[1], entry_line("Ann Other", "A.OTHER", 1ul << 31).substr(0, 54));
  EXPECT_EQ(book[2], entry_line("Bob User", "B.USER", 8).substr(0, 54));
}

// With the focus on the buttons (Next at the start) the list characters
// toggle too; N and K move, and the buttons' own letters choose them.
TEST_F(AddressBook, ListCharactersOnTheButtonsToggleMembership) {
  write_book(entry_line("Ann Other", "A.OTHER", 0) + entry_line("Bob User", "B.USER", 0), 2);
  run_screen({key_for_char('v'), key_for_char('n'), key_for_char('3'), key_for_char('A'), key_for_char('k'),
              key_for_char('0')});
  std::vector<std::string> book = lines_of(book_file);
  ASSERT_GE(book.size(), 3u);
  EXPECT_EQ(book[1], entry_line("Ann Other", "A.OTHER", (1ul << 31) | 1).substr(0, 54));
  EXPECT_EQ(book[2], entry_line("Bob User", "B.USER", 8 | (1ul << 10)).substr(0, 54));
  EXPECT_EQ(lines_of("USER1\\GE_MAIL3.BOK"), expected({"1", pad("Bob User", 30) + " B.USER      "}));
}

TEST_F(AddressBook, AClickOnAMembershipColumnTogglesThatList) {
  write_book(entry_line("Ann Other", "A.OTHER", 0) + entry_line("Bob User", "B.USER", 0), 2);
  run_screen();
  // Where Bob's row and the column of list C stand on the screen.
  int row = -1, col = -1;
  std::vector<std::string> rows;
  for (size_t at = 0, next; at < seen[0].size(); at = next + 1) {
    next = seen[0].find('\n', at);
    if (next == std::string::npos) next = seen[0].size();
    rows.push_back(seen[0].substr(at, next - at));
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].find("Bob User") != std::string::npos) row = int(r);
    size_t c = rows[r].find("0123456789ABC");
    // Columns in characters, the frame's lines being several bytes each.
    if (c != std::string::npos) col = int(utf8_to_cp437(rows[r].substr(0, c)).size()) + 12;
  }
  ASSERT_GE(row, 0);
  ASSERT_GE(col, 0);
  keys->push_mouse(row, col);
  run_screen();
  EXPECT_EQ(lines_of("USER1\\GE_MAILC.BOK"), expected({"1", pad("Bob User", 30) + " B.USER      "}));
}

TEST_F(AddressBook, ALastMemberRemovedLeavesItsMemberFile) {
  write_book(entry_line("Ann Other", "A.OTHER", 8) + entry_line("Friends", "*Mailing 3*", 1), 1);
  write_dos_file("USER1\\GE_MAIL3.BOK", "header\n1\n" + pad("Ann Other", 30) + " A.OTHER     \n");
  const std::string members = file_bytes("USER1\\GE_MAIL3.BOK");
  run_screen({KEY_SHIFT_TAB, key_for_char('3')});
  EXPECT_EQ(file_bytes("USER1\\GE_MAIL3.BOK"), members);
  EXPECT_EQ(lines_of(book_file), expected({"1", entry_line("Ann Other", "A.OTHER", 0)}));
  EXPECT_EQ(lines_of(directory_file)[4], pad("<Not Defined>", 30) + " *Mailing 3*  0");
}

TEST_F(AddressBook, InsertModifyAndDelete) {
  write_book(entry_line("Ann Other", "A.OTHER", 0) + entry_line("Bob User", "B.USER", 0), 2);
  // Insert: name, address (lower case, taken upper case), Ok.
  keys->push_key(KEY_ALT_I);
  keys->push_text("Carl New");
  keys->push_key(KEY_ENTER);
  keys->push_text("c.new");
  keys->push_keys({KEY_ENTER, KEY_ENTER});
  // Modify the first entry's name; delete the second.
  keys->push_keys({KEY_HOME, KEY_ALT_M});
  keys->push_text("Ann Changed");
  keys->push_keys({KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_DOWN, KEY_DELETE});
  run_screen();
  EXPECT_TRUE(was_shown(" Add "));
  EXPECT_TRUE(was_shown("Change"));
  EXPECT_EQ(lines_of(book_file),
            expected({"2", entry_line("Ann Changed", "A.OTHER", 0), entry_line("Carl New", "C.NEW", 0)}));
}

TEST_F(AddressBook, InsertIntoAFullBookSaysSo) {
  std::string lines;
  for (int i = 0; i < BOOK_ENTRY_MAX + 5; ++i) lines += entry_line("Name " + std::to_string(1000 + i), "N.X", 0);
  write_book(lines, BOOK_ENTRY_MAX + 5);
  run_screen({KEY_ALT_I, KEY_ENTER});
  EXPECT_TRUE(was_shown("The Address Book is full!"));
  EXPECT_FALSE(was_shown(" Add "));
  EXPECT_EQ(warnings(), 1);
}

TEST_F(AddressBook, ListNamesAreEditedInPlace) {
  write_book(entry_line("Ann Other", "A.OTHER", 8), 1);
  // Mail List: down to list 3, a name, Esc.
  keys->push_keys({KEY_ALT_L, KEY_DOWN, KEY_DOWN, KEY_DOWN});
  keys->push_text("Friends");
  keys->push_key(KEY_ESC);
  run_screen();
  EXPECT_TRUE(was_shown(" 3.  *Mailing 3*  <Not Defined>"));
  EXPECT_EQ(lines_of(directory_file)[4], pad("Friends", 30) + " *Mailing 3*  1");
  EXPECT_EQ(lines_of(book_file)[2], pad("Friends", 30) + " *Mailing 3*  0000000001");
}

TEST_F(AddressBook, AWriteThatFailsKeepsTheOldFilesAndSaysSo) {
  // The duplicate makes the book changed.
  write_book(entry_line("Zed", "Z.ZED", 0) + entry_line("Zed", "Z.ZED", 0), 2);
  const std::string before = file_bytes(book_file);
  {
    file_size_limit full(100);
    run_screen();
  }
  EXPECT_TRUE(was_shown("The Address Book could not be saved!"));
  EXPECT_EQ(file_bytes(book_file), before);
  EXPECT_EQ(files("*.*").size(), 1u);
}

// Damaged files load as far as they go: binary bytes, lines far longer
// than a line, short lines, counts that lie, more entries than the book
// holds.
TEST_F(AddressBook, DamagedFilesLoadAsFarAsTheyCan) {
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string junk;
    size_t n = 200 + random() % 4000;
    for (size_t i = 0; i < n; ++i) {
      int pick = static_cast<int>(random() % 10);
      junk += pick == 0 ? '\n' : pick == 1 ? '*' : static_cast<char>(random() % 256);
    }
    if (round % 3 == 0) junk += std::string(5000, 'x') + "\n";
    if (round % 4 == 0)
      for (int i = 0; i < 600; ++i) junk += "#@]" + std::to_string(i) + "\n";
    write_dos_file(book_file, junk);
    write_dos_file(directory_file, junk.substr(junk.size() / 2));
    write_dos_file("USER1\\GE_MAIL3.BOK", junk);
    run_screen({KEY_SHIFT_TAB, KEY_END, key_for_char('3'), KEY_ALT_L, KEY_ESC});
    std::vector<book_entry> book;
    ASSERT_TRUE(load_address_book(book));
    EXPECT_LE(book.size(), size_t(BOOK_ENTRY_MAX));
    for (const book_entry& e : book) EXPECT_EQ(strlen(e.text), 43u);
    char address[13], name[31];
    keys->push_keys({KEY_END, KEY_ENTER});
    pick_address(address, name);
    EXPECT_LE(strlen(address), 12u);
    EXPECT_LE(strlen(name), 30u);
    // A letter to the list takes its members from the damaged member file.
    outgoing_header h{};
    snprintf(h.to_address, sizeof h.to_address, "*Mailing 3*");
    text_engine text;
    text.set_limit(50000);
    text.insert("Hello");
    EXPECT_EQ(write_outgoing_message("USER1\\LIST.OUB", text, h), 1);
  }
}

TEST_F(AddressBook, ListDirectoryDefaultsAndAShortFile) {
  std::array<mailing_list, LIST_COUNT> lists;
  EXPECT_EQ(load_list_directory(lists), 0);
  EXPECT_STREQ(lists[10].address, "*Mailing A*");
  EXPECT_STREQ(lists[10].name, "<Not Defined>");
  EXPECT_STREQ(lists[31].name, "< oRu developers team >");
  write_dos_file(directory_file, "header\n32\n" + pad("Family", 30) + " *Mailing 0*  4\nshort\n");
  EXPECT_EQ(load_list_directory(lists), 1);
  EXPECT_STREQ(lists[0].name, "Family");
  EXPECT_EQ(lists[0].members, 4);
  EXPECT_STREQ(lists[1].name, "short");
  EXPECT_STREQ(lists[1].address, "");
  EXPECT_STREQ(lists[2].address, "*Mailing 2*");
}

using PickAddress = mail_screen_fixture;

TEST_F(PickAddress, AnEntryOrAListIsChosen) {
  write_book(entry_line("Ann Other", "A.OTHER", 8) + entry_line("Friends", "*Mailing 3*", 1), 1);
  char address[13], name[31];
  keys->push_key(KEY_ENTER);
  EXPECT_EQ(pick_address(address, name), 1);
  EXPECT_STREQ(address, "A.OTHER");
  EXPECT_STREQ(name, "Ann Other");
  EXPECT_TRUE(was_shown("─ Name ─────────────────────────"));
  keys->push_keys({KEY_DOWN, KEY_ENTER});
  EXPECT_EQ(pick_address(address, name), 1);
  EXPECT_STREQ(address, "*Mailing 3*");
  EXPECT_STREQ(name, "Friends");
  keys->push_key(KEY_ESC);
  EXPECT_EQ(pick_address(address, name), 0);
  dos_remove(book_file);
  sound_record_clear();
  EXPECT_EQ(pick_address(address, name), 0);
  // Without a book the choice answers with "Warning".
  ASSERT_EQ(sound_record().size(), 1u);
  EXPECT_EQ(sound_record()[0].frequency_hz, 100);
}

using CarbonCopies = mail_screen_fixture;

TEST_F(CarbonCopies, TheBookFillsTheFirstFreeRowAndAListOnlyBeeps) {
  write_book(entry_line("Ann Other", "A.OTHER", 8) + entry_line("Friends", "*Mailing 3*", 1), 1);
  carbon_copies = carbon_copy_table{};
  snprintf(carbon_copies.address[0], 13, "X.FIRST");
  carbon_copies.hidden[0] = 1;
  // Address Book: Ann; Address Book: the list (refused); Complete.
  keys->push_keys({KEY_ENTER, KEY_ENTER, KEY_ALT_B, KEY_DOWN, KEY_ENTER, KEY_ALT_C});
  EXPECT_EQ(carbon_copy_dialog(), 1);
  EXPECT_STREQ(carbon_copies.address[0], "X.FIRST");
  EXPECT_EQ(carbon_copies.hidden[0], 1);
  EXPECT_STREQ(carbon_copies.address[1], "A.OTHER");
  EXPECT_STREQ(carbon_copies.name[1], "Ann Other");
  EXPECT_STREQ(carbon_copies.address[2], "");
  EXPECT_EQ(sound_record().size(), 1u);  // the beep
}

TEST_F(CarbonCopies, DeleteAllAndEsc) {
  carbon_copies = carbon_copy_table{};
  for (int i = 0; i < 12; ++i) snprintf(carbon_copies.address[i], 13, "U.%d", i);
  keys->push_keys({KEY_ALT_D, KEY_ESC});
  EXPECT_EQ(carbon_copy_dialog(), 0);
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(carbon_copies.address[i], "");
  EXPECT_TRUE(was_shown("Hidden"));
}

}  // namespace
