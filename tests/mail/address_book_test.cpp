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
#include "screen_cells.h"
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

// Where the Address Book, centred on the 80 x 25 screen, draws its parts:
// the number of entries on its top line and the list's 12 rows, each the
// entry's mark, its text (name and address) and its membership display.
const screen_span entry_count{4, 3, 6};
const screen_list book_rows{6, 2, 12, 76};
const screen_list book_marks{6, 2, 12, 1};
const screen_list book_texts{6, 3, 12, 43};
const screen_list book_lists{6, 46, 12, 32};
constexpr int row_colour = 0x07, current_colour = 0x0F;  // the book's record

// The membership display of the lists given by their characters.
std::string lists_of(const std::string& members) {
  const std::string all = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::string shown(32, '.');
  for (char c : members) shown[all.find(c)] = c;
  return shown;
}

// The list window's rows as "mark|name and address|membership", blank rows
// left out.
std::vector<std::string> book_shows(const text_screen& s) {
  std::vector<std::string> out;
  for (int i = 0; i < book_rows.rows; ++i)
    if (book_rows.at(i).text(s) != std::string(76, ' '))
      out.push_back(book_marks.at(i).text(s) + "|" + book_texts.at(i).text(s) + "|" + book_lists.at(i).text(s));
  return out;
}
std::string shown_entry(const char* mark, const std::string& name, const std::string& address,
                        const std::string& lists = "") {
  return std::string(mark) + "|" + pad(name, 30) + " " + pad(address, 12) + "|" + lists_of(lists);
}

struct AddressBook : mail_screen_fixture {
  // Opens the Address Book screen with the keys and leaves it with Esc.
  void run_screen(const std::vector<key_word>& k = {}) {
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
  // In byte order, the second Zed marked for deletion, the list line left
  // out of the list; the count is of the entries shown.
  const text_screen& start = key_wait_record::screens.front();
  EXPECT_EQ(book_shows(start), (std::vector<std::string>{
                                   shown_entry(" ", "Ann Other", "A.OTHER"), shown_entry(" ", "Zed", "Z.ZED", "1"),
                                   shown_entry(">", "Zed", "Z.ZED", "1"), shown_entry(" ", "bob lower", "B.LOWER")}));
  EXPECT_EQ(entry_count.text(start), "4     ");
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
  EXPECT_EQ(book_shows(key_wait_record::screens.front()),
            (std::vector<std::string>{shown_entry(" ", "oRu Support Desk", "ORU.SUPPORT", "V"),
                                      shown_entry(" ", "oRu Developers", "ORU.DEVTEAM", "V")}));
  EXPECT_EQ(entry_count.text(key_wait_record::screens.front()), "2     ");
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
  // Each toggle shows at once on the current entry's row, at the list's
  // own position.
  std::vector<std::string> shown;
  for (const text_screen& s : key_wait_record::screens) {
    std::string both = book_lists.at(0).text(s) + " " + book_lists.at(1).text(s);
    if (shown.empty() || shown.back() != both) shown.push_back(both);
  }
  const std::string none = lists_of("");
  EXPECT_EQ(shown, (std::vector<std::string>{none + " " + none, lists_of("V") + " " + none,
                                             lists_of("V") + " " + lists_of("3"), lists_of("V") + " " + none,
                                             lists_of("V") + " " + lists_of("3")}));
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
  // Bob's row, the second; list C's column under the C of the title.
  keys->push_mouse(book_lists.row + 1, book_lists.col + 12);
  run_screen();
  const text_screen& start = key_wait_record::screens.front();
  ASSERT_EQ(book_texts.at(1).text(start), pad("Bob User", 30) + " B.USER      ");
  ASSERT_EQ((screen_span{book_lists.row - 1, book_lists.col, 32}.text(start)), "0123456789ABCDEFGHIJKLMNOPQRSTUV");
  EXPECT_EQ(book_lists.at(1).text(key_wait_record::screens.back()), lists_of("C"));
  EXPECT_EQ(book_rows.rows_in(key_wait_record::screens.back(), current_colour), std::vector<int>{1});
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
  // The new entry at the end, the changed one in its place, the deleted
  // one marked on its own row, which is the highlighted one.
  const text_screen& last = key_wait_record::screens.back();
  EXPECT_EQ(book_shows(last),
            (std::vector<std::string>{shown_entry(" ", "Ann Changed", "A.OTHER"),
                                      shown_entry(">", "Bob User", "B.USER"), shown_entry(" ", "Carl New", "C.NEW")}));
  EXPECT_EQ(book_rows.rows_in(last, current_colour), std::vector<int>{1});
  EXPECT_EQ(entry_count.text(last), "3     ");
  EXPECT_EQ(lines_of(book_file),
            expected({"2", entry_line("Ann Changed", "A.OTHER", 0), entry_line("Carl New", "C.NEW", 0)}));
}

// The current entry's row alone is highlighted, whichever window has the
// keys, and the list's view follows it.
TEST_F(AddressBook, TheCurrentRowAloneIsHighlightedAndKeptInView) {
  std::string lines;
  for (int i = 0; i < 15; ++i) lines += entry_line("Name " + std::to_string(10 + i), "N.X", 0);
  write_book(lines, 15);
  struct {
    const char* what;
    std::vector<key_word> keys;  // from the focus on Next
    int row;                     // on the screen
    int first;                   // the entry on the list's top row
  } cases[] = {
      {"at the start", {}, 0, 0},
      {"Enter on Next twice", {KEY_ENTER, KEY_ENTER}, 2, 0},
      {"Next, then Back", {KEY_ENTER, KEY_TAB, KEY_ENTER}, 0, 0},
      {"N, N, K on the buttons", {key_for_char('n'), key_for_char('N'), key_for_char('k')}, 1, 0},
      {"Alt-N, Alt-N, Alt-B", {KEY_ALT_N, KEY_ALT_N, KEY_ALT_B}, 1, 0},
      {"Alt-B at the top", {KEY_ALT_B}, 0, 0},
      {"Down twice in the list", {KEY_SHIFT_TAB, KEY_DOWN, KEY_DOWN}, 2, 0},
      {"End in the list", {KEY_SHIFT_TAB, KEY_END}, 11, 3},
      {"End, Home in the list", {KEY_SHIFT_TAB, KEY_END, KEY_HOME}, 0, 0},
      {"PgDn in the list", {KEY_SHIFT_TAB, KEY_PGDN}, 11, 1},
      {"End on the buttons", {KEY_END}, 11, 3},
      {"End, Up on the buttons", {KEY_END, KEY_UP}, 10, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    key_wait_record::clear();
    run_screen(c.keys);
    const text_screen& s = key_wait_record::screens.back();
    EXPECT_EQ(book_rows.rows_in(s, current_colour), std::vector<int>{c.row});
    EXPECT_EQ(book_rows.rows_in(s, row_colour).size(), 11u);
    EXPECT_EQ(book_texts.at(0).text(s), pad("Name " + std::to_string(10 + c.first), 30) + " N.X         ");
  }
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
  // The Mailing List screen (centred on the book): one row a list, its
  // character, address, name and member count, the first 16 in view.
  const screen_list list_rows{4, 13, 16, 53};
  auto list_row = [](char c, const char* name, int members) {
    char row[64];
    snprintf(row, sizeof row, " %c.  *Mailing %c*  %-30s %3d ", c, c, name, members);
    return std::string(row);
  };
  std::vector<const text_screen*> lists;
  for (const text_screen& s : key_wait_record::screens)
    if ((screen_span{3, 0, 80}.text(s).find("► Mailing List ◄") != std::string::npos)) lists.push_back(&s);
  ASSERT_FALSE(lists.empty());
  std::vector<std::string> rows;
  for (int i = 0; i < 16; ++i) rows.push_back(list_row("0123456789ABCDEF"[i], "<Not Defined>", i == 3));
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  EXPECT_EQ(list_rows.texts(*lists.front()), rows);
  rows[3] = list_row('3', "Friends", 1);
  rows[3].erase(rows[3].find_last_not_of(' ') + 1);
  EXPECT_EQ(list_rows.texts(*lists.back()), rows);
  // The current row alone in the current colour, its character (the hot
  // key) in the current hot colour: the first at the start, list 3 after
  // three Downs.
  const screen_list hot_keys{4, 14, 16, 1}, after_keys{4, 15, 16, 51};
  for (auto [s, row] : {std::pair{lists.front(), 0}, {lists.back(), 3}}) {
    EXPECT_EQ(after_keys.rows_in(*s, current_colour), std::vector<int>{row});
    EXPECT_EQ(hot_keys.rows_in(*s, 0x0C), std::vector<int>{row});
    EXPECT_EQ(after_keys.rows_in(*s, row_colour).size(), 15u);
  }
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
  // The window centred: the book's lines in their order, lists too, the
  // first highlighted; Down moves the highlight to the list.
  const screen_list pick_rows{6, 16, 12, 47};
  const std::vector<std::string> rows = {"  " + pad("Ann Other", 30) + " A.OTHER",
                                         "  " + pad("Friends", 30) + " *Mailing 3*"};
  const text_screen& first = key_wait_record::screens.front();
  auto rule = [](int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "─";
    return r;
  };
  EXPECT_EQ((screen_span{5, 15, 49}.text(first)), "┌─ Name " + rule(25) + " Address " + rule(6) + "┐");
  std::vector<std::string> shown = pick_rows.texts(first);
  shown.resize(2);
  EXPECT_EQ(shown, rows);
  EXPECT_EQ(pick_rows.rows_in(first, current_colour), std::vector<int>{0});
  EXPECT_EQ(pick_rows.rows_in(first, row_colour), std::vector<int>{1});
  key_wait_record::clear();
  keys->push_keys({KEY_DOWN, KEY_ENTER});
  EXPECT_EQ(pick_address(address, name), 1);
  EXPECT_EQ(pick_rows.rows_in(key_wait_record::screens.back(), current_colour), std::vector<int>{1});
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

// The dialog's twelve rows as it draws them centred: "address|name|hidden
// mark" each.
std::vector<std::string> copies_shown(const text_screen& s) {
  const screen_list addresses{5, 18, 12, 12}, names{5, 31, 12, 30}, hidden{5, 63, 12, 1};
  std::vector<std::string> out;
  for (int i = 0; i < 12; ++i)
    out.push_back(addresses.at(i).text(s) + "|" + names.at(i).text(s) + "|" + hidden.at(i).text(s));
  return out;
}
std::string copy_row(const std::string& address = "", const std::string& name = "", bool hidden = false) {
  return pad(address, 12) + "|" + pad(name, 30) + "|" + (hidden ? "X" : " ");
}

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
  // On the screen too: Ann in the second row, the first as it was.
  std::vector<std::string> rows(12, copy_row());
  rows[0] = copy_row("X.FIRST", "", true);
  EXPECT_EQ(copies_shown(key_wait_record::screens.front()), rows);
  rows[1] = copy_row("A.OTHER", "Ann Other");
  EXPECT_EQ(copies_shown(key_wait_record::screens.back()), rows);
}

TEST_F(CarbonCopies, DeleteAllAndEsc) {
  carbon_copies = carbon_copy_table{};
  for (int i = 0; i < 12; ++i) {
    snprintf(carbon_copies.address[i], 13, "U.%d", i);
    snprintf(carbon_copies.name[i], 31, "User %d", i);
    carbon_copies.hidden[i] = i % 2;
  }
  keys->push_keys({KEY_ALT_D, KEY_ESC});
  EXPECT_EQ(carbon_copy_dialog(), 0);
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(carbon_copies.address[i], "");
  std::vector<std::string> rows;
  for (int i = 0; i < 12; ++i) rows.push_back(copy_row("U." + std::to_string(i), "User " + std::to_string(i), i % 2));
  EXPECT_EQ(copies_shown(key_wait_record::screens.front()), rows);
  EXPECT_EQ(copies_shown(key_wait_record::screens.back()), std::vector<std::string>(12, copy_row()));
}

}  // namespace
