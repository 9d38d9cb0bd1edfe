// The board screen's speed and what it costs the terminal.
//   parse_art_and_text: 20 MiB of ANSI art (ansilove's examples) and plain
//     text lines through the parser and the cells, in reads of 4 KiB;
//     bytes_per_second is the figure (target 100 MB/s and more).
//   art_screen_terminal_bytes/N: a screen of art arriving in reads of N
//     bytes, drawn and flushed to an xterm-256color terminal after each read,
//     against the same final cells drawn at once (the whole screen again);
//     the ratio counter is the figure (target 1.2 at most).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "file_terminal.h"
#include "term/board_screen.h"

namespace {

std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const art_files[] = {
    "/usr/share/doc/ansilove/examples/burps/bs-alove.ans", "/usr/share/doc/ansilove/examples/burps/bs-ansilove.ans",
    "/usr/share/doc/ansilove/examples/cleaner/cl!-al02.ans", "/usr/share/doc/ansilove/examples/cleaner/cl!-al05.ans",
    "/usr/share/doc/ansilove/examples/nail/n-silove.ans"};

// Art without its SAUCE record, then a page of a board's text, over and over.
std::string stream_of(size_t size) {
  std::string unit;
  for (const char* f : art_files) {
    std::string art = file_bytes(f);
    unit += art.substr(0, art.find('\x1a'));
    unit += "\x1b[0m\r\n";
  }
  for (int i = 0; i < 200; ++i)
    unit += "\x1b[1;33m" + std::to_string(i) + "\x1b[0;37m) Message base number " + std::to_string(i) +
            ": general discussion, new files and local news\r\n";
  if (unit.size() < 1000) abort();  // the art is missing: tools/setup-deps installs ansilove
  std::string out;
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

void parse_art_and_text(benchmark::State& state) {
  const std::string stream = stream_of(20u << 20);
  auto s = std::make_unique<board_screen>();
  board_screen_reset(*s, false, 1);
  for (auto _ : state) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.data());
    for (size_t at = 0; at < stream.size(); at += 4096)
      board_screen_feed(*s, p + at, std::min<size_t>(4096, stream.size() - at));
    benchmark::DoNotOptimize(s->cells[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(parse_art_and_text)->Unit(benchmark::kMillisecond);

void art_screen_terminal_bytes(benchmark::State& state) {
  // bs-ansilove.ans is one screen of art (23 rows).
  std::string art = file_bytes(art_files[1]);
  size_t read = static_cast<size_t>(state.range(0));
  long piecewise = 0, at_once = 0;
  for (auto _ : state) {
    auto s = std::make_unique<board_screen>();
    board_screen_reset(*s, true, 1);
    file_terminal t;
    screen() = text_screen{};
    board_screen_draw(*s);
    t.backend->flush(screen());
    t.take();
    piecewise = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(art.data());
    for (size_t at = 0; at < art.size(); at += read) {
      board_screen_feed(*s, p + at, std::min(read, art.size() - at));
      board_screen_draw(*s);
      t.backend->flush(screen());
      piecewise += t.take();
    }
    // The same cells drawn at once: the whole screen again (one terminal
    // is open at a time).
    t.backend->invalidate();
    t.backend->flush(screen());
    at_once = t.take();
  }
  state.counters["piecewise_bytes"] = static_cast<double>(piecewise);
  state.counters["at_once_bytes"] = static_cast<double>(at_once);
  state.counters["ratio"] = static_cast<double>(piecewise) / static_cast<double>(at_once);
}
BENCHMARK(art_screen_terminal_bytes)->Arg(64)->Arg(512)->Arg(1460)->Arg(8192)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
