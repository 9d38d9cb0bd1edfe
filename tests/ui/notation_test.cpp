#include <gtest/gtest.h>

#include "ui/fields.h"
#include "ui_test_util.h"

namespace {

struct text_case {
  const char* description;
  int row;
  const char* expected;  // row text, "~" for cells never written
};

TEST(Notation, TextConstructsPlaceTheirCharacters) {
  const text_case cases[] = {
      {"abc", 0, "abc"},
      {"ab\ncd", 1, "cd"},
      {"@p[ 2,3]x", 2, "~~~x"},
      {"@p[1,2 ]x", 1, "~~x"},
      {"@[5,─]", 0, "─────"},
      {"@[3,ab]", 0, "ababab"},
      {"@[4, ]|", 0, "    |"},
      {"a@@b@]c", 0, "a@b]c"},
      {"┌@[22,─]┐", 0, "┌──────────────────────┐"},
      {"@a[0x17]x@a[31]y", 0, "xy"},
      {"%d-%s-%3d|%-4s|%x", 0, "7-hi-  5|ab  |ff"},
  };
  for (const auto& c : cases) {
    form* f = form_new();
    int ok = std::string_view(c.description).find('%') != std::string_view::npos
                 ? menu_Printf(f, c.description, 7, "hi", 5, "ab", 255)
                 : form_print(f, c.description, std::span<const form_arg>());
    EXPECT_EQ(ok, 1) << c.description;
    EXPECT_EQ(form_row_text(f, c.row), c.expected) << c.description;
    form_discard(f);
  }
}

TEST(Notation, AttributesApplyToTheTextThatFollows) {
  form* f = form_new();
  menu_Printf(f, "a@a[0x17]b@a[31]c");
  EXPECT_EQ(f->rows[0][0].attr, 0);
  EXPECT_EQ(f->rows[0][1].attr, 0x17);
  EXPECT_EQ(f->rows[0][2].attr, 31);
  form_discard(f);
}

TEST(Notation, TextThroughPercentSIsReadAsNotation) {
  form* f = form_new();
  menu_Printf(f, "%s", "@p[1,1]x@[3,-]");
  EXPECT_EQ(form_row_text(f, 1), "~x---");
  form_discard(f);
}

TEST(Notation, FieldsTakeVariableKindDataAndWindowInStringOrder) {
  form* f = form_new();
  char name[21] = "Ann";
  int16_t n = 3;
  ASSERT_EQ(menu_Printf(f, "@p[2,3]Name: @f{who}w10[@[20,#]] @fd2h%d[ (###) ]", name, text_field, &n, decimal_field,
                        " prompt ", "(1,8)", 2),
            1);
  ASSERT_EQ(form_field_count(f), 2);
  field* a = form_field(f, 0);
  EXPECT_EQ(a->row, 2);
  EXPECT_EQ(a->col, 9);
  EXPECT_EQ(a->name, "who");
  EXPECT_EQ(a->width, 10);
  EXPECT_EQ(a->writable(), 20);
  EXPECT_EQ(a->kind, &text_field);
  EXPECT_EQ(a->var.buf, name);
  EXPECT_EQ(a->var.size, 21u);
  field* b = form_field(f, 1);
  EXPECT_EQ(b->col, 9 + 10 + 1);  // the column moved past the shown width
  EXPECT_EQ(b->hot, 2);
  EXPECT_STREQ(b->data_at(0), " prompt ");
  EXPECT_STREQ(b->data_at(1), "(1,8)");
  EXPECT_EQ(b->picture, " (###) ");
  EXPECT_EQ(b->writable(), 3);
  EXPECT_EQ(b->var.i16, &n);
  EXPECT_EQ(form_field_named(f, "who"), a);
  form_discard(f);
}

TEST(Notation, FlagsProtectedAndBoxAndRepeatInPicture) {
  form* inner_form = form_new();
  menu_Printf(inner_form, "@f[##]", nullptr, text_field);
  window* inner = window_open(inner_form);
  form* f = form_new();
  ASSERT_EQ(menu_Printf(f, "@fp[@[3,#]x@@]@p[1,0]@fb[]", nullptr, text_field, nullptr, window_field, inner), 1);
  field* p = form_field(f, 0);
  EXPECT_TRUE(p->is_protected);
  EXPECT_EQ(p->picture, "###x@");
  field* b = form_field(f, 1);
  EXPECT_EQ(b->box, inner);
  EXPECT_TRUE(b->box_inside);
  window* w = window_open(f);
  EXPECT_EQ(inner->parent, w);
  window_close(w);  // closes the inner window too
}

struct bad_case {
  const char* description;
  int error;
};

TEST(Notation, MalformedDescriptionsReportTheirErrorAndLeaveNoField) {
  const bad_case cases[] = {
      {"@q", notation_unknown_code},        {"@p[1,2", notation_unclosed},      {"@p[x,2]", notation_bad_number},
      {"@f[###", notation_unclosed},        {"@fz[#]", notation_unknown_code},  {"@[1001,x]", notation_too_long},
      {"@[600,ab]", notation_too_long},     {"@a[0x1FF]", notation_bad_number}, {"@f{abc[#]", notation_unclosed},
      {"@f[#]", notation_missing_argument}, {"%d", notation_missing_argument},  {"%q", notation_bad_conversion},
  };
  for (const auto& c : cases) {
    notation_error_catcher catcher;
    form* f = form_new();
    int ok = c.error == notation_missing_argument ? form_print(f, c.description, std::span<const form_arg>())
                                                  : menu_Printf(f, c.description, nullptr, text_field);
    EXPECT_EQ(ok, 0) << c.description;
    EXPECT_EQ(notation_error_catcher::number, c.error) << c.description;
    EXPECT_EQ(form_field_count(f), 0) << c.description;
    form_discard(f);
  }
}

TEST(Notation, WrongArgumentTypesAreRefused) {
  notation_error_catcher catcher;
  form* f = form_new();
  EXPECT_EQ(menu_Printf(f, "%d", "text"), 0);
  EXPECT_EQ(notation_error_catcher::number, notation_wrong_argument);
  EXPECT_EQ(menu_Printf(f, "@f[#]", nullptr, 5), 0);
  EXPECT_EQ(notation_error_catcher::number, notation_wrong_argument);
  form_discard(f);
}

TEST(NotationDeath, StandardHandlerShowsTheMessageAndEnds) {
  EXPECT_EXIT(
      {
        form* f = form_new();
        menu_Printf(f, "ab@x");
      },
      ::testing::ExitedWithCode(1), "C-scape: Error Number 1 in menu_Printf\\(\\) 4\\.");
}

TEST(Notation, HugePositionsAreClippedNotStored) {
  form* f = form_new();
  EXPECT_EQ(menu_Printf(f, "@p[99999,5]x@p[3,99999]y"), 1);
  EXPECT_LE(f->rows.size(), 4u);
  form_discard(f);
}

}  // namespace
