// The address book at its largest: 499 entries, each on a few of the 32
// lists.
//   load_and_sort: reading GE_ADDRE.BOK and sorting it, as the screen opens.
//   save_all: the book, the 32 member files and the list directory written.
//   screen_keys: the Address Book screen opened on the full book, 100 Down
//     keys through the list (each one repaints it), Esc; per key.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/address_book.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "platform/user_slot.h"

namespace {

struct full_book {
  std::string root;
  full_book() {
    char tmpl[] = "/tmp/oru-bench-XXXXXX";
    root = mkdtemp(tmpl);
    dos_set_root(root);
    set_current_user(1);
    dos_mkdir("USER1");
    FILE* f = dos_fopen("USER1\\GE_ADDRE.BOK", "wb");
    fprintf(f, "ORU Version 1.12 - USER1\\GE_ADDRE.BOK - Sun Jul 21 14:05:09 1991\r\n%d\r\n", BOOK_ENTRY_MAX);
    for (int i = 0; i < BOOK_ENTRY_MAX; ++i) {
      // Names in no order, so the sort has work to do.
      int n = (i * 7919) % BOOK_ENTRY_MAX;
      unsigned long lists = (1ul << (n % 32)) | (1ul << ((n * 3) % 32));
      fprintf(f, "%-30s %-12s %010lu\r\n", ("Member number " + std::to_string(n)).c_str(),
              ("M." + std::to_string(n)).c_str(), lists);
    }
    fclose(f);
  }
  ~full_book() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

full_book& book_files() {
  static full_book b;
  return b;
}

void load_and_sort(benchmark::State& state) {
  book_files();
  std::vector<book_entry> book;
  book.reserve(500);
  for (auto _ : state) {
    load_address_book(book);
    sort_address_book(book);
    benchmark::DoNotOptimize(book.data());
  }
}
BENCHMARK(load_and_sort)->Unit(benchmark::kMicrosecond);

void save_all(benchmark::State& state) {
  book_files();
  std::vector<book_entry> book;
  load_address_book(book);
  std::array<mailing_list, LIST_COUNT> lists;
  load_list_directory(lists);
  count_list_members(book, lists);
  for (auto _ : state) {
    save_address_book(book, lists);
    save_member_files(book, lists);
    save_list_directory(lists);
  }
}
BENCHMARK(save_all)->Unit(benchmark::kMillisecond);

void screen_keys(benchmark::State& state) {
  book_files();
  headless_backend& keys = use_headless_screen();
  constexpr int downs = 100;
  for (auto _ : state) {
    keys.push_key(KEY_SHIFT_TAB);  // into the list
    for (int i = 0; i < downs; ++i) keys.push_key(KEY_DOWN);
    keys.push_key(KEY_ESC);
    address_book_screen();
  }
  state.SetItemsProcessed(state.iterations() * downs);
}
BENCHMARK(screen_keys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
