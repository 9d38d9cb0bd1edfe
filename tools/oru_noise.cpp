// oru-noise: receives one file from lrzsz's sz through a relay that damages
// what sz sends (flipped bits, dropped bytes, inserted bytes at seeded
// rates), once with oru-rz and once with rz, for many seeds, and prints for
// each case how many transfers each receiver completed, the median and the
// worst time, and how many files it reported as received but wrote wrong.
//
//   oru-noise [--size BYTES] [--seeds N] [--jobs N] [--case NAME]...
//             [--receiver PROGRAM] [--slow SECONDS]
//
// --receiver runs another program in oru-rz's place; --slow lists every
// seed whose transfer took longer than that.
//
// Both receivers offer 32-bit CRCs and sz takes them, so both check the
// same CRC. oru-rz is the one built beside this program.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer_link.h"

namespace {

namespace fs = std::filesystem;

struct noise_case {
  const char* name;
  line_faults faults;
};
const noise_case CASES[] = {
    {"clean", {0, 0, 0, 1}},
    {"flips_1e-6", {1e-6, 0, 0, 1}},   {"flips_1e-5", {1e-5, 0, 0, 1}},
    {"drops_1e-5", {0, 1e-5, 0, 1}},   {"drops_1e-4", {0, 1e-4, 0, 1}},
    {"inserts_1e-5", {0, 0, 1e-5, 1}}, {"inserts_1e-4", {0, 0, 1e-4, 1}},
};

struct outcome {
  bool completed = false;  // exit 0 and the file as sent
  bool wrong = false;      // exit 0 and a different file
  double seconds = 0;
};

outcome run_one(const std::string& from, const std::string& into, const std::vector<std::string>& sender,
                const std::vector<std::string>& receiver, line_faults f, const std::string& data) {
  fs::remove_all(into);
  fs::create_directory(into);
  peer_exit s, r;
  auto start = std::chrono::steady_clock::now();
  run_program_pair(sender, from, receiver, into, f, s, r, 900000);
  outcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.status == 0) {
    bool same = read_file(into + "/f.bin") == data;
    o.completed = same;
    o.wrong = !same;
  }
  fs::remove_all(into);
  return o;
}

struct tally {
  int completed = 0, wrong = 0;
  std::vector<double> times;
  void add(const outcome& o) {
    completed += o.completed;
    wrong += o.wrong;
    times.push_back(o.seconds);
  }
  double median() {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
  }
  double worst() const { return times.empty() ? 0 : *std::max_element(times.begin(), times.end()); }
};

std::string beside_me(const char* name) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  size_t size = 2u << 20;
  int seeds = 20;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
  std::vector<std::string> only;
  std::string oru_rz = beside_me("oru-rz");
  double slow = 0;  // report each seed whose transfer took longer
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) size = std::stoul(argv[++i]);
    else if (a == "--seeds" && i + 1 < argc) seeds = std::stoi(argv[++i]);
    else if (a == "--jobs" && i + 1 < argc) jobs = std::stoi(argv[++i]);
    else if (a == "--case" && i + 1 < argc) only.push_back(argv[++i]);
    else if (a == "--receiver" && i + 1 < argc) oru_rz = argv[++i];
    else if (a == "--slow" && i + 1 < argc) slow = std::stod(argv[++i]);
    else {
      std::fprintf(stderr, "usage: oru-noise [--size BYTES] [--seeds N] [--jobs N] [--case NAME]... [--receiver PROGRAM] [--slow SECONDS]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/oru-noise-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string from = root + "/from";
  fs::create_directory(from);
  const std::string data = random_bytes(size, 11);
  write_file(from + "/f.bin", data);

  std::printf("%zu bytes, %d seeds per case\n", size, seeds);
  std::printf("%-13s %18s %18s %18s %10s\n", "case", "completed", "median s", "worst s", "wrong");
  std::printf("%-13s %18s %18s %18s %10s\n", "", "oru-rz / rz", "oru-rz / rz", "oru-rz / rz", "oru / rz");
  int shortfalls = 0, ours_wrong = 0;
  for (const noise_case& c : CASES) {
    if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
    tally ours, theirs;
    std::mutex m;
    std::atomic<int> next{0};
    auto work = [&](int worker) {
      const std::string into = root + "/into" + std::to_string(worker);
      for (int seed; (seed = next++) < seeds;) {
        line_faults f = c.faults;
        f.seed = static_cast<uint64_t>(seed) + 1;
        outcome a = run_one(from, into, {"sz", "-q", "f.bin"}, {oru_rz}, f, data);
        outcome b = run_one(from, into, {"sz", "-q", "f.bin"}, {"rz", "-q"}, f, data);
        std::lock_guard<std::mutex> lock(m);
        if (a.wrong) std::printf("  %s seed %llu: oru-rz reported a different file as received\n", c.name,
                                 static_cast<unsigned long long>(f.seed));
        if (slow > 0 && (a.seconds > slow || b.seconds > slow))
          std::printf("  %s seed %llu: oru-rz %.2f s%s, rz %.2f s%s\n", c.name, static_cast<unsigned long long>(f.seed),
                      a.seconds, a.completed ? "" : " (failed)", b.seconds, b.completed ? "" : " (failed)");
        ours.add(a);
        theirs.add(b);
      }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w) workers.emplace_back(work, w);
    for (auto& w : workers) w.join();
    char done[32], med[32], worst[32], wrong[32];
    std::snprintf(done, sizeof done, "%d / %d", ours.completed, theirs.completed);
    std::snprintf(med, sizeof med, "%.2f / %.2f", ours.median(), theirs.median());
    std::snprintf(worst, sizeof worst, "%.2f / %.2f", ours.worst(), theirs.worst());
    std::snprintf(wrong, sizeof wrong, "%d / %d", ours.wrong, theirs.wrong);
    std::printf("%-13s %18s %18s %18s %10s\n", c.name, done, med, worst, wrong);
    std::fflush(stdout);
    if (ours.completed < theirs.completed) ++shortfalls;
    ours_wrong += ours.wrong;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return shortfalls == 0 && ours_wrong == 0 ? 0 : 1;
}
