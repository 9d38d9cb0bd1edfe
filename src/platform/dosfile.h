// DOS file services on a Unix file system.
//
// Every file the program names is a DOS name relative to the installation
// directory ("SYS\ORUGENIE.CFG", "USER3\*.OUT"). Backslashes become slashes;
// each existing path component is found case-insensitively, and a component
// that does not exist yet is created upper-case. A name that starts with "/"
// or "~/" is a host path the user typed and is used as it stands.
//
// Opening, making a directory, renaming and deleting ask the disk-error
// prompt (platform/critical.h) when the disk itself fails (read-only file
// system, full disk, I/O error); other failures just return failure.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The installation directory (default: the current directory at start).
void dos_set_root(const std::string& dir);
const std::string& dos_root();

// Host path for a DOS name: existing components matched case-insensitively,
// missing ones upper-cased.
std::string dos_host_path(std::string_view dos_name);

// Opens a file with fopen's modes. An "r" mode opens only a regular file: a
// device or FIFO by that name fails as a missing file does. The program's
// own files are regular files: a "w" or "a" mode takes nothing else
// (errno DOS_NOT_REGULAR), and never waits at the open (a FIFO nobody reads
// fails with EPIPE, a device that is not ready with EAGAIN; neither asks the
// disk-error prompt).
FILE* dos_fopen(std::string_view dos_name, const char* mode);
// The same for a file the user names to write into ("w" and "a" modes): a
// character device or a FIFO that a program reads is taken too; one that is
// not ready fails at once.
FILE* dos_fopen_target(std::string_view dos_name, const char* mode);
inline constexpr int DOS_NOT_REGULAR = EINVAL;
// Why an open for writing failed, for a message: "it is not a regular file",
// "no program reads that pipe", "the device is not ready", ...
std::string dos_open_failure_text(int errno_value);
// Reads a whole file, bytes as they stand. False when it cannot be opened.
bool dos_read_file(std::string_view dos_name, std::string& out);
bool dos_exists(std::string_view dos_name);
bool dos_is_dir(std::string_view dos_name);
bool dos_mkdir(std::string_view dos_name);
bool dos_rename(std::string_view from, std::string_view to);
bool dos_remove(std::string_view dos_name);
// Length in bytes, -1 when the file does not exist.
long dos_file_length(std::string_view dos_name);
// Writes text as the whole new content of a file without putting the old
// one at risk: it goes to a file of its own beside the old one (its name
// with "~" and six characters added) and replaces it only once it is
// completely on disk. A failed write leaves the old file as it was and
// answers false, errno saying why: no prompt is shown (a Retry could loop on
// a full disk), so the screen that asked for the save reports it
// (report_not_saved). The new file keeps the old one's mode, or gets the usual
// one; owner_only makes it readable and writable by its owner only. A
// symbolic link stays: the file it points to is the one replaced.
bool dos_replace_file(std::string_view dos_name, std::string_view text, bool owner_only = false);
// The same for a writer that prints into a stream; the new file keeps the
// old one's mode, or gets the usual one.
bool dos_replace_file_with(std::string_view dos_name, const std::function<void(FILE*)>& write);

// A DOS date and time stamp: time = h*2048 + m*32 + s/2,
// date = (year-1980)*512 + month*32 + day.
struct dos_stamp {
  uint16_t date = 0;
  uint16_t time = 0;
};
uint16_t dos_pack_date(int year, int month, int day);
uint16_t dos_pack_time(int hour, int minute, int second);
void dos_unpack_date(uint16_t date, int& year, int& month, int& day);
void dos_unpack_time(uint16_t time, int& hour, int& minute, int& second);
// Local-time conversions between a stamp and seconds since the epoch.
dos_stamp dos_stamp_from_time(time_t t);
time_t dos_stamp_to_time(dos_stamp s);
// A file's stamp (its modification time in local time) read and set.
bool dos_get_stamp(std::string_view dos_name, dos_stamp& out);
bool dos_set_stamp(std::string_view dos_name, dos_stamp s);

// Wildcard search with DOS rules: name and extension are matched apart, "*"
// takes the rest of its part, "?" one character (or none at the end).
struct dos_find_entry {
  std::string name;  // the file's own name, as it is on disk
  long size = 0;
  dos_stamp stamp;
  bool is_dir = false;
};
bool dos_wildcard_match(std::string_view pattern, std::string_view name);
// Entries of the directory named in `pattern` ("USER1\*.OUT") whose names
// match its last component, sorted by name (case-insensitive).
std::vector<dos_find_entry> dos_find(std::string_view pattern, bool with_dirs = false);

// Free memory for the program, in bytes.
long long dos_free_memory();
