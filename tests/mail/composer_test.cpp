// The composer on the headless screen: its modes, its fields and buttons,
// and what it writes.
#include "mail/composer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "config/settings.h"
#include "edit/editor_field.h"
#include "edit/text_file.h"
#include "edit/spell_dict.h"
#include "mail/address_book.h"
#include "mail_screen_util.h"
#include "pad.h"
#include "platform/cp437.h"
#include "screen_cells.h"
#include "session/mailfile_outgoing.h"

namespace {

struct letter {
  std::unique_ptr<outgoing_header> header = std::make_unique<outgoing_header>();
  std::string text;
  std::string raw;  // the file as it reads in memory
};

letter read_letter(const std::string& path) {
  letter l;
  text_engine t;
  t.set_width(69);
  t.set_limit(50000);
  EXPECT_EQ(read_outgoing_message(path, t, *l.header), 1) << path;
  l.text = std::string(t.text_ref());
  l.raw = read_text_file(path);
  return l;
}

// The one letter of a basket ("*.OUB", "*.OUT").
std::string only_file(const std::string& pattern) {
  auto names = mail_screen_fixture::files(pattern);
  EXPECT_EQ(names.size(), 1u) << pattern;
  return names.empty() ? std::string() : "USER1\\" + names[0];
}

// An Out-Basket letter with three carbon copies.
std::string out_basket_letter() {
  outgoing_header h{};
  snprintf(h.to_address, sizeof h.to_address, "J.SMITH");
  snprintf(h.to_name, sizeof h.to_name, "John Smith");
  snprintf(h.subject, sizeof h.subject, "Lunch");
  const char* ccs[3] = {"A.ONE", "B.TWO", "C.THREE"};
  for (int i = 0; i < 3; ++i) snprintf(h.cc_address[i], sizeof h.cc_address[i], "%s", ccs[i]);
  h.cc_count = 3;
  text_engine t;
  t.set_width(69);
  t.set_limit(50000);
  t.insert("See you at noon.");
  const std::string path = "USER1\\B7L14135.OUB";
  EXPECT_EQ(write_outgoing_message(path, t, h), 1);
  return path;
}

// Where the composer, centred on the 80 x 25 screen, shows the recipient's
// address and name and the number of carbon copies.
const screen_span to_address{3, 14, 12}, to_name{3, 40, 30}, copy_count{3, 70, 2};

// The recorded screens of the composer (its title on the top line).
std::vector<const text_screen*> composer_screens(const char* title) {
  std::vector<const text_screen*> out;
  for (const text_screen& s : key_wait_record::screens)
    if ((screen_span{2, 0, 80}.text(s).find(title) != std::string::npos)) out.push_back(&s);
  return out;
}

using Composer = mail_screen_fixture;

TEST_F(Composer, NewLetterTypedAndPutInTheOutBasket) {
  keys->push_text("J.SMITH");
  keys->push_keys({KEY_TAB, KEY_TAB});  // past the CC item to the subject
  keys->push_text("Lunch");
  keys->push_key(KEY_TAB);
  keys->push_text("Hello John");
  keys->push_key(KEY_ALT_O);
  EXPECT_EQ(write_new_message(), 0);
  EXPECT_TRUE(was_shown("Write a message"));
  EXPECT_TRUE(was_shown("Sent this Month"));
  letter l = read_letter(only_file("*.OUB"));
  EXPECT_STREQ(l.header->to_address, "J.SMITH");
  EXPECT_STREQ(l.header->subject, "Lunch");
  EXPECT_EQ(l.text, "Hello John");
  EXPECT_EQ(l.header->cc_count, 0);
  EXPECT_NE(l.raw.find("Lunch                    ORU10"), std::string::npos);
}

TEST_F(Composer, SubjectCutAndTheHiddenCopyToOneself) {
  struct {
    const char* what;
    uint16_t emailcp;
    const char* mail;
    const char* mailname;
    int copies;
  } cases[] = {
      {"EMAILCP off", 0, "DEMO.USER", "Demo User", 0},
      {"EMAILCP on, no name", 1, "DEMO.USER", "", 0},
      {"EMAILCP on, no address", 1, "", "Demo User", 0},
      {"EMAILCP on with both", 1, "DEMO.USER", "Demo User", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& f : files("*.OUB")) dos_remove("USER1\\" + f);
    EMAILCP = c.emailcp;
    snprintf(MAIL, sizeof MAIL, "%s", c.mail);
    snprintf(MAILNAME, sizeof MAILNAME, "%s", c.mailname);
    keys->push_key(KEY_ALT_O);
    compose_message("J.SMITH", "John Smith", "A subject of more than twenty-five", "Text", " and more", 0);
    letter l = read_letter(only_file("*.OUB"));
    EXPECT_STREQ(l.header->subject, "A subject of more than tw");
    EXPECT_EQ(l.text, "Text and more");
    EXPECT_EQ(l.header->cc_count, c.copies);
    if (c.copies) {
      EXPECT_STREQ(l.header->cc_address[0], "DEMO.USER");
      EXPECT_STREQ(l.header->cc_name[0], "Demo User");
      EXPECT_EQ(l.header->cc_hidden[0], 1);
      EXPECT_NE(l.raw.find("*ACC,BLIND,DEMO.USER"), std::string::npos);
    }
  }
}

TEST_F(Composer, EscAnsweredNoKeepsTheText) {
  keys->push_text(" typed");
  keys->push_keys({KEY_ESC, KEY_ESC});  // the question, answered No
  keys->push_key(KEY_ALT_O);
  compose_message("J.SMITH", "", "Hi", "Body", "", COMPOSE_REPLY);
  EXPECT_TRUE(was_shown("Do you REALLY Want to Leave?"));
  EXPECT_EQ(read_letter(only_file("*.OUB")).text, "Body typed");
}

// The letter's text is on the screen from the start, in every mode that
// brings one (a forwarded message's quote and text), not only once the
// editor has the focus.
TEST_F(Composer, TheTextItBringsIsShownAtOnce) {
  const struct {
    int mode;
    const char* target;
  } cases[] = {{COMPOSE_FORWARD, ""}, {COMPOSE_REPLY, "J.SMITH"}, {COMPOSE_NEW, ""}};
  for (const auto& c : cases) {
    seen.clear();
    keys->push_keys({KEY_ESC, KEY_ENTER});
    compose_message(c.target, "", "Hi", "Forward message from Ann of today\n", "The forwarded text.", c.mode);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.front().find("Forward message from Ann"), std::string::npos) << c.mode << "\n" << seen.front();
  }
}

TEST_F(Composer, EscAnsweredYesWritesNothingNew) {
  keys->push_keys({KEY_ESC, KEY_ENTER});
  compose_message("J.SMITH", "", "Hi", "Body", "", COMPOSE_NEW);
  EXPECT_TRUE(files("*.OU?").empty());
}

// An Out-Basket letter longer than the editor holds is not opened for
// editing: written back, it would lose what did not fit. One that fits is.
TEST_F(Composer, ALetterLongerThanTheEditorHoldsIsNotEdited) {
  const std::string path = out_basket_letter();
  std::string raw = file_bytes(path);
  std::string line = std::string(60, 'x') + "\r\n";
  std::string longer = raw;
  for (int i = 0; i < 1000; ++i) longer += line;  // 62,000 characters of text
  write_file(dos_host_path(path), longer);
  keys->push_keys({KEY_ENTER, KEY_ESC, KEY_ENTER});  // Ok on the notice; Esc and Yes if it opened
  EXPECT_EQ(compose_message(path, "", "", "", "", COMPOSE_EDIT), 0);
  EXPECT_TRUE(was_shown("longer than the editor holds"));
  EXPECT_FALSE(was_shown("Edit a message"));
  EXPECT_EQ(file_bytes(path), longer);
}

TEST_F(Composer, EditClosesUpTheCarbonCopiesAndWritesBack) {
  const std::string path = out_basket_letter();
  // Carbon Copy To: from "Address Book" to row 1's address, on over its
  // check box to row 2's address, which a blank empties; Complete.
  // Complete goes on at the subject; Tab to the text.
  keys->push_keys({KEY_ALT_C, KEY_HOME, KEY_ENTER, KEY_ENTER, KEY_SPACE, KEY_ALT_C, KEY_TAB});
  keys->push_text(" Bye.");
  keys->push_keys({KEY_ESC, KEY_ENTER});  // leave: Yes
  compose_message(path, "", "", "", "", COMPOSE_EDIT);
  EXPECT_TRUE(was_shown("Carbon Copy To"));
  // The count beside the recipient: three copies, two after Complete.
  std::vector<const text_screen*> shown = composer_screens("► Edit a message ◄");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(to_address.text(*shown.front()), "J.SMITH     ");
  EXPECT_EQ(to_name.text(*shown.front()), pad("John Smith", 30));
  EXPECT_EQ(copy_count.text(*shown.front()), "3 ");
  EXPECT_EQ(copy_count.text(*shown.back()), "2 ");
  letter l = read_letter(path);
  EXPECT_EQ(l.header->cc_count, 2);
  EXPECT_STREQ(l.header->cc_address[0], "A.ONE");
  EXPECT_STREQ(l.header->cc_address[1], "C.THREE");
  EXPECT_STREQ(l.header->cc_address[2], "");
  EXPECT_EQ(l.text, "See you at noon. Bye.");
  EXPECT_STREQ(l.header->subject, "Lunch");
  EXPECT_EQ(files("*.OU?").size(), 1u);
}

TEST_F(Composer, OutBasketAndSendNowRefusedWhereTheyDoNotApply) {
  const std::string path = out_basket_letter();
  // Edit: Out-Basket and Send Now refused, then left with Esc and Yes.
  connected_flag = 1;
  keys->push_keys({KEY_ALT_O, KEY_ALT_S, KEY_ALT_R, KEY_ESC, KEY_ENTER});
  compose_message(path, "", "", "", "", COMPOSE_EDIT);
  EXPECT_EQ(warnings(), 3);
  EXPECT_EQ(files("*.OU?").size(), 1u);
  EXPECT_EQ(read_letter(path).text, "See you at noon.");
  // Send Now offline is refused; the letter then goes to the Out-Basket.
  connected_flag = 0;
  sound_record_clear();
  keys->push_keys({KEY_ALT_S, KEY_ALT_O});
  compose_message("J.SMITH", "", "Hi", "Body", "", COMPOSE_NEW);
  EXPECT_EQ(warnings(), 1);
  EXPECT_TRUE(files("*.OUT").empty());
  EXPECT_EQ(files("*.OUB").size(), 2u);
}

// Send Now queues the letter and starts the upload; the Esc of the empty
// keyboard breaks its wait for the service's prompt, so the letter stays
// queued.
TEST_F(Composer, SendNowWhileConnectedQueuesTheLetterAndSends) {
  connected_flag = 1;
  keys->push_key(KEY_ALT_S);
  compose_message("J.SMITH", "", "Hi", "Body", "", COMPOSE_FORWARD);
  EXPECT_TRUE(was_shown("*WAITING*"));
  EXPECT_EQ(read_letter(only_file("*.OUT")).text, "Body");
  EXPECT_TRUE(files("*.OUB").empty());
}

TEST_F(Composer, ASendNowThatCannotBeWrittenSendsNothing) {
  connected_flag = 1;
  static std::unique_ptr<file_size_limit> full;
  full = std::make_unique<file_size_limit>(300);
  watch = [](const std::string& s) {
    if (s.find("could not be saved") != std::string::npos) full.reset();
  };
  keys->push_keys({KEY_ALT_S, KEY_ENTER});  // refused and reported
  keys->push_keys({KEY_ESC, KEY_ENTER});    // left
  compose_message("J.SMITH", "", "Hi", "Body", "", COMPOSE_NEW);
  full.reset();
  EXPECT_TRUE(was_shown("could not be saved"));
  EXPECT_FALSE(was_shown("*WAITING*"));
  EXPECT_TRUE(files("*.OU?").empty());
}

TEST_F(Composer, ReviewShowsTheMessageAnsweredInAReply) {
  write_dos_file("USER1\\B7L14135.INO", "index line\nFrom:   A.B\nThe original letter\n");
  keys->push_keys({KEY_ALT_R, KEY_ESC, KEY_ALT_O});
  compose_message("A.B", "", "Re: lunch", "Reply from your message\n", "USER1\\B7L14135.INO", COMPOSE_REPLY);
  EXPECT_TRUE(was_shown("View Mail"));
  EXPECT_TRUE(was_shown("The original letter"));
  // The path of the message answered is no text of the reply.
  EXPECT_EQ(read_letter(only_file("*.OUB")).text, "Reply from your message\n");
}

TEST_F(Composer, MacroKeyInTheSubjectInsertsIntoTheText) {
  feature_links.macro_key_routine = [](window& w, key_word k) -> int {
    if (k != KEY_ALT_F1) return 0;
    window_exit(w, MACRO_EXIT_FIRST);
    return 1;
  };
  feature_links.insert_macro_text = [](window& editor, int index) -> int {
    return append_field_text(*editor_text(&editor), index == 0 ? "[macro]" : "?") ? 1 : 0;
  };
  // From the address over the CC item to the subject, then the macro key.
  keys->push_keys({KEY_TAB, KEY_TAB, KEY_ALT_F1, KEY_ALT_O});
  compose_message("J.SMITH", "", "Hi", "Body ", "", COMPOSE_NEW);
  letter l = read_letter(only_file("*.OUB"));
  EXPECT_EQ(l.text, "Body [macro]");
  EXPECT_STREQ(l.header->subject, "Hi");
}

TEST_F(Composer, RecipientPickedFromTheBookAndAListGetsItsMembersBlind) {
  write_dos_file("USER1\\GE_ADDRE.BOK",
                 "header\n2\n"
                 "Ann Other                      A.OTHER      0000000008\n"
                 "Friends                        *Mailing 3*  0000000001\n");
  write_dos_file("USER1\\GE_MAIL3.BOK", "header\n1\nAnn Other                      A.OTHER     \n");
  // To: the second row, the list.
  keys->push_keys({KEY_ALT_T, KEY_DOWN, KEY_ENTER, KEY_ALT_O});
  compose_message("", "", "News", "Hello all", "", COMPOSE_NEW);
  // The list chosen shows as the recipient at once.
  std::vector<const text_screen*> shown = composer_screens("► Write a message ◄");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(to_address.text(*shown.front()), std::string(12, ' '));
  EXPECT_EQ(to_address.text(*shown.back()), "*Mailing 3* ");
  EXPECT_EQ(to_name.text(*shown.back()), pad("Friends", 30));
  letter l = read_letter(only_file("*.OUB"));
  EXPECT_STREQ(l.header->to_address, "*Mailing 3*");
  EXPECT_STREQ(l.header->to_name, "Friends");
  EXPECT_NE(l.raw.find("*ATO,BLIND,A.OTHER\n"), std::string::npos);
  EXPECT_NE(l.raw.find("List: Friends"), std::string::npos);
}

// A full disk: the failure is reported, the composer stays with the text,
// and the next try once there is room stores it whole.
TEST_F(Composer, AWriteThatFailsLosesNothing) {
  static std::unique_ptr<file_size_limit> full;
  full = std::make_unique<file_size_limit>(300);
  watch = [](const std::string& s) {
    if (s.find("could not be saved") != std::string::npos) full.reset();
  };
  keys->push_text("J.SMITH");
  keys->push_keys({KEY_TAB, KEY_TAB});
  keys->push_text("Lunch");
  keys->push_key(KEY_TAB);
  keys->push_text("Hello John");
  keys->push_keys({KEY_ALT_O, KEY_ENTER, KEY_ALT_O});
  write_new_message();
  full.reset();
  EXPECT_TRUE(was_shown("could not be saved"));
  letter l = read_letter(only_file("*.OUB"));
  EXPECT_EQ(l.text, "Hello John");
  EXPECT_STREQ(l.header->subject, "Lunch");
  EXPECT_EQ(files("*.OU?").size(), 1u);  // no piece of a file left behind
}

TEST_F(Composer, AFailedWriteBackOfAnEditedLetterKeepsTheFileAndTheComposer) {
  const std::string path = out_basket_letter();
  static std::string before;
  static std::unique_ptr<file_size_limit> full;
  static int failures;
  before = file_bytes(path);
  failures = 0;
  full = std::make_unique<file_size_limit>(before.size() - 10);
  watch = [](const std::string& s) {
    if (s.find("could not be saved") == std::string::npos || !full) return;
    ++failures;
    EXPECT_EQ(file_bytes("USER1\\B7L14135.OUB"), before);  // the old letter whole
    full.reset();
  };
  keys->push_text(" More.");
  keys->push_keys({KEY_ESC, KEY_ENTER, KEY_ENTER});  // Yes, then Ok on the report
  keys->push_keys({KEY_ESC, KEY_ENTER});             // still in the composer: Yes again
  compose_message(path, "", "", "", "", COMPOSE_EDIT);
  full.reset();
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(read_letter(path).text, "See you at noon. More.");
  EXPECT_EQ(files("*.OU?").size(), 1u);
}

TEST_F(Composer, AMissingOutBasketFileOpensNothing) {
  EXPECT_EQ(compose_message("USER1\\NONE.OUB", "", "", "", "", COMPOSE_EDIT), 0);
  EXPECT_FALSE(was_shown("Edit a message"));
  EXPECT_TRUE(files("*.OU?").empty());
}

TEST_F(Composer, AltKChecksTheSpellingWithThePathSetupsDictionaries) {
  write_dos_file("MY.DIC", pack_main_dictionary({"AGREE", "DEFINITELY"}));
  snprintf(DICMAIN, sizeof DICMAIN, "MY.DIC");
  snprintf(DICUSER, sizeof DICUSER, "USER1\\MINE.DIC");
  // The first suggestion taken, "Add to User Dictionary" for the name.
  keys->push_key(KEY_ALT_K);
  keys->push_text("1a");
  keys->push_key(KEY_ALT_O);
  compose_message("J.SMITH", "", "Hi", "I definately agree, Zorbo.", "", COMPOSE_NEW);
  EXPECT_TRUE(was_shown(" Spell Checker "));
  EXPECT_EQ(read_letter(only_file("*.OUB")).text, "I definitely agree, Zorbo.");
  EXPECT_EQ(file_bytes("USER1\\MINE.DIC"), "ZORBO\n");
}

TEST_F(Composer, LoadTextReplacesTheText) {
  write_dos_file("NOTE.TXT", "Loaded line one\nline two\n");
  // The file selection lists the current directory; the typed name is
  // taken when its field is left, and Ok loads the one file it leaves.
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(world.dir.path);
  keys->push_key(KEY_ALT_L);
  keys->push_text("NOTE.TXT");
  keys->push_keys({KEY_TAB, KEY_ENTER, KEY_ALT_O});
  compose_message("J.SMITH", "", "Hi", "old text", "", COMPOSE_NEW);
  std::filesystem::current_path(before);
  EXPECT_EQ(read_letter(only_file("*.OUB")).text, "Loaded line one\nline two\n");
}

TEST_F(Composer, LoadTextFromItsButtonShowsTheLoadedTextAtOnce) {
  write_dos_file("NOTE.TXT", "Loaded line one\nline two\n");
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(world.dir.path);
  keys->push_mouse(20, 52);  // Load Text: the button stays the current field
  keys->push_text("NOTE.TXT");
  keys->push_keys({KEY_TAB, KEY_ENTER, KEY_ALT_O});
  compose_message("J.SMITH", "", "Hi", "old text", "", COMPOSE_NEW);
  std::filesystem::current_path(before);
  // The composer waiting for the next key, the editor's text at row 6 and
  // its status on the frame's edge below.
  const text_screen& s = key_wait_record::screens.back();
  auto text_at = [&](int row, int col, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(s.at(row, col + i).ch));
    return out;
  };
  EXPECT_EQ(text_at(6, 5, 16), "Loaded line one ");
  EXPECT_EQ(text_at(7, 5, 8), "line two");
  const std::string status = utf8_to_cp437("─ 1:1 ─ 25 characters ");
  EXPECT_EQ(text_at(18, 5, int(status.size())), status);
  EXPECT_EQ(read_letter(only_file("*.OUB")).text, "Loaded line one\nline two\n");
}

TEST_F(Composer, LoadTextOfAFileTooLongForTheLetterSaysSo) {
  std::string big;
  for (int i = 0; i < 1000; ++i) big += std::string(59, 'a' + i % 26) + "\n";  // 60 000 characters
  write_dos_file("BIG.TXT", big);
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(world.dir.path);
  keys->push_key(KEY_ALT_L);
  keys->push_text("BIG.TXT");
  keys->push_keys({KEY_TAB, KEY_ENTER, KEY_ENTER, KEY_ALT_O});
  compose_message("J.SMITH", "", "Hi", "", "", COMPOSE_NEW);
  std::filesystem::current_path(before);
  EXPECT_TRUE(was_shown("BIG.TXT is longer than the text can hold:"));
  const std::string text = read_letter(only_file("*.OUB")).text;
  EXPECT_LE(text.size(), 50000u);
  EXPECT_EQ(text, big.substr(0, text.size()));
}

}  // namespace
