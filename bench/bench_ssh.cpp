// A 20 MiB ZMODEM download from a board over ssh beside the same download
// over telnet, both from real servers on the loopback (a test sshd and
// telnetd, each running sz on a pty), both through a board call's port and
// ZmodemReceive. Each case reports the transfer's throughput; the last line
// gives the ssh time over the telnet time (the medians).
//
// The ssh case needs root (the test account); without it only telnet runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "comm/ssh_line.h"
#include "comm/vmodem.h"
#include "peer_link.h"
#include "sshd_peer.h"
#include "telnetd_peer.h"
#include "term/zmodem.h"

namespace {

namespace fs = std::filesystem;
// 20 * 1,048,576 = 20,971,520 bytes. The file written, the size check after each download and the
// throughput all use this constant.
constexpr size_t FILE_SIZE = 20u << 20;

// The directory tree both cases share: the file to send under from, the received copy under into,
// and the shell commands the board runs.
struct bench_files {
  std::string root, from, script;
  bench_files() {
    char tmpl[] = "/tmp/oru-bench-ssh-XXXXXX";
    root = mkdtemp(tmpl);
    // mkdtemp makes the directory 0700. The mask turns it into 0755, so that a login under another
    // account can enter it and reach the file.
    fs::permissions(root, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    from = root + "/from";
    fs::create_directory(from);
    fs::permissions(from, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    write_file(from + "/big.bin", random_bytes(FILE_SIZE, 30));
    fs::permissions(from + "/big.bin",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // receive_through_port waits for the word "sending" before it starts the clock, so the echo
    // must come before sz. The && keeps sz from starting if cd fails.
    script = "echo sending\ncd " + from + " && exec sz -q big.bin\n";
  }
  ~bench_files() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Empties the target directory before each download, so the size check can't pass on a file left
  // by an earlier run.
  std::string fresh() {
    std::string d = root + "/into";
    fs::remove_all(d);
    fs::create_directory(d);
    return d;
  }
};

// Built on the first call and removed at program exit, so the random file is written once and both
// cases send the same bytes.
bench_files& files() {
  static bench_files f;
  return f;
}

// Keyed by "ssh" and "telnet". record fills it during the runs and main reads it afterwards, since
// the ratio needs figures from both benchmarks.
std::map<std::string, std::vector<double>> seconds_of;

// Reads until "sending" has come, then receives the file; the seconds
// the transfer took, or -1 when it failed.
double receive_through_port(benchmark::State& state) {
  // BOARD_PORT must already hold an open line. The caller opens it before this call and closes it
  // afterwards.
  serial_line& line = *port_line(BOARD_PORT);
  std::string seen;
  uint8_t buf[256];
  // Searches all the text so far, not just the last read, because the word may arrive split, say
  // "sen" and then "ding".
  while (seen.find("sending") == std::string::npos) {
    int n = line.read(buf, sizeof buf, 10000);
    if (n <= 0) return -1;
    seen.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  std::string into = files().fresh();
  // Starts after the login and the board's greeting, so connection setup stays out of the figure.
  auto t0 = std::chrono::steady_clock::now();
  drop_start_request(line, 100);
  int r = ZmodemReceive(line, nullptr, nullptr, 24, {nullptr, into});
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (r != 0 || fs::file_size(into + "/big.bin") != FILE_SIZE) {
    state.SkipWithError("the download failed");
    return -1;
  }
  return s;
}

// UseManualTime takes the iteration's time from SetIterationTime alone. The same seconds are kept
// for the median.
void record(benchmark::State& state, const char* name, double s) {
  state.SetIterationTime(s);
  seconds_of[name].push_back(s);
}

void BM_DownloadOverSsh(benchmark::State& state) {
  std::string why = sshd_peer::unusable();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  sshd_peer peer(sshd_script(files().script));
  if (!peer.running()) {
    state.SkipWithError(peer.error.c_str());
    return;
  }
  for (auto _ : state) {
    ssh_target t;
    t.host = "127.0.0.1";
    t.port = peer.port;
    t.user = peer.user;
    t.password = peer.password;
    t.known_hosts = files().root + "/known";
    ssh_call call(t);
    // The known_hosts file sits in the new temporary directory, so the server's key can be
    // unknown. It is accepted and the wait resumes; any state but connected then ends the case.
    ssh_state s;
    while ((s = call.wait(60000)) == ssh_state::unknown_key) call.answer_key(true);
    if (s != ssh_state::connected) {
      state.SkipWithError(call.message().c_str());
      return;
    }
    port_open_line(BOARD_PORT, call.take_line(), 65536, 16384);
    double secs = receive_through_port(state);
    // Closed before the result is checked, so a failed transfer doesn't leave the port open.
    port_close(BOARD_PORT);
    if (secs < 0) return;
    record(state, "ssh", secs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_SIZE));
}

void BM_DownloadOverTelnet(benchmark::State& state) {
  if (!telnetd_available()) {
    state.SkipWithError("no telnetd (tools/fetch-telnetd fetches it)");
    return;
  }
  std::string script = files().root + "/telnet-board";
  write_file(script, "#!/bin/sh\n" + files().script);
  // Mode 0755: the script is started as a program through its #! line, so it needs the execute
  // bits.
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  telnetd_peer peer(script);
  for (auto _ : state) {
    network_options net;
    net.telnet = true;
    port_open_line(BOARD_PORT, open_virtual_modem(2400, net), 65536, 16384);
    std::string dial = "ATDT" + peer.address() + "\r";
    port_put_string(BOARD_PORT, dial.c_str(), -1);
    char reply[128];
    bool connected = false;
    // Takes up to ten lines, as others may precede the result. rfind at position 0 is a prefix
    // test: "CONNECT 2400" passes, an echoed "ATDT..." doesn't.
    for (int i = 0; i < 10 && !connected; ++i)
      if (modem_read_line(BOARD_PORT, 182, reply, sizeof reply) > 0)
        connected = std::string(reply).rfind("CONNECT", 0) == 0;
    if (!connected) {
      port_close(BOARD_PORT);
      state.SkipWithError("the telnet call did not connect");
      return;
    }
    double secs = receive_through_port(state);
    port_close(BOARD_PORT);
    if (secs < 0) return;
    record(state, "telnet", secs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_SIZE));
}

// Each repetition calls the function afresh for one download, so a full run starts five servers
// and records five times.
BENCHMARK(BM_DownloadOverTelnet)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadOverSsh)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Sorts its own copy. 3, 1, 2 gives 2; an even count gives the upper of the middle two; an empty
// list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A skipped case has no entry, so [] creates an empty list and its median is 0. The ratio is
  // then not printed, which also avoids dividing by zero.
  double ssh = median(seconds_of["ssh"]), telnet = median(seconds_of["telnet"]);
  if (ssh > 0 && telnet > 0)
    std::printf("ssh / telnet (median transfer times %.3f s / %.3f s): %.2f\n", ssh, telnet, ssh / telnet);
  return 0;
}
