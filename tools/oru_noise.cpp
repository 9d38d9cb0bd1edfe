// oru-noise: sends one file through a relay that damages what the sender
// sends (flipped bits, dropped bytes, inserted bytes at seeded rates), for
// many seeds, once with ORU's program and once with lrzsz's in its place,
// and prints for each case how many transfers each pair completed, the
// median and the worst time, and how many files the receiver reported as
// received but wrote wrong.
//
//   oru-noise [--send] [--size BYTES] [--seeds N] [--jobs N] [--case NAME]...
//             [--receiver PROGRAM] [--slow SECONDS]
//
// Without --send: sz -> oru-rz against sz -> rz. With --send: oru-sz -> rz
// against sz -> rz. --receiver runs another program in oru-rz's place;
// --slow lists every seed whose transfer took longer than that.
//
// Both receivers offer 32-bit CRCs and both senders take them, so every
// pair checks the same CRC. oru-rz and oru-sz are those built beside this
// program.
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
    {"clean", {0, 0, 0, 1}},           {"flips_1e-6", {1e-6, 0, 0, 1}},   {"flips_1e-5", {1e-5, 0, 0, 1}},
    {"flips_1e-4", {1e-4, 0, 0, 1}},   {"drops_1e-5", {0, 1e-5, 0, 1}},   {"drops_1e-4", {0, 1e-4, 0, 1}},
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
  const std::string oru_sz = beside_me("oru-sz");
  bool send = false;
  double slow = 0;  // report each seed whose transfer took longer
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--send") send = true;
    else if (a == "--size" && i + 1 < argc) size = std::stoul(argv[++i]);
    else if (a == "--seeds" && i + 1 < argc) seeds = std::stoi(argv[++i]);
    else if (a == "--jobs" && i + 1 < argc) jobs = std::stoi(argv[++i]);
    else if (a == "--case" && i + 1 < argc) only.push_back(argv[++i]);
    else if (a == "--receiver" && i + 1 < argc) oru_rz = argv[++i];
    else if (a == "--slow" && i + 1 < argc) slow = std::stod(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: oru-noise [--send] [--size BYTES] [--seeds N] [--jobs N] [--case NAME]... [--receiver "
                   "PROGRAM] [--slow SECONDS]\n");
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

  const char* ours_name = send ? "oru-sz" : "oru-rz";
  const char* theirs_name = send ? "sz" : "rz";
  std::printf("%zu bytes, %d seeds per case, %s -> %s against sz -> rz\n", size, seeds, send ? "oru-sz" : "sz",
              send ? "rz" : "oru-rz");
  std::printf("%-13s %18s %18s %18s %10s\n", "case", "completed", "median s", "worst s", "wrong");
  char pair[32];
  std::snprintf(pair, sizeof pair, "%s / %s", ours_name, theirs_name);
  std::printf("%-13s %18s %18s %18s %10s\n", "", pair, pair, pair, "ours / lrzsz");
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
        outcome a = send ? run_one(from, into, {oru_sz, "f.bin"}, {"rz", "-q"}, f, data)
                         : run_one(from, into, {"sz", "-q", "f.bin"}, {oru_rz}, f, data);
        outcome b = run_one(from, into, {"sz", "-q", "f.bin"}, {"rz", "-q"}, f, data);
        std::lock_guard<std::mutex> lock(m);
        if (a.wrong)
          std::printf("  %s seed %llu: a different file reported as received\n", c.name,
                      static_cast<unsigned long long>(f.seed));
        if (slow > 0 && (a.seconds > slow || b.seconds > slow))
          std::printf("  %s seed %llu: %s %.2f s%s, %s %.2f s%s\n", c.name, static_cast<unsigned long long>(f.seed),
                      ours_name, a.seconds, a.completed ? "" : " (failed)", theirs_name, b.seconds,
                      b.completed ? "" : " (failed)");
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
