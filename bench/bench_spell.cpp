// The spell checker's look-ups beside hunspell's, on the same long English
// text in the same run: the GNU GPL and ORU's own documentation over and
// over (about 200 000 words) with a misspelling every 500 words.
//
// Each side runs whole, as a user meets it: ORU opens its main dictionary
// (packed from the word list the build packs, as the build packs it) and
// looks up every word next_word takes; hunspell starts, loads en_US and
// reads the text on its standard input with -l. Words per second count the
// words as next_word takes them, for both. hunspell is left out when it or
// its en_US dictionary is not installed.
//
// Coverage: on two large English texts (every file of the fortunes
// collection; the GPL with ORU.DOC to 150 000 words), each distinct word
// next_word takes goes to ORU's checker and, one a line, to
// hunspell -l -d en_US. The report counts the distinct words (and their
// occurrences) that ORU flags and hunspell knows, and the other way round,
// for the build's word list and for the other wamerican lists installed,
// with the words ORU flags most often that hunspell knows.
//
// Then the time to open the main dictionary, to write a new installation's
// files (the dictionary the biggest of them) at the first start, to fill the suggestion table
// for one misspelt word of the largest group (CO): the first time, when the
// group is decoded from the file, and again once it is; and the Spell
// Checker window's run over a letter as long as the composer takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "edit/spell_check.h"
#include "edit/spell_dict.h"
#include "main/install.h"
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
               pack_main_dictionary(dictionary_words_from_list(read_file(ORU_DICTIONARY_LIST))));
    const std::string base = read_file("/usr/share/common-licenses/GPL-3") + read_file(ORU_SOURCE_DIR "/data/ORU.DOC");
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

// ---- Coverage against hunspell ----

// Every file of the fortunes collection (the .dat indexes and the .u8 links
// to the same texts left out).
std::string fortunes_text() {
  std::string text;
  std::error_code ec;
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator("/usr/share/games/fortunes", ec)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && !e.is_symlink() && ext != ".dat" && ext != ".u8") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) text += read_file(p.string()) + "\n";
  return text;
}

std::string licence_text() {
  const std::string base = read_file("/usr/share/common-licenses/GPL-3") + read_file(ORU_SOURCE_DIR "/data/ORU.DOC");
  std::string text;
  if (count_words(base) == 0) return text;
  while (count_words(text) < 150000) text += base;
  return text;
}

// The distinct words of a text as next_word takes them, each with how
// often it comes.
std::map<std::string, long> distinct_words(std::string_view text) {
  std::map<std::string, long> words;
  std::string word;
  for (size_t pos = 0; pos < text.size();) {
    pos = next_word(text, pos, word);
    if (word.size() > 2) ++words[word];
  }
  return words;
}

// The words hunspell -l lists when given these one a line.
std::set<std::string> hunspell_flags(const std::map<std::string, long>& words) {
  const bench_files& f = files();
  std::string input;
  for (const auto& [w, n] : words) input += w + "\n";
  const std::string in_path = f.root + "/coverage.in", out_path = f.root + "/coverage.out";
  write_file(in_path, input);
  const int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::set<std::string> flagged;
  if (in < 0 || out < 0) return flagged;
  const pid_t pid = spawn_peer({"hunspell", "-d", "en_US", "-l"}, f.root, in, out);
  close(in);
  close(out);
  wait_peer(pid);
  const std::string listed = read_file(out_path);
  for (size_t i = 0; i < listed.size();) {
    const size_t end = std::min(listed.find('\n', i), listed.size());
    flagged.insert(listed.substr(i, end - i));
    i = end + 1;
  }
  return flagged;
}

struct coverage_text {
  const char* name;
  std::string (*make)();
};
const coverage_text coverage_texts[] = {
    {"fortunes", fortunes_text},
    {"GPL-3 + ORU.DOC", licence_text},
};

struct word_list {
  const char* path;
  const char* name;
};
const word_list word_lists[] = {
    {"/usr/share/dict/american-english", "wamerican"},
    {"/usr/share/dict/american-english-large", "wamerican-large"},
    {"/usr/share/dict/american-english-huge", "wamerican-huge"},
};

// The first 40 words of (minus occurrences, word) pairs, most often first.
std::string most_often(std::vector<std::pair<long, std::string>>& words) {
  std::sort(words.begin(), words.end());
  std::string line;
  for (size_t i = 0; i < words.size() && i < 40; ++i)
    line += words[i].second + "(" + std::to_string(-words[i].first) + ") ";
  return line;
}

void BM_CoverageAgainstHunspell(benchmark::State& state) {
  if (!hunspell_present()) {
    state.SkipWithError("hunspell or its en_US dictionary is not installed");
    return;
  }
  for (auto _ : state) {
    for (const coverage_text& t : coverage_texts) {
      const std::string text = t.make();
      const std::map<std::string, long> words = distinct_words(text);
      if (words.empty()) continue;
      const std::set<std::string> hunspell = hunspell_flags(words);
      std::printf("  %s: %d words, %zu distinct; hunspell flags %zu distinct\n", t.name, count_words(text),
                  words.size(), hunspell.size());
      std::printf("    %-18s %9s %22s %22s %7s\n", "main dictionary", "size", "ORU only (occurrences)",
                  "hunspell only (occ.)", "ratio");
      for (const word_list& l : word_lists) {
        const std::string list = read_file(l.path);
        if (list.empty()) continue;
        const bool built = fs::equivalent(l.path, ORU_DICTIONARY_LIST);
        const std::string packed = pack_main_dictionary(dictionary_words_from_list(list));
        open_main_dictionary_bytes(packed);
        long oru_only = 0, oru_only_n = 0, hun_only = 0, hun_only_n = 0;
        std::vector<std::pair<long, std::string>> top, top_hunspell;
        for (const auto& [w, n] : words) {
          const bool oru_flags = !is_known_word(w, "");
          const bool hun_flags = hunspell.count(w) != 0;
          if (oru_flags && !hun_flags) {
            ++oru_only, oru_only_n += n;
            top.push_back({-n, w});
          }
          if (hun_flags && !oru_flags) {
            ++hun_only, hun_only_n += n;
            top_hunspell.push_back({-n, w});
          }
        }
        close_main_dictionary();
        const double ratio = hun_only ? double(oru_only) / double(hun_only) : 0;
        std::printf("    %-17s%s %9zu %12ld (%7ld) %12ld (%7ld) %7.2f\n", l.name, built ? "*" : " ", packed.size(),
                    oru_only, oru_only_n, hun_only, hun_only_n, ratio);
        if (built) {
          state.counters[std::string(t.name[0] == 'f' ? "fortunes" : "licence") + "_ratio"] = ratio;
          std::printf("      flagged by ORU, known to hunspell, most often first: %s\n", most_often(top).c_str());
          std::printf("      flagged by hunspell, known to ORU, most often first: %s\n",
                      most_often(top_hunspell).c_str());
        }
      }
    }
    std::printf("  * the list the build packs\n");
  }
}
BENCHMARK(BM_CoverageAgainstHunspell)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening the main dictionary the build makes, from its file, and the same
// with a first look-up (one group decoded).
void BM_OpenMainDictionary(benchmark::State& state) {
  files();
  const bool look_up = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(open_main_dictionary("ORUSPELL.DIC"));
    if (look_up) benchmark::DoNotOptimize(is_known_word("committee", ""));
    close_main_dictionary();
  }
  state.counters["bytes"] = double(fs::file_size(files().root + "/ORUSPELL.DIC"));
}
BENCHMARK(BM_OpenMainDictionary)->ArgName("look_up")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the first start of a new installation writes: the carried help file,
// documentation, starting script and main dictionary, in a new directory.
void BM_FirstStartWritesTheInstallation(benchmark::State& state) {
  const std::string old_root = files().root;
  size_t bytes = 0;
  for (const installed_file& f : installed_files()) bytes += f.size;
  for (auto _ : state) {
    state.PauseTiming();
    char tmpl[] = "/tmp/oru-bench-install-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    dos_set_root(root);
    state.ResumeTiming();
    if (install_new_installation() != int(installed_files().size())) state.SkipWithError("not every file was written");
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(root, ec);
    state.ResumeTiming();
  }
  dos_set_root(old_root);
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_FirstStartWritesTheInstallation)->Unit(benchmark::kMicrosecond);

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
                              {0x1F, 0x17, 0x0F, 0x1C, 0x0C}, 0) != 0
                 ? 1
                 : 0;
  }
  if (!whole) state.SkipWithError("the check stopped before the end");
  state.counters["words"] = words;
}
BENCHMARK(BM_CheckWindowOverALongLetter)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
