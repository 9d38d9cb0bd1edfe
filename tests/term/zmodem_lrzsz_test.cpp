// ZmodemReceive against the real sender, lrzsz's sz, over pipes and a pty
// pair, and through a relay that damages what sz sends.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "peer_link.h"
#include "term/zmodem.h"
#include "test_dir.h"
#include "param_name.h"

namespace {

namespace fs = std::filesystem;

struct received {
  int result = -1;
  peer_exit peer;
};

// sz sends `names` from directory `from`; ZmodemReceive writes into `into`.
received receive_from_sz(const std::vector<std::string>& names, const std::string& from, const std::string& into,
                         bool pty, line_faults faults = {}, bool crc16 = false) {
  std::vector<std::string> argv = {"sz", "-q"};
  if (crc16) argv.push_back("-o");
  argv.insert(argv.end(), names.begin(), names.end());
  auto link = pty ? pty_peer(argv, from) : pipe_peer(argv, from, faults);
  received r;
  if (!link) return r;
  drop_start_request(*link->line, 100);
  r.result = ZmodemReceive(*link->line, nullptr, nullptr, 24, {nullptr, into});
  r.peer = link->finish();
  return r;
}

size_t count_files(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
}

struct sz_case {
  const char* what;
  std::vector<size_t> sizes;  // one file of each size, in this order
};

class ZmodemFromSz : public testing::TestWithParam<std::tuple<sz_case, bool>> {};

TEST_P(ZmodemFromSz, ReceivesEveryFileWhole) {
  const auto& [c, pty] = GetParam();
  scratch_dir dir;
  std::string from = dir.path + "/from", into = dir.path + "/into";
  fs::create_directory(from);
  fs::create_directory(into);
  std::vector<std::string> names;
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    names.push_back("file" + std::to_string(i) + ".bin");
    write_file(from + "/" + names.back(), random_bytes(c.sizes[i], 100 + i));
  }
  received r = receive_from_sz(names, from, into, pty);
  EXPECT_EQ(r.result, 0) << c.what;
  EXPECT_EQ(r.peer.status, 0) << c.what;
  for (const auto& n : names) EXPECT_EQ(read_file(into + "/" + n), read_file(from + "/" + n)) << c.what << " " << n;
  EXPECT_EQ(count_files(into), names.size()) << c.what;
}

const sz_case sz_cases[] = {
    {"one file", {70000}},
    {"a batch", {5000, 1, 300000, 2048}},
    {"an empty file", {0}},
    {"subpacket boundaries", {1024, 1025}},
};

INSTANTIATE_TEST_SUITE_P(Links, ZmodemFromSz, testing::Combine(testing::ValuesIn(sz_cases), testing::Bool()),
                         [](const auto& info) {
                           std::string n = std::string(std::get<0>(info.param).what) +
                                           (std::get<1>(info.param) ? "_pty" : "_pipes");
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// sz takes the 32-bit CRC the receiver offers; with -o it keeps to 16 bits,
// which the receiver still takes. On a clean line neither asks for anything
// again: the only status text is the file's opening.
TEST(ZmodemFromSz, TwentyMegabytesWithEitherCrcAndNoRetry) {
  scratch_dir dir;
  std::string from = dir.path + "/from";
  fs::create_directory(from);
  std::string data = random_bytes(20u << 20, 7);
  write_file(from + "/big.bin", data);
  struct {
    const char* what;
    std::vector<std::string> argv;
    bool crc32;
  } cases[] = {
      {"sz", {"sz", "-q", "big.bin"}, true},
      {"sz -o", {"sz", "-o", "-q", "big.bin"}, false},
  };
  for (const auto& c : cases) {
    std::string into = dir.path + "/into";
    fs::remove_all(into);
    fs::create_directory(into);
    std::string sent;
    auto link = pipe_peer(c.argv, from, {}, &sent);
    ASSERT_TRUE(link);
    drop_start_request(*link->line, 100);
    std::vector<std::string> texts;
    int result =
        ZmodemReceive(*link->line, [&](const char* t) { texts.emplace_back(t); }, nullptr, 24, {nullptr, into});
    peer_exit e = link->finish();
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(e.status, 0) << c.what;
    EXPECT_TRUE(read_file(into + "/big.bin") == data) << c.what;
    EXPECT_EQ(texts, std::vector<std::string>{"Opening file big.bin"}) << c.what;
    EXPECT_EQ(sent.find("*\x18"
                        "C\x0a") != std::string::npos,
              c.crc32)
        << c.what;  // a ZBIN32 ZDATA
  }
}

// sz reads its input empty after its "rz\r" and only then sends ZRQINIT:
// a receiver that starts before that (its ZRINIT already in the pipe when
// sz starts, or arriving while sz looks) must answer the ZRQINIT, or both
// wait ten seconds. Each round starts the receiver at once, without
// waiting for the start request, with sz just spawned or already waiting.
TEST(ZmodemFromSz, AReceiverThatStartsFirstIsNotDroppedBySz) {
  scratch_dir dir;
  std::string from = dir.path + "/from";
  fs::create_directory(from);
  std::string data = random_bytes(100000, 8);
  write_file(from + "/f.bin", data);
  for (int round = 0; round < 6; ++round) {
    std::string into = dir.path + "/into";
    fs::remove_all(into);
    fs::create_directory(into);
    auto link = pipe_peer({"sz", "-q", "f.bin"}, from);
    ASSERT_TRUE(link);
    if (round % 2) usleep(50000);  // sz has sent its ZRQINIT by now
    std::vector<std::string> texts;
    int result =
        ZmodemReceive(*link->line, [&](const char* t) { texts.emplace_back(t); }, nullptr, 24, {nullptr, into});
    peer_exit e = link->finish();
    EXPECT_EQ(result, 0) << round;
    EXPECT_EQ(e.status, 0) << round;
    EXPECT_TRUE(read_file(into + "/f.bin") == data) << round;
    EXPECT_EQ(texts, std::vector<std::string>{"Opening file f.bin"}) << round;
  }
}

// Damage between sz and the receiver: every transfer ends with the file
// exactly as sent, or with a result code, never with a different file; and
// ZmodemReceive gets a whole file at least as often as rz (both offer 32-bit
// CRCs, which sz takes) through the same relay with the same seeds. The
// 16-bit cases (sz -o) are where a lost ZDLE can run two subpackets
// together past the CRC: rz has been seen to take such a file as whole.
struct fault_case {
  const char* what;
  line_faults faults;
  size_t size;
  int seeds;
  bool crc16 = false;  // sz -o: 16-bit CRCs, where two subpackets can run together unseen by the CRC
};

class ZmodemFaults : public testing::TestWithParam<fault_case> {};

TEST_P(ZmodemFaults, NeverADifferentFileAndAtLeastAsManyWholeFilesAsRz) {
  const fault_case& c = GetParam();
  const int SEEDS = c.seeds;
  scratch_dir dir;
  std::string from = dir.path + "/from";
  fs::create_directory(from);
  std::string data = random_bytes(c.size, 11);
  write_file(from + "/f.bin", data);

  std::atomic<int> next{0}, ours_whole{0}, rz_whole{0}, rz_wrong{0};
  std::mutex m;
  std::vector<std::string> wrong;
  auto work = [&] {
    for (int seed; (seed = next++) < SEEDS;) {
      line_faults f = c.faults;
      f.seed = static_cast<uint64_t>(seed) + 1;
      std::string ours = dir.path + "/ours" + std::to_string(seed);
      std::string theirs = dir.path + "/rz" + std::to_string(seed);
      fs::create_directory(ours);
      fs::create_directory(theirs);
      received r = receive_from_sz({"f.bin"}, from, ours, false, f, c.crc16);
      bool exists = fs::exists(ours + "/f.bin");
      bool same = exists && read_file(ours + "/f.bin") == data;
      if (r.result == 0 && same) ++ours_whole;
      if (r.result == 0 && !same) {
        std::lock_guard<std::mutex> lock(m);
        wrong.push_back("seed " + std::to_string(f.seed));
      }
      peer_exit sender, receiver;
      std::vector<std::string> sz = {"sz", "-q", "f.bin"};
      if (c.crc16) sz.insert(sz.begin() + 1, "-o");
      run_program_pair(sz, from, {"rz", "-q"}, theirs, f, sender, receiver);
      if (receiver.status == 0 && read_file(theirs + "/f.bin") == data) ++rz_whole;
      else if (receiver.status == 0) ++rz_wrong;
      fs::remove_all(ours);
      fs::remove_all(theirs);
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(work);
  for (auto& w : workers) w.join();
  for (const auto& w : wrong) ADD_FAILURE() << c.what << ": a different file reported as received, " << w;
  EXPECT_GE(ours_whole.load(), rz_whole.load()) << c.what;
  std::printf("%s: whole files of %d: ZmodemReceive %d, rz %d (and %d different ones it took as whole)\n", c.what,
              SEEDS, ours_whole.load(), rz_whole.load(), rz_wrong.load());
}

const fault_case fault_cases[] = {
    {"drops_1e-5", {0, 1e-5, 0, 0}, 400000, 60},
    {"drops_1e-4", {0, 1e-4, 0, 0}, 60000, 60},
    {"flips_1e-4", {1e-4, 0, 0, 0}, 60000, 60},
    {"inserts_1e-4", {0, 0, 1e-4, 0}, 60000, 60},
    // About 200 faults in one file: more than 50 retries in all, which once
    // failed every transfer however well each retry went.
    {"drops_1e-4_2MiB", {0, 1e-4, 0, 0}, 2u << 20, 4},
    {"inserts_1e-4_2MiB", {0, 0, 1e-4, 0}, 2u << 20, 4},
    {"16-bit_drops_1e-4", {0, 1e-4, 0, 0}, 200000, 30, true},
    {"16-bit_flips_1e-4", {1e-4, 0, 0, 0}, 200000, 30, true},
};

INSTANTIATE_TEST_SUITE_P(Rates, ZmodemFaults, testing::ValuesIn(fault_cases), name_from_what());

}  // namespace
