// ZmodemReceive beside lrzsz's rz, each receiving a 20 MB file from sz in
// the same run. Each case reports the throughput, the CPU time the receiver
// spent per megabyte (user + system) and, where sz runs, the sender's.
//
// Both receivers offer 32-bit CRCs, and sz takes them (its 16-bit path
// writes byte by byte through putc). Over a pipe sz is the slower end, so
// the live figures mostly measure sz. Two more cases:
//   - "rz asking 16": rz's ZRINIT rewritten on its way back to sz to ask for
//     16-bit CRCs;
//   - "replay": sz's output of one session recorded once (32-bit CRCs, and
//     16-bit with sz -o) and played from memory into each receiver, so the
//     receiver alone sets the pace.
// And the programs users run, each between two named pipes: oru-rz and rz
// against sz -q (32-bit CRCs), both against sz -o -q (16-bit CRCs forced by
// the sender), and the senders oru-sz and sz against rz (32-bit CRCs); the
// last column is then the sender's CPU.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "peer_link.h"
#include "term/zmodem.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t FILE_SIZE = 20u << 20;

struct bench_dirs {
  std::string root, from;
  bench_dirs() {
    char tmpl[] = "/tmp/oru-bench-XXXXXX";
    root = mkdtemp(tmpl);
    from = root + "/from";
    fs::create_directory(from);
    write_file(from + "/big.bin", random_bytes(FILE_SIZE, 3));
    // For the replay: random bytes without the four subpacket end letters.
    // Real data shows the signature of two subpackets run together about
    // once in 4000 subpackets, and ZmodemReceive then asks again, which a
    // recording cannot answer.
    std::string data = random_bytes(FILE_SIZE, 4);
    for (char& c : data)
      if (c >= 'h' && c <= 'k') c = static_cast<char>(c + 4);
    write_file(from + "/replay.bin", data);
  }
  ~bench_dirs() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string fresh(const char* name) {
    std::string d = root + "/" + name;
    fs::remove_all(d);
    fs::create_directory(d);
    return d;
  }
};
bench_dirs& dirs() {
  static bench_dirs d;
  return d;
}

double thread_cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct totals {
  double wall = 0, cpu = 0, sender_cpu = 0;
};

bool received_whole(const std::string& dir, const char* name = "big.bin") {
  std::error_code ec;
  return fs::file_size(dir + "/" + name, ec) == FILE_SIZE;
}

// One live run of sz -> ZmodemReceive; sz's output is recorded when asked.
bool sz_to_zmodem_receive(totals& t, std::string* record, const char* name = "big.bin", bool crc16 = false) {
  bench_dirs& d = dirs();
  std::string into = d.fresh("ours");
  auto start = std::chrono::steady_clock::now();
  int s_out[2], back[2], ours_in[2];
  if (pipe2(s_out, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0) return false;
  std::vector<std::string> argv = {"sz", "-q"};
  if (crc16) argv.push_back("-o");
  argv.push_back(name);
  pid_t s = spawn_peer(argv, d.from, back[0], s_out[1]);
  close(back[0]);
  close(s_out[1]);
  int in_fd = s_out[0];
  std::thread tee;
  if (record) {
    if (pipe2(ours_in, O_CLOEXEC) != 0) return false;
    tee = std::thread([from = s_out[0], to = ours_in[1], record] {
      relay_bytes(from, to, {}, record);
      close(from);
    });
    in_fd = ours_in[0];
  }
  auto line = line_from_fds(in_fd, back[1], true);
  drop_start_request(*line, 5);
  double c0 = thread_cpu_seconds();
  int result = ZmodemReceive(*line, nullptr, nullptr, 24, {nullptr, into});
  t.cpu += thread_cpu_seconds() - c0;
  line.reset();
  t.sender_cpu += wait_peer(s).cpu_seconds;
  if (tee.joinable()) tee.join();
  t.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result == 0 && received_whole(into, name);
}

// One live run of sz -> rz, rz's ZRINIT rewritten when asking_16.
bool sz_to_rz(totals& t, bool asking_16) {
  std::string into = dirs().fresh("rz");
  auto start = std::chrono::steady_clock::now();
  int s_out[2], back[2], relayed[2];
  if (pipe2(s_out, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0 || pipe2(relayed, O_CLOEXEC) != 0) return false;
  pid_t s = spawn_peer({"sz", "-q", "big.bin"}, dirs().from, asking_16 ? relayed[0] : back[0], s_out[1]);
  pid_t r = spawn_peer({"rz", "-q"}, into, s_out[0], back[1]);
  std::thread relay;
  if (asking_16) {
    relay = std::thread([in = back[0], out = relayed[1]] {
      relay_rewriting_zrinit(in, out, 0x07000000);  // capabilities 7: no 32-bit CRC
      close(in);
    });
  } else {
    close(back[0]);
    close(relayed[1]);
  }
  for (int fd : {s_out[0], s_out[1], back[1], relayed[0]}) close(fd);
  peer_exit re = wait_peer(r);
  t.sender_cpu += wait_peer(s).cpu_seconds;
  if (relay.joinable()) relay.join();
  t.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu += re.cpu_seconds;
  return re.status == 0 && received_whole(into);
}

// sz's side of one session with ZmodemReceive (32-bit CRCs, or 16-bit with
// sz -o), made once. Only a session without a second ZDATA (nothing asked
// again) plays the same into rz.
std::string record_session(bool crc16) {
  const std::string zdata = crc16 ? "*\x18"
                                    "A\x0a"
                                  : "*\x18"
                                    "C\x0a";
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string s;
    totals t;
    if (sz_to_zmodem_receive(t, &s, "replay.bin", crc16) && s.find(zdata) == s.rfind(zdata)) return s;
  }
  return std::string();
}
const std::string& recorded_session(bool crc16) {
  static const std::string session32 = record_session(false);
  static const std::string session16 = record_session(true);
  return crc16 ? session16 : session32;
}

// Plays the recording into write_fd from memory, the sender's closing "OO"
// held back until the receiver's ZFIN has come on read_fd (as sz does), and
// reads the receiver's answers until it closes.
std::thread play(const std::string& session, int write_fd, int read_fd) {
  return std::thread([&session, write_fd, read_fd] {
    const size_t body = session.size() - 2;  // without "OO"
    for (size_t done = 0; done < body;) {
      ssize_t w = write(write_fd, session.data() + done, body - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    std::string answers;
    char buf[4096];
    bool closing_sent = false;
    for (;;) {
      if (!closing_sent && answers.find("**\x18"
                                        "B08") != std::string::npos) {
        closing_sent = write(write_fd, "OO", 2) == 2;
        close(write_fd);
      }
      ssize_t n = read(read_fd, buf, sizeof buf);
      if (n <= 0) break;
      answers.append(buf, static_cast<size_t>(n));
    }
    if (!closing_sent) close(write_fd);
    close(read_fd);
  });
}

// The recorded session played into ZmodemReceive, or into rz.
bool replay(totals& t, bool into_rz, bool crc16) {
  const std::string& session = recorded_session(crc16);
  std::string into = dirs().fresh(into_rz ? "rz" : "ours");
  int feed[2], back[2];
  if (session.empty() || pipe2(feed, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0) return false;
  auto start = std::chrono::steady_clock::now();
  bool ok;
  if (into_rz) {
    pid_t r = spawn_peer({"rz", "-q"}, into, feed[0], back[1]);
    close(feed[0]);
    close(back[1]);
    std::thread player = play(session, feed[1], back[0]);
    peer_exit re = wait_peer(r);
    player.join();
    t.cpu += re.cpu_seconds;
    ok = re.status == 0;
  } else {
    std::thread player = play(session, feed[1], back[0]);
    auto line = line_from_fds(feed[0], back[1], true);
    double c0 = thread_cpu_seconds();
    ok = ZmodemReceive(*line, nullptr, nullptr, 24, {nullptr, into}) == 0;
    t.cpu += thread_cpu_seconds() - c0;
    line.reset();
    player.join();
  }
  t.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok && received_whole(into, "replay.bin");
}

// oru-rz or oru-sz as built beside this program (tools/ of the same build).
std::string oru_program(const char* name) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "tools" / name).string();
}
std::string oru_rz_program() { return oru_program("oru-rz"); }

// A named pipe opened at both ends without blocking on the other side.
bool open_fifo(const std::string& path, int& read_fd, int& write_fd) {
  if (mkfifo(path.c_str(), 0600) != 0) return false;
  read_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  write_fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (read_fd < 0 || write_fd < 0) return false;
  fcntl(read_fd, F_SETFL, 0);
  return true;
}

// One run of a receiving program against sz between two named pipes.
bool program_pair(totals& t, const std::vector<std::string>& sender, const std::vector<std::string>& receiver,
                  const char* into_name) {
  bench_dirs& d = dirs();
  std::string into = d.fresh(into_name);
  std::string pipes = d.fresh("fifos");
  int to_r[2], to_s[2];
  if (!open_fifo(pipes + "/to_receiver", to_r[0], to_r[1]) || !open_fifo(pipes + "/to_sender", to_s[0], to_s[1]))
    return false;
  auto start = std::chrono::steady_clock::now();
  pid_t r = spawn_peer(receiver, into, to_r[0], to_s[1]);
  pid_t s = spawn_peer(sender, d.from, to_s[0], to_r[1]);
  for (int fd : {to_r[0], to_r[1], to_s[0], to_s[1]}) close(fd);
  peer_exit re = wait_peer(r);
  t.sender_cpu += wait_peer(s).cpu_seconds;
  t.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu += re.cpu_seconds;
  return re.status == 0 && received_whole(into);
}

struct bench_case {
  const char* name;
  const char* counter;
  bool (*run)(totals&);
};
const bench_case CASES[] = {
    {"sz -> ZmodemReceive", "ours_MBps", [](totals& t) { return sz_to_zmodem_receive(t, nullptr); }},
    {"sz -> rz (own ZRINIT, 32-bit)", "rz_MBps", [](totals& t) { return sz_to_rz(t, false); }},
    {"sz -> rz asking 16-bit CRC", "rz16_MBps", [](totals& t) { return sz_to_rz(t, true); }},
    {"replay -> ZmodemReceive", "replay_ours_MBps", [](totals& t) { return replay(t, false, false); }},
    {"replay -> rz", "replay_rz_MBps", [](totals& t) { return replay(t, true, false); }},
    {"replay 16-bit -> ZmodemReceive", "replay16_ours_MBps", [](totals& t) { return replay(t, false, true); }},
    {"replay 16-bit -> rz", "replay16_rz_MBps", [](totals& t) { return replay(t, true, true); }},
    {"oru-sz | rz (named pipes)", "oru_sz_MBps",
     [](totals& t) {
       return program_pair(t, {oru_program("oru-sz"), "big.bin"}, {"rz", "-q"}, "oru-sz");
     }},
    {"sz | oru-rz (named pipes)", "oru_rz_MBps",
     [](totals& t) {
       return program_pair(t, {"sz", "-q", "big.bin"}, {oru_rz_program()}, "oru-rz");
     }},
    {"sz | rz (named pipes)", "rz_pipes_MBps",
     [](totals& t) {
       return program_pair(t, {"sz", "-q", "big.bin"}, {"rz", "-q"}, "rz");
     }},
    {"sz -o | oru-rz (named pipes)", "oru_rz_o_MBps",
     [](totals& t) {
       return program_pair(t, {"sz", "-o", "-q", "big.bin"}, {oru_rz_program()}, "oru-rz-o");
     }},
    {"sz -o | rz (named pipes)", "rz_o_MBps",
     [](totals& t) {
       return program_pair(t, {"sz", "-o", "-q", "big.bin"}, {"rz", "-q"}, "rz-o");
     }},
};
constexpr int CASE_COUNT = sizeof CASES / sizeof CASES[0];

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Rounds of the cases whose names hold `only` (every case when it is
// empty), the order turned each round so that none always runs first; the
// figures are medians over the rounds.
void run_rounds(benchmark::State& state, const char* only) {
  signal(SIGPIPE, SIG_IGN);
  const int rounds = static_cast<int>(state.range(0));
  std::vector<int> picked;
  for (int i = 0; i < CASE_COUNT; ++i)
    if (std::strstr(CASES[i].name, only)) picked.push_back(i);
  const int count = static_cast<int>(picked.size());
  std::vector<double> rate[CASE_COUNT], cpu[CASE_COUNT], sender[CASE_COUNT];
  const double mb = FILE_SIZE / 1048576.0;
  for (auto _ : state) {
    recorded_session(false);
    recorded_session(true);
    for (int round = 0; round < rounds; ++round)
      for (int k = 0; k < count; ++k) {
        int i = picked[(k + round) % count];
        totals t;
        if (!CASES[i].run(t)) {
          static std::string failed;
          failed = std::string(CASES[i].name) + ": transfer failed";
          state.SkipWithError(failed.c_str());
          return;
        }
        rate[i].push_back(mb / t.wall);
        cpu[i].push_back(t.cpu * 1000 / mb);
        sender[i].push_back(t.sender_cpu * 1000 / mb);
      }
  }
  std::printf("  medians of %d rounds, 20 MB each; CPU in ms per MB\n", rounds);
  std::printf("  %-30s %10s %10s %10s %10s\n", "", "MB/s", "min-max", "receiver", "sender");
  for (int i : picked) {
    auto [lo, hi] = std::minmax_element(rate[i].begin(), rate[i].end());
    char range[32], sz_text[16] = "-";
    std::snprintf(range, sizeof range, "%.0f-%.0f", *lo, *hi);
    if (median(sender[i]) > 0) std::snprintf(sz_text, sizeof sz_text, "%.2f", median(sender[i]));
    std::printf("  %-30s %10.1f %10s %10.2f %10s\n", CASES[i].name, median(rate[i]), range, median(cpu[i]), sz_text);
    state.counters[CASES[i].counter] = median(rate[i]);
  }
}

void BM_Receivers(benchmark::State& state) { run_rounds(state, ""); }
// Parts of the whole for profiling and quick figures (each also runs after
// the whole): the receivers alone, fed from memory, --benchmark_filter=Replay.
void BM_Replay(benchmark::State& state) { run_rounds(state, "replay"); }
// The programs between named pipes alone: --benchmark_filter=Pipes.
void BM_Pipes(benchmark::State& state) { run_rounds(state, "named pipes"); }

BENCHMARK(BM_Receivers)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipes)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
