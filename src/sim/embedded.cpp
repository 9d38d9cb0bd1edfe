// The service inside the program: a socketpair and a thread per call, and the
// demo world a new installation dials.
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "sim/sim.h"
#include "sim/world.h"

namespace {

// Runs the service inside the calling process: a connect returns one end of a socketpair while a
// detached thread runs sim_serve on the other. Before that, the first connect to a directory
// clears its leftover temporaries, and sim_make_demo fills a world without accounts. Connects
// share the directory and two process-wide locks; this one guards the making of the world.
std::mutex demo_lock;

// A linear congruential generator, so a seed gives the same bytes each time. Bits 16 to 23 are
// taken because the low bits of such a generator repeat quickly. With seed 1 the first x is
// 1103527590, shifted it is 16838, and the byte stored is 0xC6.
std::string demo_file_bytes(unsigned seed, size_t size) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

sim_letter demo_letter(const char* from, const char* from_name, const char* subject, std::vector<std::string> text,
                       int day, int hour, int minute) {
  sim_letter l;
  l.from = {from, from_name};
  l.to.push_back({sim_demo_mail, sim_demo_name});
  l.subject = subject;
  l.text = std::move(text);
  l.year = 1991, l.month = 12, l.day = day, l.hour = hour, l.minute = minute;
  return l;
}

}  // namespace

int sim_connect_embedded(const std::string& data_dir) { return sim_connect_embedded(data_dir, sim_options{}); }

int sim_connect_embedded(const std::string& data_dir, const sim_options& options) {
  {
    // A service killed in an earlier run may have left files half written.
    static std::mutex cleared_lock;
    static std::set<std::string> cleared;
    std::lock_guard<std::mutex> g(cleared_lock);
    // insert reports true for the first connect to this path only. Clearing again later could
    // delete a temporary that a running call is still writing.
    if (cleared.insert(data_dir).second) sim_clear_stale_temporaries(data_dir);
  }
  if (!sim_make_demo(data_dir)) return -1;
  int sv[2];
  // Close-on-exec keeps transfer programs started by other calls from inheriting these ends; a
  // copy held there would hide a hang-up from the far end.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  try {
    // The thread outlives this function, so it takes copies of the path and options. If it cannot
    // start, the constructor throws and both ends are closed here.
    std::thread([fd = sv[1], data_dir, options] { sim_serve(fd, data_dir, options); }).detach();
  } catch (...) {
    ::close(sv[0]);
    ::close(sv[1]);
    return -1;
  }
  return sv[0];
}

bool sim_make_demo(const std::string& data_dir) {
  // Held from the check to the last write, so two connects at once cannot both find the world
  // empty and fill it twice.
  std::lock_guard<std::mutex> g(demo_lock);
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  // The result of create_directories is not looked at: a directory that already existed and one
  // just made both pass this test.
  if (!std::filesystem::is_directory(data_dir, ec)) return false;
  sim_account signup{sim_signup_id, sim_signup_password, "NEW.MEMBER", "New Member", '?', 0};
  if (!sim_accounts(data_dir).empty()) {
    // Worlds made before the sign-up account existed get it now.
    sim_account found;
    if (!sim_find_account(data_dir, sim_signup_id, found)) sim_add_account(data_dir, signup);
    return true;
  }

  bool ok = sim_add_account(data_dir, {sim_demo_id, sim_demo_password, sim_demo_mail, sim_demo_name, '?', 0});
  ok = ok && sim_add_account(data_dir, {"XTX99002", "GUEST", "J.SMITH", "John Smith", '?', 0});
  ok = ok && sim_add_account(data_dir, {"XTX99003", "SYSOP", "SYSOP.JIM", "Jim Sysop", '?', 0});
  ok = ok && sim_add_account(data_dir, signup);
  if (!ok) return false;

  sim_deliver(data_dir, sim_demo_mail,
              demo_letter("SYSOP.JIM", "Jim Sysop", "Welcome to GEnie",
                          {"Welcome to the GEnie service simulation.", "",
                           "Reply to this letter, or write to J.SMITH, to try GE Mail.",
                           "Your new letters are fetched as soon as you log on."},
                          20, 9, 30));
  sim_letter second = demo_letter(
      "J.SMITH", "John Smith", "Meeting in the IBM PC RTC",
      {"See you tonight in the IBM PC Real-Time Conference (M615;2).", "Bring your questions about ZMODEM."}, 21, 18,
      5);
  second.cc.push_back({"SYSOP.JIM", "Jim Sysop"});
  sim_deliver(data_dir, sim_demo_mail, second);

  sim_put_mail_file(data_dir, sim_demo_mail, "ORUDEMO.TXT",
                    "This XMODEM mail file came with the demo mailbox.\r\n"
                    "GE Mail keeps it until you receive it with M200;12.\r\n");

  sim_board_post post;
  post.from = "SYSOP.JIM";
  post.date = "91/12/20 09:00";
  post.text = {"Welcome to the bulletin board.  Reply with *U."};
  sim_post(data_dir, "150", post);
  post.text = {"New programs are in the IBM Software Libraries (M615;3)."};
  sim_post(data_dir, "615", post);

  // One library file for each download protocol (any of them may take any file).
  sim_put_library_file(data_dir, "615", "XMODEM.TXT", "A small text for an XMODEM download.\r\n");
  sim_put_library_file(data_dir, "615", "YMODEM.DAT", demo_file_bytes(1, 5000));
  sim_put_library_file(data_dir, "615", "ZMODEM.BIN", demo_file_bytes(2, 20000));
  sim_put_library_file(data_dir, "150", "HELP.TXT", "Ask on the GENIEus bulletin board.\r\n");

  // The listing is written last and its result is the function's result. Of the 300 products, 6
  // are the fixed ones and 294 are generated.
  return sim_write_file(sim_path(data_dir, "products.txt"), sim_generate_listing(1991, 300));
}
