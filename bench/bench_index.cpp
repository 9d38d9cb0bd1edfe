// The index of services at the size of the real service: a listing of
// 10,000 products.
//   convert_listing: SYS\GE_INDEX.TXT into SYS\GE_INDEX.DAT, files included
//     (the text is written again, untimed, before every round).
//   build_index_only: the same conversion in memory.
//   open_browser: browse_index on the indexed file up to its list on the
//     (headless) screen and out again with Esc.
//   list_keys/N: the same with N Down keys in the list first; a key costs
//     (list_keys/N - open_browser) / N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "index/browse.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "session/feature_links.h"

namespace {

constexpr int products = 10000;

std::string listing() {
  std::string out;
  char line[200];
  for (int i = 0; i < products; ++i) {
    std::snprintf(line, sizeof line,
                  "Product       : Product Number %d RoundTable\nKeyword       : KEY%d\n"
                  "Category      : Computing\nPage #        : %d\nGE Mail       : KEY%d$\n"
                  "Surcharge     : No\nStar*Service  : No\nDescription:\n",
                  i, i, 100 + i, i);
    out += line;
    for (int d = 0; d < 3; ++d) out += " Members trade tips and news every day; files, conferences and a busy board.\n";
    out += std::string(68, '-') + "\n";
  }
  return out;
}

struct installation {
  std::string dir;
  installation() {
    char tmpl[] = "/tmp/oru-bench-index-XXXXXX";
    dir = mkdtemp(tmpl);
    dos_set_root(dir);
    dos_mkdir("SYS");
  }
  ~installation() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void put_text(const std::string& text) const {
    std::ofstream(dos_host_path(index_text_name), std::ios::binary) << text;
  }
};

void convert_listing(benchmark::State& state) {
  installation inst;
  const std::string text = listing();
  for (auto _ : state) {
    state.PauseTiming();
    inst.put_text(text);
    state.ResumeTiming();
    if (!convert_index()) state.SkipWithError("no index made");
  }
  state.counters["listing_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(convert_listing)->Unit(benchmark::kMillisecond);

void build_index_only(benchmark::State& state) {
  const std::string text = listing();
  for (auto _ : state) benchmark::DoNotOptimize(build_index(text));
}
BENCHMARK(build_index_only)->Unit(benchmark::kMillisecond);

void browse_with_keys(benchmark::State& state, int downs) {
  installation inst;
  inst.put_text(listing());
  convert_index();
  headless_backend& hb = use_headless_screen();
  for (auto _ : state) {
    for (int i = 0; i < downs; ++i) hb.push_key(KEY_DOWN);
    hb.push_key(KEY_ESC);
    char page[5] = "";
    if (browse_index(page) != INDEX_LEFT) state.SkipWithError("the browser did not leave");
  }
}

void open_browser(benchmark::State& state) { browse_with_keys(state, 0); }
BENCHMARK(open_browser)->Unit(benchmark::kMillisecond);

void list_keys(benchmark::State& state) { browse_with_keys(state, static_cast<int>(state.range(0))); }
BENCHMARK(list_keys)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
