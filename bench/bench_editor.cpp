// Editor speed on the largest text users set (50000 characters) in the
// composer's view (12 x 70, wrap width 69).
#include <benchmark/benchmark.h>

#include <string>

#include "edit/editor_field.h"
#include "edit/text_engine.h"
#include "edit/text_view.h"
#include "platform/screen.h"
#include "ui/window.h"

namespace {

// Paragraphs of words of 1 to 9 letters, a line break every 400 characters
// or so; with one_paragraph, no line breaks at all.
std::string sample_text(long size, bool one_paragraph) {
  std::string t;
  unsigned seed = 7;
  long since_break = 0;
  while (long(t.size()) < size) {
    seed = seed * 1103515245u + 12345u;
    const int len = 1 + int((seed >> 16) % 9);
    t.append(size_t(len), char('a' + (seed >> 20) % 26));
    since_break += len + 1;
    if (!one_paragraph && since_break > 400) {
      t += '\n';
      since_break = 0;
    } else {
      t += ' ';
    }
  }
  t.resize(size_t(size));
  return t;
}

text_engine composer_text(bool one_paragraph) {
  text_engine e;
  e.set_width(69);
  e.set_view(12, 70);
  e.insert(sample_text(50000, one_paragraph));
  return e;
}

// Each iteration types one key at the cursor and takes it back with
// Backspace, so the text keeps its size: two edits, each reflowing the
// cursor's paragraph.
void type_and_backspace(benchmark::State& state, text_engine& e) {
  for (auto _ : state) {
    e.type_char('x');
    e.backspace();
    benchmark::DoNotOptimize(e.row_count());
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

// In the middle of the text.
void BM_TypeAndBackspaceMiddle(benchmark::State& state) {
  text_engine e = composer_text(state.range(0) != 0);
  e.move_to_offset(25000);
  type_and_backspace(state, e);
}
BENCHMARK(BM_TypeAndBackspaceMiddle)->Arg(0)->Arg(1)->ArgName("one_paragraph");

// Typing at the start of the text: the whole tail of the text moves.
void BM_TypeAndBackspaceStart(benchmark::State& state) {
  text_engine e = composer_text(state.range(0) != 0);
  e.cursor_home();
  type_and_backspace(state, e);
}
BENCHMARK(BM_TypeAndBackspaceStart)->Arg(0)->Arg(1)->ArgName("one_paragraph");

// The worst case for reflow: one 50000-letter word, cut at every row end,
// so a letter typed at its start moves every cut.
void BM_TypeIntoOneLongWord(benchmark::State& state) {
  text_engine e;
  e.set_width(69);
  e.set_view(12, 70);
  e.insert(std::string(50000, 'w'));
  e.cursor_home();
  type_and_backspace(state, e);
}
BENCHMARK(BM_TypeIntoOneLongWord);

// A word's worth of typing that pushes a word over the row end every few
// keys, then the same deleted again.
void BM_TypeWordsMiddle(benchmark::State& state) {
  text_engine e = composer_text(false);
  e.move_to_offset(25000);
  const std::string word = "reflowing ";
  for (auto _ : state) {
    for (char c : word) e.type_char(uint8_t(c));
    for (size_t i = 0; i < word.size(); ++i) e.backspace();
  }
  state.SetItemsProcessed(state.iterations() * long(word.size()) * 2);
}
BENCHMARK(BM_TypeWordsMiddle);

// The composer's view painted into the screen, with a block marked.
void BM_Repaint12x70(benchmark::State& state) {
  text_engine e = composer_text(false);
  e.move_to_offset(25000);
  e.start_block(block_kind::stream);
  e.move_rows(3);
  text_screen s;
  for (auto _ : state) {
    paint_text_view(e, s, 5, 5, 12, 70, 0x1F, 0x70);
    benchmark::DoNotOptimize(s.cells.data());
  }
}
BENCHMARK(BM_Repaint12x70);

// The text's part of a key: one typed character (or its Backspace), then
// the view painted into a screen of its own. The window, the field and the
// status line are left out; BM_FieldKey times a key's whole path.
void BM_KeyWithRepaint(benchmark::State& state) {
  text_engine e = composer_text(false);
  e.move_to_offset(25000);
  text_screen s;
  bool add = true;
  for (auto _ : state) {
    if (add) e.type_char('x');
    else e.backspace();
    add = !add;
    paint_text_view(e, s, 5, 5, 12, 70, 0x1F, 0x70);
    benchmark::DoNotOptimize(s.cells.data());
  }
}
BENCHMARK(BM_KeyWithRepaint);

// Loading a 50000-character text the way a file is read: blocks of 257.
void BM_Load50000(benchmark::State& state) {
  const std::string t = sample_text(50000, false);
  for (auto _ : state) {
    text_engine e;
    e.set_width(69);
    for (size_t at = 0; at < t.size(); at += 257) e.insert(std::string_view(t).substr(at, 257));
    benchmark::DoNotOptimize(e.row_count());
  }
}
BENCHMARK(BM_Load50000);

// Moving through the text: Ctrl-End, Ctrl-Home and a page down.
void BM_CursorMoves(benchmark::State& state) {
  text_engine e = composer_text(false);
  for (auto _ : state) {
    e.text_end();
    e.cursor_home();
    e.page_down();
    benchmark::DoNotOptimize(e.cursor());
  }
}
BENCHMARK(BM_CursorMoves);

// The whole path of a key through the editor field on the headless screen:
// the window run, the key, the status line, the text laid into the window
// and the window painted. Each iteration runs the window for one typed
// character and the Esc that ends the run.
void BM_FieldKey(benchmark::State& state) {
  headless_backend& keys = use_headless_screen();
  window* w = open_editor_window({});
  window_set_position(w, 2, 4);
  editor_text(w)->insert(sample_text(50000, false));
  editor_text(w)->move_to_offset(25000);
  window_paint(w);
  bool add = true;
  for (auto _ : state) {
    keys.push_key(add ? key_word(0x2D78) : key_word(KEY_BACKSPACE));
    keys.push_key(KEY_ESC);
    add = !add;
    window_run(w);
  }
  window_close(w);
}
BENCHMARK(BM_FieldKey);

}  // namespace

BENCHMARK_MAIN();
