// Real ANSI art on the board screen, cell for cell against other renderers
// of the same files, Debian's ansilove examples (tools/setup-deps installs
// ansilove and ansifilter):
// - ansilove's picture, pixel for pixel: the board screen's cells are drawn
//   with ansilove's own glyphs and colours (taken from pictures ansilove
//   makes of every glyph and colour), and each cell must match the cell of
//   ansilove's picture of the art. Glyph, foreground and background count.
// - ansifilter's page (its CP437 art mode writes HTML with a glyph per cell),
//   by glyph: ansifilter 2.18 loses the foreground when SGR 1 comes in a
//   sequence of its own ("ESC[31m ESC[1m" is bright black), so its colours
//   are no reference.
// Both wrap at 80 columns as boards do. Art taller than the screen is
// compared with the scroll-back and the screen together, the whole page the
// board drew.
#include <png.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "command_output.h"
#include "platform/cp437.h"
#include "term/board_screen.h"
#include "test_dir.h"

namespace {

const char* const art_dir = "/usr/share/doc/ansilove/examples/";
const char* const art_files[] = {"burps/bs-alove.ans", "burps/bs-ansilove.ans", "cleaner/cl!-al02.ans",
                                 "cleaner/cl!-al05.ans", "nail/n-silove.ans"};

// ansifilter's colours (xterm's palette) as PC colours 0-15.
int pc_colour_of(const std::string& hex) {
  static const char* const palette[16] = {"000000", "0000ee", "00cd00", "00cdcd", "cd0000", "cd00cd",
                                          "cdcd00", "e5e5e5", "7f7f7f", "5c5cff", "00ff00", "00ffff",
                                          "ff0000", "ff00ff", "ffff00", "ffffff"};
  for (int i = 0; i < 16; ++i)
    if (hex == palette[i]) return i;
  ADD_FAILURE() << "a colour ansifilter should not use: #" << hex;
  return 0;
}

// The value of a style's property ("color" is not "background-color").
std::string style_value(const std::string& style, const std::string& name) {
  size_t at = 0;
  while ((at = style.find(name + ":#", at)) != std::string::npos) {
    if (at == 0 || style[at - 1] == ';') return style.substr(at + name.size() + 2, 6);
    at += name.size();
  }
  return {};
}

// The page as ansifilter draws it: rows of cells, glyph and attribute, the
// background 0-15 (ansifilter shows the top bit as a bright background).
std::vector<std::vector<cell>> ansifilter_page(const std::string& path) {
  std::string html = command_output("ansifilter --art-cp437 -H -i '" + path + "'");
  std::vector<std::vector<cell>> rows(1);
  size_t start = html.find("<pre>"), end = html.find("</pre>");
  EXPECT_NE(start, std::string::npos) << "ansifilter gave no page for " << path;
  if (start == std::string::npos || end == std::string::npos) return {};
  uint8_t attr = 0x07;
  for (size_t i = start + 5; i < end;) {
    if (html.compare(i, 13, "<span style=\"") == 0) {
      size_t close = html.find("\">", i);
      std::string style = html.substr(i + 13, close - i - 13);
      std::string fg = style_value(style, "color"), bg = style_value(style, "background-color");
      attr = static_cast<uint8_t>((bg.empty() ? 0 : pc_colour_of(bg)) << 4 | (fg.empty() ? 7 : pc_colour_of(fg)));
      i = close + 2;
      continue;
    }
    if (html.compare(i, 7, "</span>") == 0) {
      attr = 0x07;
      i += 7;
      continue;
    }
    char32_t ch;
    if (html[i] == '&') {
      size_t semi = html.find(';', i);
      std::string entity = html.substr(i + 1, semi - i - 1);
      i = semi + 1;
      if (entity.rfind("#x", 0) == 0) ch = static_cast<char32_t>(std::stoul(entity.substr(2), nullptr, 16));
      else if (entity[0] == '#') ch = static_cast<char32_t>(std::stoul(entity.substr(1)));
      else if (entity == "lt") ch = '<';
      else if (entity == "gt") ch = '>';
      else if (entity == "amp") ch = '&';
      else if (entity == "quot") ch = '"';
      else {
        ADD_FAILURE() << "an entity ansifilter should not write: " << entity;
        ch = '?';
      }
    } else {
      ch = static_cast<unsigned char>(html[i++]);  // the page is ISO-8859-1
      if (ch == '\n') {
        rows.emplace_back();
        continue;
      }
    }
    int byte = unicode_to_cp437(ch);
    EXPECT_GE(byte, 0) << "U+" << std::hex << static_cast<unsigned>(ch) << " has no CP437 byte";
    rows.back().push_back(cell{static_cast<uint8_t>(byte < 0 ? '?' : byte), attr});
  }
  return rows;
}

// The SAUCE record's flags ask for iCE colours (the file's "non-blink" bit).
bool sauce_ice(const std::string& art) {
  if (art.size() < 128 || art.compare(art.size() - 128, 7, "SAUCE00") != 0) return false;
  return (static_cast<uint8_t>(art[art.size() - 128 + 105]) & 1) != 0;
}

// The whole page the board screen drew: the scroll-back, then the screen.
std::vector<std::vector<cell>> board_page(const board_screen& s) {
  std::vector<std::vector<cell>> rows;
  for (int i = 0; i < s.history_count; ++i) {
    const cell* line = board_history_line(s, i);
    rows.emplace_back(line, line + board_cols);
  }
  for (int r = 0; r < board_rows; ++r) rows.emplace_back(s.cells + r * board_cols, s.cells + (r + 1) * board_cols);
  return rows;
}

// A picture as RGB pixels.
struct picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

picture read_png(const std::string& path) {
  picture pic;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return pic;
  }
  image.format = PNG_FORMAT_RGB;
  pic.width = static_cast<int>(image.width);
  pic.height = static_cast<int>(image.height);
  pic.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr)) ADD_FAILURE() << image.message;
  return pic;
}

constexpr int glyph_w = 8, glyph_h = 16;

// ansilove's picture of a file of ANSI text, made in dir.
picture ansilove_picture(const std::string& dir, const std::string& name, const std::string& art, bool ice) {
  std::string in = dir + "/" + name + ".ans", out = dir + "/" + name + ".png";
  write_file(in, art);
  std::string cmd = std::string("ansilove -q -b 8 ") + (ice ? "-i " : "") + "-o '" + out + "' '" + in + "' 2>&1";
  std::string said = command_output(cmd);
  EXPECT_TRUE(said.empty()) << cmd << ": " << said;
  return read_png(out);
}

// Bytes ansilove takes as controls: no glyph of theirs can be learnt, and
// the board screen never shows them as glyphs either.
bool learnable(int b) {
  return b != 0 && b != 7 && b != 8 && b != 9 && b != 10 && b != 12 && b != 13 && b != 0x1A && b != 0x1B;
}

// ansilove's glyphs (which pixels of a cell are foreground) and its sixteen
// colours, learnt from pictures of every glyph and of full blocks in every colour.
struct ansilove_font {
  bool pixels[256][glyph_h][glyph_w] = {};
  uint32_t colour[16] = {};
};

std::unique_ptr<ansilove_font> learn_font(const std::string& dir) {
  auto font = std::make_unique<ansilove_font>();
  std::string colours = "\x1b[0m";
  for (int i = 0; i < 16; ++i)
    colours += "\x1b[" + std::string(i & 8 ? "1;" : "0;") + std::to_string(30 + "04261537"[i & 7] - '0') + "m\xDB";
  picture c = ansilove_picture(dir, "colours", colours + "\r\n", false);
  EXPECT_GE(c.width, 16 * glyph_w);
  for (int i = 0; i < 16 && c.width >= 16 * glyph_w; ++i) font->colour[i] = c.at(i * glyph_w + 3, 8);
  // Grey on black, 64 glyphs a row.
  std::string table = "\x1b[0m";
  for (int b = 0; b < 256; ++b) {
    table += learnable(b) ? static_cast<char>(b) : ' ';
    if (b % 64 == 63) table += "\r\n";
  }
  picture t = ansilove_picture(dir, "glyphs", table, false);
  EXPECT_GE(t.height, 4 * glyph_h);
  for (int b = 0; b < 256 && t.height >= 4 * glyph_h; ++b)
    for (int y = 0; y < glyph_h; ++y)
      for (int x = 0; x < glyph_w; ++x)
        font->pixels[b][y][x] = t.at((b % 64) * glyph_w + x, (b / 64) * glyph_h + y) != font->colour[0];
  return font;
}

}  // namespace

TEST(BoardArt, RealArtMatchesAnsilovesPictureCellForCell) {
  scratch_dir dir;
  auto font = learn_font(dir.path);
  int ice_files = 0, high_bytes = 0, cells_compared = 0;
  for (const char* name : art_files) {
    std::string path = std::string(art_dir) + name;
    std::string art = read_file(path);
    ASSERT_GT(art.size(), 1000u) << path << " is missing: tools/setup-deps installs ansilove";
    for (unsigned char b : art) high_bytes += b >= 0x80;
    bool ice = sauce_ice(art);
    ice_files += ice;
    auto s = std::make_unique<board_screen>();
    board_screen_reset(*s, ice, 1);
    board_screen_feed(*s, reinterpret_cast<const uint8_t*>(art.data()), art.size());
    EXPECT_EQ(s->ice, ice) << name;
    std::vector<std::vector<cell>> got = board_page(*s);
    picture want = ansilove_picture(dir.path, "art", art, ice);
    ASSERT_EQ(want.width, board_cols * glyph_w) << name;
    int want_rows = want.height / glyph_h;
    ASSERT_GT(want_rows, 20) << name;
    ASSERT_GE(static_cast<int>(got.size()), want_rows) << name;
    int differences = 0;
    for (int r = 0; r < static_cast<int>(got.size()); ++r)
      for (int c = 0; c < board_cols; ++c) {
        cell g = got[r][c];
        if (r >= want_rows) {
          // Below ansilove's picture the board screen has only blank rows.
          if (g.ch != ' ' || (g.attr & 0x70) != 0) ++differences;
          continue;
        }
        int fg = g.attr & 0x0F, bg = ice ? g.attr >> 4 : (g.attr >> 4) & 7;  // blink is not drawn in a picture
        bool same = learnable(g.ch);
        for (int y = 0; y < glyph_h && same; ++y)
          for (int x = 0; x < glyph_w && same; ++x)
            same = want.at(c * glyph_w + x, r * glyph_h + y) == font->colour[font->pixels[g.ch][y][x] ? fg : bg];
        ++cells_compared;
        if (!same && ++differences <= 5)
          ADD_FAILURE() << name << " row " << r + 1 << " column " << c + 1 << ": the board screen has "
                        << cp437_to_utf8(std::string(1, static_cast<char>(g.ch))) << " in " << std::hex << int(g.attr)
                        << ", ansilove's picture differs";
      }
    EXPECT_EQ(differences, 0) << name;
  }
  EXPECT_GE(ice_files, 1);
  EXPECT_GT(high_bytes, 3000);
  EXPECT_GT(cells_compared, 5 * 22 * 80);
}

TEST(BoardArt, RealArtHasAnsifiltersGlyphsCellForCell) {
  scratch_dir dir;
  for (const char* name : art_files) {
    std::string path = std::string(art_dir) + name;
    std::string art = read_file(path);
    ASSERT_GT(art.size(), 1000u) << path << " is missing: tools/setup-deps installs ansilove";
    auto s = std::make_unique<board_screen>();
    board_screen_reset(*s, sauce_ice(art), 1);
    board_screen_feed(*s, reinterpret_cast<const uint8_t*>(art.data()), art.size());
    // ansifilter draws NUL as a blank and SUB as an arrow, where a board's
    // screen shows neither: it gets the art without them (and the SAUCE
    // record after SUB).
    std::string plain = art.substr(0, art.find('\x1a'));
    std::erase(plain, '\0');
    std::string plain_path = dir.path + "/plain.ans";
    write_file(plain_path, plain);
    std::vector<std::vector<cell>> want = ansifilter_page(plain_path), got = board_page(*s);
    ASSERT_GT(want.size(), 20u) << path;
    // ansifilter ends the page with the art's last line; the board screen's
    // rows below it are blank.
    while (!want.empty() && want.back().empty()) want.pop_back();
    ASSERT_GE(got.size(), want.size()) << path;
    int differences = 0;
    for (size_t r = 0; r < got.size(); ++r)
      for (int c = 0; c < board_cols; ++c) {
        cell w = r < want.size() && static_cast<size_t>(c) < want[r].size() ? want[r][c] : cell{' ', 0x07};
        cell g = got[r][c];
        if (g.ch != w.ch && ++differences <= 5)
          ADD_FAILURE() << name << " row " << r + 1 << " column " << c + 1 << ": board screen "
                        << cp437_to_utf8(std::string(1, static_cast<char>(g.ch))) << ", ansifilter "
                        << cp437_to_utf8(std::string(1, static_cast<char>(w.ch)));
      }
    EXPECT_EQ(differences, 0) << name;
  }
}
