// RoundTable software libraries and the lrzsz programs that move the files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "sim/call.h"

// Lists a library's files and moves them over the call with the external lrzsz programs.
// sim_run_transfer lends the call's descriptor to such a program as its standard input and output,
// so nothing else may read or write the line until it ends. An upload lands in a part file under
// tmp, is read into memory, and is then stored under its real name. The upload question and the
// XMODEM receive also serve the mail files. After a failed read or a transfer, call.gone tells a
// dropped line from an ordinary failure.
extern char** environ;

namespace {

// Returns false for an empty library, a break, an empty answer and an unknown file alike; the
// caller looks at call.gone to see whether the line dropped.
bool pick_file(sim_call& call, const std::string& library, sim_library_file& out) {
  std::vector<sim_library_file> files = sim_library(call.dir, library);
  if (files.empty()) {
    sim_say(call, "\nThis library has no files yet.\n");
    return false;
  }
  sim_say(call, "\nFile number or name:");
  std::string answer;
  if (sim_read_line(call, answer, 64) != SIM_LINE) return false;
  answer = sim_upper(sim_trim(answer));
  if (answer.empty()) return false;
  long n = sim_number(answer);
  for (size_t i = 0; i < files.size(); ++i) {
    // The number is the one printed by sim_library_directory, so 2 means files[1]. The test for n
    // > 0 keeps a negative number from turning into a huge size_t.
    if ((n > 0 && static_cast<size_t>(n) == i + 1) || files[i].name == answer) {
      out = files[i];
      return true;
    }
  }
  sim_say(call, "\nThere is no such file in this library.\n");
  return false;
}

}  // namespace

std::string sim_temp_dir(sim_call& call) {
  std::string tmp = sim_path(call.dir, "tmp");
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);
  return tmp;
}

// Gives a bare name without the directory, such as "library4711.0.part". The process number
// separates programs that share a data directory, and the atomic counter separates calls on
// different threads. A leftover of the same name from an earlier process is removed first.
std::string sim_temp_name(sim_call& call, const char* what) {
  static std::atomic<unsigned> counter{0};
  std::string name = std::string(what) + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".part";
  std::error_code ec;
  std::filesystem::remove(sim_temp_dir(call) + "/" + name, ec);
  return name;
}

// Runs argv[0], found on the PATH, and waits for it. An empty cwd keeps the current directory, and
// an empty growing turns the size check off. True means exit status 0 with the growing file within
// the upload limit.
bool sim_run_transfer(sim_call& call, const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& growing) {
  if (call.gone || argv.empty()) return false;
  int flags = ::fcntl(call.fd, F_GETFL);
  // The non-blocking flag belongs to the open socket, not to one descriptor, so the program would
  // inherit it and its reads would fail whenever no byte was waiting.
  if (flags >= 0) ::fcntl(call.fd, F_SETFL, flags & ~O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, call.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, call.fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The change of directory happens in the child alone. Changing it in this process would move
  // every other call's thread too.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // Failure comes back as an error number in rc, and pid is then no child to wait for; the whole
  // wait below is skipped and ok stays false.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  bool ok = false, stopped = false;
  // The cancel sequence of the protocols, which tells the far end to give up.
  static const char cancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
  if (rc == 0) {
    uint64_t start = sim_now_ms();
    int status = 0;
    // The size is looked at between polls, so a quick sender can finish
    // before a look finds the file too big: the finished file is looked at
    // once more.
    auto too_big = [&] {
      std::error_code ec;
      return !growing.empty() && std::filesystem::exists(growing, ec) &&
             std::filesystem::file_size(growing, ec) > static_cast<uintmax_t>(call.options.upload_limit);
    };
    for (;;) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        // A program ended by a signal counts as failed, whatever its status holds.
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !too_big();
        break;
      }
      if (w < 0 && errno != EINTR) break;
      // Looked at about every 10 milliseconds. The kill is followed by a blocking wait, which
      // collects the dead child so that it does not stay behind as a zombie.
      if (too_big() || sim_now_ms() - start > static_cast<uint64_t>(call.options.transfer_limit_ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        stopped = true;
        break;
      }
      ::usleep(10000);
    }
  }
  // Back to non-blocking before the draining below, which has to come back when the line is
  // silent.
  if (flags >= 0) ::fcntl(call.fd, F_SETFL, flags | O_NONBLOCK);
  // The receiver's last bytes (acknowledgements, "OO") are not commands. A
  // stopped sender that goes on sending missed the cancel: it hears it again,
  // so it does not take the service's next words for answers.
  if (stopped) {
    for (int i = 0; i < 10; ++i) {
      // Sixteen bytes, eight cancels and eight backspaces; the string's closing zero is left out.
      ssize_t w = ::write(call.fd, cancel, sizeof cancel - 1);
      (void)w;
      if (!sim_drain_input(call, 300)) break;
    }
  } else {
    sim_drain_input(call, 300);
  }
  return ok;
}

// On false, flow holds what the caller must return; on true, flow is left unset and name is in the
// form sim_dos_name gives. A break counts as a change of mind, not as a lost line.
bool sim_ask_upload_name(sim_call& call, const char* question, const char* no_name, std::string& name, int& flow) {
  sim_say(call, question);
  if (sim_read_line(call, name, 64) != SIM_LINE) {
    flow = call.gone ? FLOW_GONE : FLOW_OK;
    return false;
  }
  name = sim_dos_name(name);
  if (name.empty()) {
    sim_say(call, no_name);
    flow = FLOW_OK;
    return false;
  }
  return true;
}

// Returns 1 with the file in bytes, 0 for a failed transfer and -1 for a dropped line. XMODEM
// sends whole blocks and no file length, so bytes may end in padding: 300 bytes sent in blocks of
// 128 arrive as 384.
int sim_receive_xmodem(sim_call& call, const char* what, std::string& bytes) {
  std::string name_in_tmp = sim_temp_name(call, what);
  std::string part = sim_temp_dir(call) + "/" + name_in_tmp;
  sim_say(call, "\nBilling clock stopped\nStart your XMODEM send now.\n");
  bool ok = sim_run_transfer(call, {"rx", "-c", "-q", "-y", name_in_tmp}, sim_temp_dir(call), part);
  bool got = ok && sim_read_file(part, bytes);
  std::error_code ec;
  // Removed before the look at call.gone, so that a dropped line leaves no part file behind
  // either.
  std::filesystem::remove(part, ec);
  if (call.gone) return -1;
  sim_say(call, "\nBilling clock started\n");
  return got ? 1 : 0;
}

int sim_library_directory(sim_call& call, const std::string& library) {
  std::vector<sim_library_file> files = sim_library(call.dir, library);
  if (files.empty()) {
    sim_say(call, "\nThis library has no files yet.\n");
    return FLOW_OK;
  }
  std::string t = "\n No.  File Name       Bytes\n";
  char line[80];
  for (size_t i = 0; i < files.size(); ++i) {
    std::snprintf(line, sizeof line, " %3zu  %-12s %8ld\n", i + 1, files[i].name.c_str(), files[i].size);
    t += line;
  }
  sim_say_long(call, t);
  return FLOW_OK;
}

int sim_library_download(sim_call& call, const std::string& library) {
  sim_library_file f;
  if (!pick_file(call, library, f)) return call.gone ? FLOW_GONE : FLOW_OK;
  sim_prompt(call, "\nProtocol: X XMODEM, Y YMODEM, Z ZMODEM?");
  std::string answer;
  if (sim_read_line(call, answer, 20) != SIM_LINE) return call.gone ? FLOW_GONE : FLOW_OK;
  // Only the first letter counts, so "zmodem" works as well as "Z". An empty answer gives the
  // closing zero of the string and ends in the last branch.
  char p = sim_upper(sim_trim(answer)).c_str()[0];
  bool ok;
  if (p == 'X') {
    sim_say(call, "\nSub: XMODEM File: " + f.name + "\nXMODEM File is ready. Start your receive file.\n");
    ok = sim_run_transfer(call, {"sx", "-q", f.path});
  } else if (p == 'Y') {
    sim_say(call, "\nFile is ready. Start your YMODEM download now.\n");
    ok = sim_run_transfer(call, {"sb", "-q", f.path});
  } else if (p == 'Z') {
    sim_say(call, "\nFile is ready.  Start your ZMODEM download now.\n");
    ok = sim_run_transfer(call, {"sz", "-q", f.path});
  } else {
    sim_say(call, "\nNo such protocol; nothing sent.\n");
    return FLOW_OK;
  }
  if (call.gone) return FLOW_GONE;
  sim_say(call, ok ? "\nFile transfer complete.\n" : "\nFile transfer failed.\n");
  return FLOW_OK;
}

int sim_library_upload(sim_call& call, const std::string& library) {
  std::string name;
  int flow;
  if (!sim_ask_upload_name(call, "\nUpload a file by XMODEM.\nFile name:", "\nNo file name; nothing received.\n", name,
                           flow))
    return flow;
  // The name is checked before the transfer, so the caller does not send a whole file only to have
  // it refused.
  for (const sim_library_file& f : sim_library(call.dir, library)) {
    if (f.name == name) {
      sim_say(call, "\n" + name + " is already in this library.\n");
      return FLOW_OK;
    }
  }
  std::string bytes;
  int got = sim_receive_xmodem(call, "library", bytes);
  if (got < 0) return FLOW_GONE;
  if (got == 0 || !sim_put_library_file(call.dir, library, name, bytes)) {
    sim_say(call, "\nFile transfer failed; nothing stored.\n");
    return FLOW_OK;
  }
  sim_say(call, "\nThank you.  " + name + " (" + std::to_string(bytes.size()) + " bytes) is in the library.\n");
  return FLOW_OK;
}
