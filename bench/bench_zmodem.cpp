// ZmodemReceive beside lrzsz's rz, both receiving the same 20 MB file from
// sz over a pair of pipes in the same run. Each reports its throughput and
// the CPU time the receiver spent per megabyte (user + system).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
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

void report(benchmark::State& state, const char* who, double wall, double cpu, double sender_cpu,
            int runs) {
  double mb = FILE_SIZE / 1048576.0 * runs;
  state.counters["MB_per_s"] = mb / wall;
  state.counters["cpu_ms_per_MB"] = cpu * 1000 / mb;
  state.counters["sz_cpu_ms_per_MB"] = sender_cpu * 1000 / mb;
  std::printf("  %-14s %6.1f MB/s  receiver CPU %6.3f s for %d x 20 MB (%.2f ms per MB), sz CPU %.2f ms per MB\n",
              who, mb / wall, cpu, runs, cpu * 1000 / mb, sender_cpu * 1000 / mb);
}

void BM_SzToZmodemReceive(benchmark::State& state) {
  bench_dirs& d = dirs();
  double wall = 0, cpu = 0, sender_cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    std::string into = d.fresh("ours");
    auto start = std::chrono::steady_clock::now();
    auto link = pipe_peer({"sz", "-q", "big.bin"}, d.from);
    // As the transfer window does: the sender's start request is dropped,
    // our ZRINIT answers it.
    uint8_t buf[256];
    if (link->line->read(buf, sizeof buf, 10000) > 0)
      while (link->line->read(buf, sizeof buf, 5) > 0) {
      }
    double c0 = thread_cpu_seconds();
    int result = ZmodemReceive(*link->line, nullptr, nullptr, 24, {nullptr, into});
    cpu += thread_cpu_seconds() - c0;
    sender_cpu += link->finish().cpu_seconds;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 0 || fs::file_size(into + "/big.bin") != FILE_SIZE) state.SkipWithError("transfer failed");
    ++runs;
  }
  report(state, "ZmodemReceive", wall, cpu, sender_cpu, runs);
}

void BM_SzToRz(benchmark::State& state) {
  bench_dirs& d = dirs();
  double wall = 0, cpu = 0, sender_cpu = 0;
  int runs = 0;
  signal(SIGPIPE, SIG_IGN);
  for (auto _ : state) {
    std::string into = d.fresh("rz");
    auto start = std::chrono::steady_clock::now();
    int s_out[2], back[2];
    if (pipe2(s_out, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0) state.SkipWithError("pipes");
    pid_t s = spawn_peer({"sz", "-q", "big.bin"}, d.from, back[0], s_out[1]);
    pid_t r = spawn_peer({"rz", "-q"}, into, s_out[0], back[1]);
    for (int fd : {s_out[0], s_out[1], back[0], back[1]}) close(fd);
    peer_exit re = wait_peer(r);
    sender_cpu += wait_peer(s).cpu_seconds;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += re.cpu_seconds;
    if (re.status != 0 || fs::file_size(into + "/big.bin") != FILE_SIZE) state.SkipWithError("transfer failed");
    ++runs;
  }
  report(state, "rz", wall, cpu, sender_cpu, runs);
}

BENCHMARK(BM_SzToZmodemReceive)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SzToRz)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
