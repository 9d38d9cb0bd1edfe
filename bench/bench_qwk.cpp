// Board mail at the size a busy board hands out: a QWK packet of 10,000
// letters (about 20 MB of MESSAGES.DAT) read from its archive into a board's
// mail directory, and one page of that directory's list.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mail/board_mail_store.h"
#include "mail/qwk_packet.h"
#include "platform/dosfile.h"
#include "platform/user_slot.h"

namespace {

struct scratch {
  std::string root;
  scratch() {
    char tmpl[] = "/tmp/oru-bench-XXXXXX";
    root = mkdtemp(tmpl);
    dos_set_root(root);
    set_current_user(1);
    dos_mkdir("USER1");
  }
  ~scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

std::string packet_file(const std::string& root, int letters) {
  qwk_packet p;
  p.board_name = "Bench Board";
  p.bbs_id = "BENCH";
  for (int c = 0; c < 20; ++c) p.conferences.push_back({c * 50, "Conference " + std::to_string(c)});
  std::string text;
  while (text.size() < 1900) text += "A line of a letter, as long as the lines people write in them.\n";
  for (int i = 1; i <= letters; ++i) {
    qwk_message m;
    m.number = i;
    m.conference = (i % 20) * 50;
    m.from = "SOMEONE " + std::to_string(i % 97);
    m.to = "ALL";
    m.subject = "Subject number " + std::to_string(i);
    m.date = "12-31-26";
    m.time = "12:00";
    m.text = text;
    p.messages.push_back(m);
  }
  std::string path = root + "/BENCH.QWK", error;
  std::string messages = build_qwk_messages(p);
  write_qwk_archive(path, {{"CONTROL.DAT", build_qwk_control(p)}, {"MESSAGES.DAT", messages}}, error);
  return path;
}

void BM_ReadTenThousandLetterPacket(benchmark::State& state) {
  scratch s;
  std::string packet = packet_file(s.root, 10000);
  int round = 0;
  for (auto _ : state) {
    std::string dir = board_mail_dir("Bench Board " + std::to_string(round++));
    std::string error;
    std::vector<std::string> problems;
    long n = store_qwk_packet_file(dir, packet, error, problems);
    if (n != 10000) state.SkipWithError(("stored " + std::to_string(n) + ": " + error).c_str());
  }
}
BENCHMARK(BM_ReadTenThousandLetterPacket)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OnePageOfTenThousand(benchmark::State& state) {
  scratch s;
  std::string dir = board_mail_dir("Bench Board");
  std::string error;
  std::vector<std::string> problems;
  store_qwk_packet_file(dir, packet_file(s.root, 10000), error, problems);
  long first = 0;
  for (auto _ : state) {
    auto rows = read_board_rows(dir, first, 16);
    benchmark::DoNotOptimize(rows);
    first = (first + 4999) % 9984;
  }
}
BENCHMARK(BM_OnePageOfTenThousand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
