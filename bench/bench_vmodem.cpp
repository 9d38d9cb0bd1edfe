// The virtual modem online: how fast bytes cross it each way, and how fast
// command mode answers. A 2400 bit/s line carries 240 bytes a second; the
// modem must never be what holds a transfer back.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/vmodem.h"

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
    // With a wait of 0 the loop takes what is ready and stops, so answers do not pile up from
    // round to round.
    while (modem->read(buf, sizeof buf, 0) > 0) {
    }
  }
}
BENCHMARK(BM_command_line);

}  // namespace

BENCHMARK_MAIN();
