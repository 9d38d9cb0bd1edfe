// The ZMODEM sender against the real receiver, lrzsz's rz, over pipes: in
// this process and as the program oru-sz, with and without the 32-bit CRC
// rz offers, with the escapes it asks for, resuming a partial file, and
// through a relay that damages what the sender sends.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "peer_link.h"
#include "term/zmodem_send.h"
#include "test_dir.h"
#include "param_name.h"

namespace {

namespace fs = std::filesystem;

// Data with every byte the sender must escape, many times over.
std::string escape_heavy(size_t n) {
  static const char pick[] = "\x18\x10\x11\x13\x90\x91\x93\x98\xff\x0d\x8d@\x7f\x00";
  std::string s = random_bytes(n, 5);
  for (size_t i = 0; i < n; i += 2) s[i] = pick[(static_cast<unsigned char>(s[i]) >> 1) % (sizeof pick - 1)];
  return s;
}

struct sent {
  int result = -1;
  peer_exit peer;
  std::vector<std::string> texts;
  int32_t first_position = 0;  // the first position past 0 the window was shown
};

sent send_to_rz(const std::vector<std::string>& files, const std::string& from, const std::string& into,
                std::vector<std::string> rz_args = {}, peer_route route = {}) {
  std::vector<std::string> argv = {"rz", "-q"};
  argv.insert(argv.end(), rz_args.begin(), rz_args.end());
  sent r;
  auto link = pipe_peer(argv, into, route);
  if (!link) return r;
  r.result = ZmodemSend(
      *link->line, files, [&](const char* t) { r.texts.emplace_back(t); },
      [&](const xfer_state& st) {
        if (r.first_position == 0 && st.bytes_transferred > 0) r.first_position = st.bytes_transferred;
      },
      24, {nullptr, from});
  r.peer = link->finish();
  return r;
}

struct rz_case {
  const char* what;
  std::vector<size_t> sizes;         // one file of each size
  bool heavy = false;                // escape-heavy data instead of random
  std::vector<std::string> rz_args;  // more arguments for rz
  int64_t zrinit = -1;               // rz's ZRINIT rewritten to this
};

const rz_case rz_cases[] = {
    {"empty", {0}, false, {}, -1},
    {"one byte", {1}, false, {}, -1},
    {"one MiB", {1u << 20}, false, {}, -1},
    {"twenty MiB", {20u << 20}, false, {}, -1},
    {"a batch of three", {70000, 1, 300000}, false, {}, -1},
    {"escape-heavy", {300000}, true, {}, -1},
    {"escape-heavy, 16-bit CRC", {300000}, true, {}, 0x03000000},
    {"16-bit CRC, one MiB", {1u << 20}, false, {}, 0x03000000},
    {"rz -e escapes every control character", {300000}, true, {"-e"}, -1},
    {"a buffer of one byte", {3000}, true, {}, 0x23000001},
    {"a buffer of 4096 bytes", {100000}, true, {}, 0x23001000},
    {"a buffer of 65535 bytes", {300000}, false, {}, 0x2300ffff},
    {"no overlapped I/O", {50000}, false, {}, 0x21000000},
};

class ZmodemToRz : public testing::TestWithParam<rz_case> {};

TEST_P(ZmodemToRz, EveryFileArrivesWhole) {
  const rz_case& c = GetParam();
  scratch_dir dir;
  std::string from = dir.path + "/from", into = dir.path + "/into";
  fs::create_directory(from);
  fs::create_directory(into);
  std::vector<std::string> names;
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    names.push_back("file" + std::to_string(i) + ".bin");
    write_file(from + "/" + names.back(), c.heavy ? escape_heavy(c.sizes[i]) : random_bytes(c.sizes[i], 200 + i));
  }
  peer_route route;
  route.zrinit = c.zrinit;
  sent r = send_to_rz(names, from, into, c.rz_args, route);
  EXPECT_EQ(r.result, 0) << c.what;
  EXPECT_EQ(r.peer.status, 0) << c.what;
  for (const auto& n : names) EXPECT_TRUE(read_file(into + "/" + n) == read_file(from + "/" + n)) << c.what << " " << n;
  // On a clean line nothing is sent twice (a ZRPOS would say so): only the
  // files' openings.
  EXPECT_EQ(r.texts.size(), names.size()) << c.what << ": " << (r.texts.empty() ? "" : r.texts.back());
}

INSTANTIATE_TEST_SUITE_P(Rz, ZmodemToRz, testing::ValuesIn(rz_cases), name_from_what());

// rz -r keeps a partial file and asks for the rest (ZRPOS at its length);
// the sender goes on from there and the file ends whole.
TEST(ZmodemToRz, AReceiverResumingFromAnOffsetGetsTheRest) {
  scratch_dir dir;
  std::string from = dir.path + "/from", into = dir.path + "/into";
  fs::create_directory(from);
  fs::create_directory(into);
  std::string data = random_bytes(500000, 17);
  write_file(from + "/part.bin", data);
  write_file(into + "/part.bin", data.substr(0, 300000));
  sent r = send_to_rz({"part.bin"}, from, into, {"-r"});
  EXPECT_EQ(r.result, 0);
  EXPECT_GT(r.first_position, 300000);  // nothing before the partial file's end went again
  EXPECT_EQ(r.peer.status, 0);
  EXPECT_TRUE(read_file(into + "/part.bin") == data);
}

// A file that cannot be read is reported and skipped; the others go, and
// the batch ends with "Failed to read file".
TEST(ZmodemToRz, AnUnreadableFileIsReportedAndSkipped) {
  scratch_dir dir;
  std::string from = dir.path + "/from", into = dir.path + "/into";
  fs::create_directory(from);
  fs::create_directory(into);
  fs::create_directory(from + "/adir");
  write_file(from + "/one.bin", random_bytes(5000, 1));
  write_file(from + "/two.bin", random_bytes(7000, 2));
  sent r = send_to_rz({"one.bin", "missing.bin", "adir", "two.bin"}, from, into);
  EXPECT_EQ(r.result, XFER_READ_FAILED);
  EXPECT_EQ(r.peer.status, 0);  // rz saw a whole batch
  EXPECT_TRUE(read_file(into + "/one.bin") == read_file(from + "/one.bin"));
  EXPECT_TRUE(read_file(into + "/two.bin") == read_file(from + "/two.bin"));
  EXPECT_EQ(std::count(r.texts.begin(), r.texts.end(), "Failed to read file missing.bin"), 1);
  EXPECT_EQ(std::count(r.texts.begin(), r.texts.end(), "Failed to read file adir"), 1);
  EXPECT_FALSE(fs::exists(into + "/missing.bin"));
}

std::string beside_tests(const char* program) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path().parent_path() / "tools" / program).string();
}

// oru-sz, the program, to rz and to oru-rz, as sz runs: a batch.
TEST(ZmodemToRz, OruSzSendsABatchToRzAndToOruRz) {
  scratch_dir dir;
  std::string from = dir.path + "/from";
  fs::create_directory(from);
  std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
  std::vector<size_t> sizes = {1u << 20, 0, 4097};
  for (size_t i = 0; i < names.size(); ++i)
    write_file(from + "/" + names[i], escape_heavy(sizes[i]) + random_bytes(i, 9));
  for (const std::string& receiver : {std::string("rz"), beside_tests("oru-rz")}) {
    std::string into = dir.path + "/into";
    fs::remove_all(into);
    fs::create_directory(into);
    std::vector<std::string> sender = {beside_tests("oru-sz")};
    sender.insert(sender.end(), names.begin(), names.end());
    peer_exit s, r;
    run_program_pair(sender, from, {receiver}, into, {}, s, r);
    EXPECT_EQ(s.status, 0) << receiver;
    EXPECT_EQ(r.status, 0) << receiver;
    for (const auto& n : names)
      EXPECT_TRUE(read_file(into + "/" + n) == read_file(from + "/" + n)) << receiver << " " << n;
  }
}

// Damage on the way to rz: every transfer ends with the file as sent, or
// with a result code; never a file rz took as whole that differs; and the
// sender gets the file through at least as often as sz through the same
// relay with the same seeds.
struct noise_case {
  const char* what;
  line_faults faults;
  size_t size;
  int seeds;
};

class ZmodemToRzNoise : public testing::TestWithParam<noise_case> {};

TEST_P(ZmodemToRzNoise, AtLeastAsManyWholeFilesAsSz) {
  const noise_case& c = GetParam();
  scratch_dir dir;
  std::string from = dir.path + "/from";
  fs::create_directory(from);
  std::string data = random_bytes(c.size, 13);
  write_file(from + "/f.bin", data);
  std::atomic<int> next{0}, ours_whole{0}, sz_whole{0}, wrong{0};
  auto work = [&] {
    for (int seed; (seed = next++) < c.seeds;) {
      line_faults f = c.faults;
      f.seed = static_cast<uint64_t>(seed) + 1;
      std::string ours = dir.path + "/ours" + std::to_string(seed), theirs = dir.path + "/sz" + std::to_string(seed);
      fs::create_directory(ours);
      fs::create_directory(theirs);
      peer_route route;
      route.to_peer = f;
      sent r = send_to_rz({"f.bin"}, from, ours, {}, route);
      bool same = read_file(ours + "/f.bin") == data;
      if (r.result == 0 && r.peer.status == 0 && same) ++ours_whole;
      if (r.peer.status == 0 && fs::exists(ours + "/f.bin") && !same) ++wrong;
      peer_exit s, rz;
      run_program_pair({"sz", "-q", "f.bin"}, from, {"rz", "-q"}, theirs, f, s, rz);
      if (rz.status == 0 && read_file(theirs + "/f.bin") == data) ++sz_whole;
      fs::remove_all(ours);
      fs::remove_all(theirs);
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(work);
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0) << c.what;
  EXPECT_GE(ours_whole.load(), sz_whole.load()) << c.what;
  std::printf("%s: whole files of %d: ZmodemSend %d, sz %d\n", c.what, c.seeds, ours_whole.load(), sz_whole.load());
}

const noise_case noise_cases[] = {
    {"drops_1e-4_2MiB", {0, 1e-4, 0, 0}, 2u << 20, 8},
    {"flips_1e-5_2MiB", {1e-5, 0, 0, 0}, 2u << 20, 8},
    {"inserts_1e-4_2MiB", {0, 0, 1e-4, 0}, 2u << 20, 8},
};

INSTANTIATE_TEST_SUITE_P(Rates, ZmodemToRzNoise, testing::ValuesIn(noise_cases), name_from_what());

}  // namespace
