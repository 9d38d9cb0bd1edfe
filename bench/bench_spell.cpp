// The spell checker's look-ups beside hunspell's, on the same long English
// text in the same run: the GNU GPL and ORU's own documentation over and
// over (about 200 000 words) with a misspelling every 500 words.
//
// Each side runs whole, as a user meets it: ORU opens its main dictionary
// (packed from the system's word list, as the build packs it) and looks up
// every word next_word takes; hunspell starts, loads en_US and reads the
// text on its standard input with -l. Words per second count the words as
// next_word takes them, for both. hunspell is left out when it or its
// en_US dictionary is not installed.
//
// Then the time to fill the suggestion table for one misspelt word of the
// largest group (CO): the first time, when the group is decoded from the
// file, and again once it is; and the Spell Checker window's run over a
// letter as long as the composer takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/spell_check.h"
#include "edit/spell_dict.h"
#include "peer_link.h"
#include "platform/screen.h"

namespace {

namespace fs = std::filesystem;

const char* const misspellings[] = {"definately", "recieve", "seperate", "occured", "untill", "wich", "comittee"};

struct bench_files {
  std::string root, text_path;
  std::string text;
  int words = 0;
  bench_files() {
    char tmpl[] = "/tmp/oru-bench-spell-XXXXXX";
    root = mkdtemp(tmpl);
    dos_set_root(root);
    write_file(root + "/ORUSPELL.DIC",
               pack_main_dictionary(dictionary_words_from_list(read_file("/usr/share/dict/american-english"))));
    const std::string base =
        read_file("/usr/share/common-licenses/GPL-3") + read_file(ORU_SOURCE_DIR "/data/ORU.DOC");
    size_t n = 0;
    while (count_words(text) < 200000) {
      // A misspelling in place of every 500th word.
      std::string word;
      for (size_t pos = 0; pos < base.size();) {
        size_t start = 0;
        const size_t next = next_word(base, pos, word, &start);
        text += base.substr(pos, start - pos);
        text += ++n % 500 == 0 ? misspellings[(n / 500) % 7] : word;
        text += base.substr(start + word.size(), next - start - word.size());
        pos = next;
      }
    }
    words = count_words(text);
    text_path = root + "/text.txt";
    write_file(text_path, text);
  }
  ~bench_files() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
bench_files& files() {
  static bench_files f;
  return f;
}

bool hunspell_present() {
  return std::system("command -v hunspell >/dev/null 2>&1") == 0 && fs::exists("/usr/share/hunspell/en_US.dic");
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Returns the words found misspelt, -1 when the run failed.
long oru_check(double& wall) {
  const bench_files& f = files();
  const auto t0 = std::chrono::steady_clock::now();
  if (!open_main_dictionary("ORUSPELL.DIC")) return -1;
  long unknown = 0;
  std::string word;
  for (size_t pos = 0; pos < f.text.size();) {
    pos = next_word(f.text, pos, word);
    unknown += is_known_word(word, "ORU_USER.DIC") ? 0 : 1;
  }
  close_main_dictionary();
  wall = seconds_since(t0);
  return unknown;
}

long hunspell_check(double& wall) {
  const bench_files& f = files();
  const std::string out_path = f.root + "/hunspell.out";
  const int in = open(f.text_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0) return -1;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = spawn_peer({"hunspell", "-d", "en_US", "-l"}, f.root, in, out);
  close(in);
  close(out);
  const peer_exit e = wait_peer(pid);
  wall = seconds_since(t0);
  if (e.status != 0) return -1;
  const std::string listed = read_file(out_path);
  return long(std::count(listed.begin(), listed.end(), '\n'));
}

struct check_case {
  const char* name;
  const char* counter;
  long (*run)(double&);
};
const check_case cases[] = {
    {"ORU is_known_word", "oru_words_per_s", oru_check},
    {"hunspell -l en_US", "hunspell_words_per_s", hunspell_check},
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Rounds of both, the order turned each round; medians over the rounds.
void BM_CheckLongText(benchmark::State& state) {
  const bench_files& f = files();
  const int rounds = int(state.range(0));
  const int case_count = hunspell_present() ? 2 : 1;
  if (case_count == 1) std::printf("  hunspell or its en_US dictionary is not installed: ORU alone\n");
  std::vector<double> rate[2];
  long unknown[2] = {};
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round)
      for (int k = 0; k < case_count; ++k) {
        const int i = (k + round) % case_count;
        double wall = 0;
        unknown[i] = cases[i].run(wall);
        if (unknown[i] < 0) {
          state.SkipWithError(cases[i].name);
          return;
        }
        rate[i].push_back(f.words / wall);
      }
  }
  std::printf("  %d words, medians of %d rounds\n", f.words, rounds);
  std::printf("  %-20s %14s %10s\n", "", "words/s", "misspelt");
  for (int i = 0; i < case_count; ++i) {
    std::printf("  %-20s %14.0f %10ld\n", cases[i].name, median(rate[i]), unknown[i]);
    state.counters[cases[i].counter] = median(rate[i]);
  }
}
BENCHMARK(BM_CheckLongText)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

// "comittee": a misspelling in CO, the largest group.
void BM_SuggestFirstLookInAGroup(benchmark::State& state) {
  files();
  std::string dictionary;
  dos_read_file("ORUSPELL.DIC", dictionary);
  for (auto _ : state) {
    state.PauseTiming();
    open_main_dictionary_bytes(dictionary);
    state.ResumeTiming();
    benchmark::DoNotOptimize(suggest_words("comittee", ""));
  }
  close_main_dictionary();
}
BENCHMARK(BM_SuggestFirstLookInAGroup)->Unit(benchmark::kMicrosecond);

void BM_SuggestAgain(benchmark::State& state) {
  files();
  open_main_dictionary("ORUSPELL.DIC");
  for (auto _ : state) benchmark::DoNotOptimize(suggest_words("comittee", ""));
  close_main_dictionary();
}
BENCHMARK(BM_SuggestAgain)->Unit(benchmark::kMicrosecond);

// The Spell Checker window over a letter of 50 000 characters (the
// composer's limit) with no misspelling, on the headless screen: every word
// counted, shown and looked up.
void BM_CheckWindowOverALongLetter(benchmark::State& state) {
  const bench_files& f = files();
  // The text's known words, a blank between them, as far as 50 000 characters.
  open_main_dictionary("ORUSPELL.DIC");
  std::string letter, word;
  for (size_t pos = 0; pos < f.text.size() && letter.size() < 49970;) {
    pos = next_word(f.text, pos, word);
    if (word.size() > 2 && is_known_word(word, "")) letter += word + (letter.size() % 70 < 60 ? " " : "\n");
  }
  close_main_dictionary();
  use_headless_screen();
  const int words = count_words(letter);
  int whole = 1;
  for (auto _ : state) {
    std::string text = letter;
    whole &= spell_check_text("ORUSPELL.DIC", "ORU_USER.DIC", text, text.size() + 100, 6, 2,
                              {0x1F, 0x17, 0x0F, 0x1C, 0x0C}, 0) != 0 ? 1 : 0;
  }
  if (!whole) state.SkipWithError("the check stopped before the end");
  state.counters["words"] = words;
}
BENCHMARK(BM_CheckWindowOverALongLetter)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
