// What the terminal backend writes, and how fast keys are decoded.
//   bytes_per_flush: bytes sent to an xterm-256color terminal per flush.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "file_terminal.h"
#include "platform/keydecode.h"

namespace {

// A launcher-like screen: shaded background, menu bar, a framed dialog.
text_screen sample_screen() {
  text_screen s;
  s.fill(0, 0, 1, 80, ' ', 0x70);
  s.put_text(0, 1, " Tools  Applications  Communications  Users  Help ", 0x70);
  s.fill(1, 0, 23, 80, 0xB0, 0x71);
  s.fill(24, 0, 1, 80, ' ', 0x70);
  s.put_text(24, 0, " F1 ", 0x74);
  s.fill(6, 15, 12, 50, ' ', 0x17);
  s.put_text(6, 15, "\xD5" + std::string(48, '\xCD') + "\xB8", 0x17);
  for (int r = 7; r < 17; ++r) {
    s.put(r, 15, 0xB3, 0x17);
    s.put(r, 64, 0xB3, 0x17);
    s.put_text(r, 18, "Setting name .......:", 0x17);
    s.put_text(r, 40, "value of the field  ", 0x1F);
  }
  s.put_text(17, 15, "\xC0" + std::string(48, '\xC4') + "\xD9", 0x17);
  s.shape = cursor_shape::hidden;
  return s;
}

void full_repaint(benchmark::State& state) {
  file_terminal t;
  text_screen s = sample_screen();
  t.backend->flush(s);
  t.take();
  long bytes = 0;
  for (auto _ : state) {
    t.backend->invalidate();
    t.backend->flush(s);
    bytes = t.take();
  }
  state.counters["bytes_per_flush"] = static_cast<double>(bytes);
}
BENCHMARK(full_repaint);

void ten_character_field(benchmark::State& state) {
  file_terminal t;
  text_screen s = sample_screen();
  s.shape = cursor_shape::normal;
  s.cursor_row = 10;
  s.cursor_col = 40;
  t.backend->flush(s);
  t.take();
  long bytes = 0, most = 0;
  bool flip = false;
  for (auto _ : state) {
    s.put_text(10, 40, flip ? "0123456789" : "abcdefghij", 0x1F);
    flip = !flip;
    t.backend->flush(s);
    bytes = t.take();
    if (bytes > most) most = bytes;
  }
  state.counters["bytes_per_flush"] = static_cast<double>(bytes);
  state.counters["most_bytes"] = static_cast<double>(most);
}
BENCHMARK(ten_character_field);

void key_decoding(benchmark::State& state) {
  std::string input;
  for (int i = 0; i < 100; ++i)
    input += "hello world\r\x1b[A\x1b[1;5D\x1bOP\x1b[15;2~\x1bx\xc3\xa9\x1b[<0;10;5M\x1b[<0;10;5m";
  key_decoder d;
  std::vector<input_event> out;
  out.reserve(4096);
  size_t events = 0;
  for (auto _ : state) {
    out.clear();
    for (unsigned char b : input) d.feed(b, out);
    events += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(key_decoding);

}  // namespace

BENCHMARK_MAIN();
