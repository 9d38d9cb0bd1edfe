#include "sim/board_qwk.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "mail/qwk_packet.h"
#include "sim/sim.h"
#include "sim/world.h"

const char sim_board_bbs_id[] = "DEMOBRD";

namespace {

std::mutex& base_lock() {
  static std::mutex m;
  return m;
}

const std::vector<qwk_conference>& conferences() {
  static const std::vector<qwk_conference> list = {{0, "Main Board"}, {1, "ORU Users"}, {300, "Retro Computing"}};
  return list;
}

qwk_message seed(int conference, long number, const char* from, const char* to, const char* subject, const char* text) {
  qwk_message m;
  m.conference = conference;
  m.number = number;
  m.from = from;
  m.to = to;
  m.subject = subject;
  m.date = "12-31-26";
  m.time = "20:00";
  m.text = text;
  return m;
}

// The letters a new world's board starts with.
std::vector<qwk_message> seeded_base() {
  return {
      seed(
          0, 1, "SYSOP", "ALL", "Welcome to the demo board",
          "Welcome! This board hands out its mail as QWK packets.\nReply offline in ORU and send the REP packet back."),
      seed(0, 2, "SYSOP", "ALL", "Board rules", "Be kind.\nNo flooding the file area."),
      seed(1, 1, "ANN USER", "ALL", "Offline readers",
           "Does anyone still read mail offline?\nI fetch a packet every morning and answer on the train."),
      seed(1, 2, "SYSOP", "ANN USER", "Re: Offline readers", "Every day. ORU reads the packet straight into its desk."),
      seed(300, 1, "RETRO FAN", "ALL", "2400 baud memories",
           "The sound of the handshake, then the ANSI logo line by line.\nAnything faster feels like cheating."),
  };
}

std::string base_path(const std::string& world_dir) { return sim_path(world_dir, "board/base.dat"); }

// The base; a world without one gets the seeded letters.
std::vector<qwk_message> read_base(const std::string& world_dir) {
  std::string bytes;
  if (!sim_read_file(base_path(world_dir), bytes)) return seeded_base();
  qwk_packet p;
  parse_qwk_messages(bytes, "", p);
  return p.messages;
}

bool write_base(const std::string& world_dir, const std::vector<qwk_message>& messages) {
  std::error_code ec;
  std::filesystem::create_directories(sim_path(world_dir, "board"), ec);
  qwk_packet p;
  p.messages = messages;
  return sim_write_file(base_path(world_dir), build_qwk_messages(p));
}

std::string today() {
  time_t now = ::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char d[24];
  strftime(d, sizeof d, "%m-%d-%Y,%H:%M:%S", &tm);
  return d;
}

}  // namespace

std::string sim_board_packet(const std::string& world_dir, const std::string& out_dir, const std::string& user_name) {
  qwk_packet p;
  p.board_name = sim_demo_board_name;
  p.city = "Loopback";
  p.phone = "127.0.0.1";
  p.sysop = "SYSOP";
  p.bbs_id = sim_board_bbs_id;
  p.packet_date = today();
  p.user = sim_upper(user_name);
  p.conferences = conferences();
  {
    std::lock_guard<std::mutex> g(base_lock());
    p.messages = read_base(world_dir);
  }
  std::string path = out_dir + "/" + sim_board_bbs_id + ".QWK", error;
  if (!write_qwk_archive(path, {{"CONTROL.DAT", build_qwk_control(p)}, {"MESSAGES.DAT", build_qwk_messages(p)}}, error))
    return "";
  return path;
}

int sim_board_post_replies(const std::string& world_dir, const std::string& rep_path, const std::string& user_name) {
  std::string id, error;
  std::vector<qwk_reply> replies;
  if (!read_rep_packet(rep_path, id, replies, error) || sim_upper(id) != sim_board_bbs_id) return -1;
  std::lock_guard<std::mutex> g(base_lock());
  std::vector<qwk_message> base = read_base(world_dir);
  int posted = 0;
  for (const qwk_reply& r : replies) {
    bool known = false;
    for (const qwk_conference& c : conferences()) known = known || c.number == r.conference;
    if (!known) continue;
    long next = 1;
    for (const qwk_message& m : base)
      if (m.conference == r.conference && m.number >= next) next = m.number + 1;
    qwk_message m;
    m.conference = r.conference;
    m.number = next;
    m.from = sim_upper(user_name).substr(0, 25);
    m.to = r.to;
    m.subject = r.subject;
    m.reference = r.reference;
    m.is_private = r.is_private;
    m.status = r.is_private ? '+' : ' ';
    m.text = r.text;
    std::string stamp = today();  // MM-DD-YYYY,HH:MM:SS
    m.date = stamp.substr(0, 6) + stamp.substr(8, 2);
    m.time = stamp.substr(11, 5);
    base.push_back(m);
    ++posted;
  }
  if (posted && !write_base(world_dir, base)) return -1;
  return posted;
}
