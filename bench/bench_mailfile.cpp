// Message store speed on a full basket: the index lines of 499 messages as
// the In-Basket lists them, and reading one long message into the reader.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/user_slot.h"
#include "session/mailfile.h"

namespace {

struct full_basket {
  std::string root;
  full_basket() {
    char tmpl[] = "/tmp/oru-bench-XXXXXX";
    root = mkdtemp(tmpl);
    dos_set_root(root);
    set_current_user(1);
    dos_mkdir("USER1");
    std::string text;
    for (int i = 0; i < 200; ++i) text += std::string(69, 'a' + i % 26) + "\r\n";
    for (int i = 0; i < 499; ++i) {
      char name[32];
      snprintf(name, sizeof name, "USER1\\B7L1%04X.INN", i);
      FILE* f = dos_fopen(name, "wb");
      fprintf(f, "%-30s%-30s07/21\r\n\r\n", "Lunch", "John Smith");
      fprintf(f, "Item    1234567                 91/07/21        14:05\r\n");
      fprintf(f, "From:   J.SMITH                         John Smith\r\n\r\nSub: Lunch\r\n\r\n");
      fputs(text.c_str(), f);
      fputs("=END=\r\n", f);
      fclose(f);
    }
  }
  ~full_basket() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

full_basket& basket() {
  static full_basket b;
  return b;
}

void BM_ListInBasket(benchmark::State& state) {
  basket();
  std::vector<basket_entry> entries(500);
  std::string line;
  for (auto _ : state) {
    int n = list_basket(entries, BASKET_IN);
    for (int i = 0; i < n; ++i) received_list_line(entries[i], line);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_ListInBasket)->Unit(benchmark::kMillisecond);

void BM_ReadLongMessage(benchmark::State& state) {
  basket();
  auto view = std::make_unique<message_view>();
  for (auto _ : state) {
    read_received_message("B7L10000.INN", *view);
    benchmark::DoNotOptimize(view->text[0]);
  }
}
BENCHMARK(BM_ReadLongMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
