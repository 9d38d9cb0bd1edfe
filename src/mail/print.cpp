// The Print dialog and the two ways out of it: the print queue for "PRN",
// a file for any other name.
#include "mail/print.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/critical.h"
#include "platform/dos_text.h"
#include "platform/dosfile.h"
#include "platform/write_all.h"
#include "session/mailfile_io.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"

extern char** environ;

namespace {

// The values are the answers of the buttons in ask_existing_file, so the two must change together.
enum { append_to_file = 2, overwrite_file = 1, another_name = 3 };

// "File already exists!": Append, Overwrite or aNother name.
int ask_existing_file() {
  window* w = open_framed_dialog("File already exists!", 3, 34, screen_colours[COLOURS_COMPOSER], nullptr, nullptr);
  if (!w) return another_name;
  window_printf(w, "@p[0,1]@fd2h11[           Append               ]", nullptr, button_field, nullptr, "2");
  window_printf(w, "@p[1,1]@fd2h11[           Overwrite            ]", nullptr, button_field, nullptr, "1");
  window_printf(w, "@p[2,1]@fd2h12[           aNother name         ]", nullptr, button_field, nullptr, "3");
  window_set_position(w, 13, 26);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  // Esc or any other answer counts as another name, so an existing file is neither appended to nor
  // replaced without a clear choice.
  return r == append_to_file || r == overwrite_file ? r : another_name;
}

void print_failed(const std::string& why) {
  sound_error();
  message_ok(" Nothing was printed: " + why + " ", 0x4F);
}

// The message file as it reads in memory (CR LF as LF), or false.
bool read_message_text(std::string_view path, std::string& text) {
  FILE* f = dos_fopen(path, "rb");
  if (!f) return false;
  text.clear();
  char piece[82];
  while (mailfile_gets(piece, sizeof piece, f) > 0) text += piece;
  fclose(f);
  // Blank lines after the letter; an empty file therefore still yields three line feeds and true.
  text += "\n\n\n";
  return true;
}

// Returns an empty string on success, else the reason for print_failed to show.
std::string print_to_file(const std::string& name, bool append, const std::string& text) {
  // The name may be a device (a printer port): it is taken when it is ready.
  FILE* out = dos_fopen_target(name, append ? "ab" : "wb");
  if (!out) return name + " cannot be opened: " + dos_open_failure_text(errno) + ".";
  dos_text_puts(out, text);
  // Buffered text may fail only when it is flushed, so the check follows fflush. In the next line
  // fclose stands before `&& ok` so that the file is closed even after a failed write.
  bool ok = fflush(out) == 0 && !ferror(out);
  ok = fclose(out) == 0 && ok;
  return ok ? std::string() : "writing " + name + " failed.";
}

}  // namespace

std::string send_to_print_queue(std::string_view text) {
  int in[2];
  if (pipe(in) != 0) return "no pipe to the print queue.";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end becomes lp's input (it may be descriptor 0 already, when
  // this program runs without one).
  if (in[0] != 0) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[0]);
  }
  // The child must not keep the write end: lp would then hold its own input open and never see the
  // end of it.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  // lp's own words would land on the screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Errors follow standard output to /dev/null, so this has to come after descriptor 1 is opened
  // there.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char lp[] = "lp", silent[] = "-s";
  char* argv[] = {lp, silent, nullptr};
  pid_t pid = -1;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  spawn_signal_defaults(attr);
  int spawned = posix_spawnp(&pid, "lp", &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's read end closed, writing to an lp that has quit fails instead of blocking on
  // a full pipe.
  close(in[0]);
  if (spawned != 0) {
    close(in[1]);
    return "there is no print queue (lp).";
  }
  // A queue that stops reading must not end the program.
  struct sigaction ignore {
  }, old{};
  // While SIGPIPE is ignored, a broken pipe shows up as a failed write_all. The setting holds for
  // the whole process, so the old one is put back right after.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  bool written = write_all(in[1], text.data(), text.size());
  // Closing the write end is what tells lp the text is complete; waiting for it first could wait
  // forever.
  close(in[1]);
  sigaction(SIGPIPE, &old, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // Where posix_spawnp cannot report a failed exec itself, the child exits with 127, which gets
  // the same message as a failed spawn.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "there is no print queue (lp).";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !written) return "the print queue refused the job.";
  return {};
}

int print_message_file(std::string_view device, std::string_view path) {
  window* w = open_framed_dialog("Print", 7, 43, screen_colours[COLOURS_ALERT], nullptr, nullptr);
  if (!w) return 0;
  // Room for the 50 characters the input field allows and the closing zero. The field edits this
  // buffer in place, and it is read again after each run of the dialog.
  char name[51];
  snprintf(name, sizeof name, "%.*s", static_cast<int>(device.size()), device.data());
  window_printf(w, "@p[ 2,2]Is your Printer (@fw13[@[50,#]]) Ready?", name, text_field);
  window_printf(w, "@p[ 4,7]┌──────────┐   ┌──────────┐");
  window_printf(w, "@p[ 5,7]│@fd2h3[   Yes    ]│", nullptr, button_field, nullptr, "1");
  window_printf(w, "   │@fd2h4[    No    ]│", nullptr, button_field, nullptr, "0");
  window_printf(w, "@p[ 6,7]└──────────┘   └──────────┘");
  form_end(w->frm);
  window_centre(w);
  // Field 0 is the name and field 1 the Yes button, so Enter prints at once; after "aNother name"
  // the focus goes to field 0.
  window_goto_field(w, 1);
  window_paint(w);

  // Stays as it is for PRN and for a name that does not exist yet, which "wb" creates.
  int how = overwrite_file;
  std::string target;
  for (;;) {
    if (window_run(w) != 1) {
      window_close(w);
      return 1;
    }
    target = trimmed(name);
    // PRN in any case is tested first, so a file of that name is never asked about.
    if (strcasecmp(target.c_str(), "PRN") == 0 || !dos_exists(target)) break;
    sound_warning();
    how = ask_existing_file();
    if (how != another_name) break;
    window_goto_field(w, 0);
  }

  std::string text, failed;
  // The message is read before the target is opened, so an unreadable message leaves an existing
  // file untouched.
  if (!read_message_text(path, text)) {
    failed = "the message cannot be read.";
  } else {
    show_status_window("\n  Printing...", 3, 17, 0x4F);
    failed = strcasecmp(target.c_str(), "PRN") == 0 ? send_to_print_queue(text)
                                                    : print_to_file(target, how == append_to_file, text);
    show_status_window(nullptr, 0, 0, 0);
  }
  window_close(w);
  if (!failed.empty()) print_failed(failed);
  return 1;
}
