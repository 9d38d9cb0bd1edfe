// The virtual modem online: how fast bytes cross it each way, and how fast
// command mode answers. A 2400 bit/s line carries 240 bytes a second; the
// modem must never be what holds a transfer back.
//
// Board calls go over TCP, raw or telnet: the far end's stream at full
// speed to the caller (telnet: decoded, 0xFF undoubled), and a ZMODEM
// download from sz through a board call's port, the far end coding sz's
// bytes for telnet or passing them raw. Telnet should cost under a tenth.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "comm/serial_port.h"
#include "comm/telnet_codec.h"
#include "comm/vmodem.h"
#include "loopback.h"
#include "peer_link.h"
#include "term/zmodem.h"

namespace {

// The registered handler answers the modem's dial with one end of a socket pair and keeps the
// other in far, so a benchmark can play the remote side directly. The constructor blocks until the
// call is up.
struct online_modem {
  std::unique_ptr<serial_line> modem;
  int far = -1;
  online_modem() {
    vmodem_register_number("555-0000", [this] {
      int sv[2];
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
      far = sv[1];
      return dial_result{DIAL_CONNECTED, sv[0]};
    });
    modem = open_virtual_modem();
    const std::string dial = "ATE0\rATDT5550000\r";
    modem->write(reinterpret_cast<const uint8_t*>(dial.data()), static_cast<int>(dial.size()));
    std::string got;
    uint8_t buf[256];
    // The replies to ATE0 and to the dial arrive in pieces of any size, so they are gathered until
    // CONNECT shows up whole.
    while (got.find("CONNECT") == std::string::npos) {
      int n = modem->read(buf, sizeof buf, 1000);
      if (n < 0) break;
      got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    // The handler holds this, so the number goes away as soon as the call is up.
    vmodem_unregister_number("555-0000");
  }
  ~online_modem() {
    // The modem goes before far is closed, so it never sees the far end hang up.
    modem.reset();
    if (far >= 0) close(far);
  }
};

void BM_online_from_far_end(benchmark::State& state) {
  online_modem m;
  std::vector<uint8_t> block(static_cast<size_t>(state.range(0)), 'x');
  std::vector<uint8_t> buf(block.size());
  for (auto _ : state) {
    if (::write(m.far, block.data(), block.size()) < 0) break;
    size_t got = 0;
    while (got < block.size()) {
      // Asking only for what is still missing keeps a round from reading past its own block; a
      // short read just loops.
      int n = m.modem->read(buf.data(), static_cast<int>(buf.size() - got), 1000);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_online_from_far_end)->Arg(1)->Arg(1024);

void BM_online_to_far_end(benchmark::State& state) {
  online_modem m;
  std::vector<uint8_t> block(static_cast<size_t>(state.range(0)), 'y');
  std::vector<char> buf(block.size());
  for (auto _ : state) {
    m.modem->write(block.data(), static_cast<int>(block.size()));
    size_t got = 0;
    while (got < block.size()) {
      ssize_t n = ::read(m.far, buf.data(), buf.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_online_to_far_end)->Arg(1)->Arg(1024);

void BM_command_line(benchmark::State& state) {
  auto modem = open_virtual_modem();
  const std::string line = "ATE1Q0V1X4&C1&D2I0\r";
  uint8_t buf[256];
  for (auto _ : state) {
    modem->write(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()));
    while (modem->read(buf, sizeof buf, 0) > 0) {}
  }
}
BENCHMARK(BM_command_line);

// ---- board calls over TCP ----

bool send_whole(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads through `line` until `tail` has come (or a minute has passed).
bool wait_for(serial_line& line, const std::string& tail) {
  std::string got;
  uint8_t buf[512];
  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (got.size() < tail.size() || got.compare(got.size() - tail.size(), tail.size(), tail) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    int n = line.read(buf, sizeof buf, 1000);
    if (n == LINE_GONE) return false;
    if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return true;
}

// The modem dials a loopback listener; `far` is the accepted end. A telnet
// far end agrees to binary both ways, as boards do for transfers.
struct tcp_call {
  std::unique_ptr<serial_line> modem;
  int far = -1;
  bool ok = false;
  tcp_call(bool telnet, serial_line** through = nullptr) {
    int port = 0;
    int l = listen_loopback(port);
    network_options net;
    net.telnet = telnet;
    std::unique_ptr<serial_line> m = open_virtual_modem(2400, net);
    serial_line* line = m.get();
    if (through) {
      // Over a board call's port, as ORU reads it.
      port_open_line(BOARD_PORT, std::move(m), 65536, 16384);
      line = port_line(BOARD_PORT);
      *through = line;
    } else {
      modem = std::move(m);
    }
    const std::string dial = "ATE0\rATDT127.0.0.1:" + std::to_string(port) + "\r";
    line->write(reinterpret_cast<const uint8_t*>(dial.data()), static_cast<int>(dial.size()));
    far = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
    int one = 1;
    setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ok = wait_for(*line, "CONNECT 2400\r\n");
    const std::string binary_both_ways("\xff\xfb\x00\xff\xfd\x00", 6);
    if (ok && telnet) ok = send_whole(far, binary_both_ways + "ready") && wait_for(*line, "ready");
  }
  ~tcp_call() {
    if (!modem) port_close(BOARD_PORT);
    modem.reset();
    if (far >= 0) close(far);
  }
};

// The CPUs this process may use, in order.
std::vector<int> usable_cpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Keeps the calling thread on one CPU while it lives, then lets it go
// where it went before. A board is another machine: the far end and the
// caller each get a CPU of their own, so the figures do not depend on
// where the scheduler happens to put the two threads.
struct pinned {
  cpu_set_t before;
  bool held = false;
  explicit pinned(int cpu) {
    if (cpu < 0 || pthread_getaffinity_np(pthread_self(), sizeof before, &before) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    held = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~pinned() {
    if (held) pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  }
};

// The far end's stream at full speed: random data (0xFF doubled for
// telnet), read by the caller in blocks of range(1) bytes.
void far_end_stream(benchmark::State& state, bool through_port) {
  const bool telnet = state.range(0) != 0;
  serial_line* port = nullptr;
  tcp_call call(telnet, through_port ? &port : nullptr);
  if (!call.ok) {
    state.SkipWithError("the call did not come up");
    return;
  }
  serial_line& line = through_port ? *port : *call.modem;
  std::string data = random_bytes(1 << 20, 5), wire;
  for (char c : data) {
    wire += c;
    if (telnet && c == '\xff') wire += c;
  }
  std::vector<int> cpus = usable_cpus();
  const bool apart = cpus.size() >= 2;
  pinned here(apart ? cpus[1] : -1);
  std::atomic<bool> stop{false};
  std::thread far([&] {
    pinned there(apart ? cpus[0] : -1);
    while (!stop && send_whole(call.far, wire)) {}
  });
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(1)));
  size_t total = 0;
  for (auto _ : state) {
    size_t got = 0;
    while (got < data.size()) {
      int n = line.read(buf.data(), static_cast<int>(buf.size()), 1000);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    total += got;
  }
  stop = true;
  shutdown(call.far, SHUT_RDWR);
  far.join();
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.SetLabel(telnet ? "telnet" : "raw TCP");
}
void BM_tcp_from_far_end(benchmark::State& state) { far_end_stream(state, false); }
BENCHMARK(BM_tcp_from_far_end)->ArgsProduct({{0, 1}, {512, 16384, 65536}})->UseRealTime();

// The same stream as ORU's board terminal takes it: the port's pump reads
// the modem into the receive buffer, and the caller reads that.
void BM_tcp_through_board_port(benchmark::State& state) { far_end_stream(state, true); }
BENCHMARK(BM_tcp_through_board_port)->ArgsProduct({{0, 1}, {16384}})->UseRealTime();

// The decoder alone on reads of range(1) bytes of random data as a far end
// codes it (0xFF doubled; CR NUL too outside binary mode): what the telnet
// case above spends on decoding.
void BM_telnet_decode(benchmark::State& state) {
  const bool binary = state.range(0) != 0, dense = state.range(0) == 2;
  const size_t read_size = static_cast<size_t>(state.range(1));
  std::string data = random_bytes(1 << 20, 5), wire;
  if (dense)  // 0xFF every seventh byte, as in the ZMODEM case's file
    for (size_t i = 0; i < data.size(); i += 7) data[i] = '\xff';
  for (char c : data) {
    wire += c;
    if (c == '\xff') wire += c;
    if (!binary && c == '\r') wire += '\0';
  }
  telnet_codec codec{telnet_settings{}};
  std::string replies, ignored;
  codec.start(replies);
  if (binary) codec.receive(reinterpret_cast<const uint8_t*>("\xff\xfb\x00"), 3, ignored, replies);
  std::vector<uint8_t> buf(read_size);
  size_t at = 0;
  for (auto _ : state) {
    size_t n = std::min(read_size, wire.size() - at);
    benchmark::DoNotOptimize(codec.receive(reinterpret_cast<const uint8_t*>(wire.data() + at), n, buf.data(), replies));
    replies.clear();
    at = at + n == wire.size() ? 0 : at + n;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read_size));
  state.SetLabel(dense ? "binary, dense 0xFF" : binary ? "binary" : "text");
}
BENCHMARK(BM_telnet_decode)->ArgsProduct({{0, 1, 2}, {512, 16384}});

constexpr size_t ZMODEM_FILE = 8u << 20;

std::string zmodem_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/oru-bench-XXXXXX";
    std::string d = mkdtemp(tmpl);
    std::filesystem::create_directory(d + "/from");
    std::string data = random_bytes(ZMODEM_FILE, 11);
    for (size_t i = 0; i < data.size(); i += 7) data[i] = '\xff';  // many bytes telnet must double
    write_file(d + "/from/board.bin", data);
    return d;
  }();
  return dir;
}

// Carries bytes between the far end's socket and sz's pipes; a telnet far
// end codes them as a telnet server does.
void board_relay(int sock, int to_sz, int from_sz, bool telnet) {
  telnet_settings ts;
  ts.server = true;
  telnet_codec codec(ts);
  std::string wire, data;
  if (telnet) {
    codec.start(wire);
    send_whole(sock, wire);
  }
  std::vector<uint8_t> buf(65536);
  bool sz_open = true;
  while (sz_open) {
    pollfd p[2] = {{sock, POLLIN, 0}, {from_sz, POLLIN, 0}};
    if (poll(p, 2, 5000) <= 0) break;
    if (p[0].revents) {
      ssize_t n = read(sock, buf.data(), buf.size());
      if (n <= 0) break;
      data.clear();
      wire.clear();
      if (telnet) codec.receive(buf.data(), static_cast<size_t>(n), data, wire);
      else data.assign(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
      if (!send_whole(sock, wire) || write(to_sz, data.data(), data.size()) < 0) break;
    }
    if (p[1].revents) {
      ssize_t n = read(from_sz, buf.data(), buf.size());
      if (n <= 0) {
        sz_open = false;
        break;
      }
      wire.clear();
      if (telnet) codec.send(buf.data(), static_cast<size_t>(n), wire);
      else wire.assign(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
      if (!send_whole(sock, wire)) break;
    }
  }
  close(to_sz);
  close(from_sz);
}

// sz on the far end sends 8 MiB through the relay; ZmodemReceive takes it
// from a board call's port.
void BM_zmodem_over_tcp(benchmark::State& state) {
  const bool telnet = state.range(0) != 0;
  std::string dir = zmodem_dir();
  signal(SIGPIPE, SIG_IGN);
  for (auto _ : state) {
    std::string into = dir + "/into";
    std::filesystem::remove_all(into);
    std::filesystem::create_directory(into);
    serial_line* line = nullptr;
    tcp_call call(telnet, &line);
    int to_sz[2], from_sz[2];
    if (!call.ok || pipe2(to_sz, O_CLOEXEC) != 0 || pipe2(from_sz, O_CLOEXEC) != 0) {
      state.SkipWithError("the call did not come up");
      return;
    }
    pid_t sz = spawn_peer({"sz", "-q", "board.bin"}, dir + "/from", to_sz[0], from_sz[1]);
    close(to_sz[0]);
    close(from_sz[1]);
    std::thread relay(board_relay, call.far, to_sz[1], from_sz[0], telnet);
    drop_start_request(*line, 5);
    int result = ZmodemReceive(*line, nullptr, nullptr, 24, {nullptr, into});
    wait_peer(sz);
    shutdown(call.far, SHUT_RDWR);
    relay.join();
    std::error_code ec;
    if (result != 0 || std::filesystem::file_size(into + "/board.bin", ec) != ZMODEM_FILE) {
      state.SkipWithError("the download failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ZMODEM_FILE));
  state.SetLabel(telnet ? "telnet" : "raw TCP");
}
BENCHMARK(BM_zmodem_over_tcp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
