#include "platform/dosfile.h"

#include "platform/critical.h"
#include "platform/write_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
std::string root_dir = ".";

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Finds `component` inside directory `dir`, exact name first, then ignoring case.
std::string resolve_component(const std::string& dir, std::string_view component) {
  std::string exact = dir + "/" + std::string(component);
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) return std::string(component);
  if (DIR* d = opendir(dir.c_str())) {
    std::string found;
    while (dirent* e = readdir(d)) {
      if (same_nocase(e->d_name, component)) {
        found = e->d_name;
        break;
      }
    }
    closedir(d);
    if (!found.empty()) return found;
  }
  return upper(component);
}

bool is_host_path(std::string_view name) { return !name.empty() && (name[0] == '/' || name.substr(0, 2) == "~/"); }
}  // namespace

void dos_set_root(const std::string& dir) { root_dir = dir.empty() ? "." : dir; }
const std::string& dos_root() { return root_dir; }

std::string dos_host_path(std::string_view dos_name) {
  if (is_host_path(dos_name)) {
    if (dos_name[0] == '~') {
      const char* home = getenv("HOME");
      return std::string(home ? home : "") + std::string(dos_name.substr(1));
    }
    return std::string(dos_name);
  }
  std::string_view rest = dos_name;
  // A drive letter names the installation's one drive.
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) rest.remove_prefix(2);
  std::string path = root_dir;
  while (!rest.empty()) {
    size_t cut = rest.find_first_of("\\/");
    std::string_view component = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      path += "/..";
      continue;
    }
    path += "/" + resolve_component(path, component);
  }
  return path;
}

namespace {
// Opens an existing file for reading ("r" modes) only when it is a regular
// file: a device or a FIFO in its place would hang the reader (/dev/zero
// never ends, a FIFO blocks at open). Anything else fails as a missing file.
FILE* fopen_regular(const std::string& path, const char* mode) {
  bool update = std::strchr(mode, '+') != nullptr;
  int fd = open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENOENT;
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  FILE* f = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
  if (!f) {
    int why = errno;
    close(fd);
    errno = why;
  }
  return f;
}

// Opens for writing ("w" and "a" modes) without ever waiting: a FIFO no
// program reads fails at once (ENXIO), as a device that is not ready does.
// Only a regular file is taken, or with devices_too also a character device
// or a FIFO with a reader. The file is cut to nothing ("w") only once it is
// known to be a regular file.
FILE* fopen_for_writing(const std::string& path, const char* mode, bool devices_too) {
  // Write-only first: opened for update a FIFO would be its own reader.
  int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (mode[0] == 'a') flags |= O_APPEND;
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // Not the disk's fault: a FIFO without a reader, a device not ready.
    struct stat there;
    if (errno == ENXIO) errno = stat(path.c_str(), &there) == 0 && S_ISFIFO(there.st_mode) ? EPIPE : EAGAIN;
    return nullptr;
  }
  struct stat st;
  bool taken =
      fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (devices_too && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))));
  int why = taken ? 0 : DOS_NOT_REGULAR;
  std::string stream_mode(1, mode[0]);
  stream_mode += 'b';
  if (taken && S_ISREG(st.st_mode) && std::strchr(mode, '+')) {
    int both = open(path.c_str(), (flags & ~(O_WRONLY | O_CREAT)) | O_RDWR);
    if (both < 0) {
      taken = false, why = errno;
    } else {
      close(fd);
      fd = both;
      stream_mode += '+';
    }
  }
  if (taken && mode[0] == 'w' && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) taken = false, why = errno;
  int now = taken ? fcntl(fd, F_GETFL) : -1;
  if (taken && (now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0)) taken = false, why = errno;
  FILE* f = taken ? fdopen(fd, stream_mode.c_str()) : nullptr;
  if (taken && !f) why = errno;
  if (!f) {
    close(fd);
    errno = why;
  }
  return f;
}

// Where a file's content really lives: the target of a symbolic link (and
// of a link to a link), so that a replaced file stays shared.
std::string through_links(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      size_t slash = at.find_last_of('/');
      target = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
    }
    at = target;
  }
  return at;
}
}  // namespace

FILE* dos_fopen(std::string_view dos_name, const char* mode) {
  std::string path = dos_host_path(dos_name);
  FILE* f = nullptr;
  bool existing = mode[0] == 'r';
  critical_retry(
      [&] { return (f = existing ? fopen_regular(path, mode) : fopen_for_writing(path, mode, false)) != nullptr; });
  return f;
}

FILE* dos_fopen_target(std::string_view dos_name, const char* mode) {
  std::string path = dos_host_path(dos_name);
  FILE* f = nullptr;
  critical_retry([&] { return (f = fopen_for_writing(path, mode, true)) != nullptr; });
  return f;
}

std::string dos_open_failure_text(int errno_value) {
  switch (errno_value) {
    case DOS_NOT_REGULAR: return "it is not a regular file";
    case EPIPE: return "no program reads that pipe";
    case EAGAIN:
    case EBUSY:
    case ENXIO: return "the device is not ready";
    case EISDIR: return "it is a directory";
    default: return std::strerror(errno_value);
  }
}

bool dos_read_file(std::string_view dos_name, std::string& out) {
  out.clear();
  FILE* f = dos_fopen(dos_name, "rb");
  if (!f) return false;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  fclose(f);
  return true;
}

bool dos_replace_file(std::string_view dos_name, std::string_view text, bool owner_only) {
  std::string host = through_links(dos_host_path(dos_name));
  std::string temp;
  int fd = -1;
  critical_retry([&] {
    temp = host + "~XXXXXX";
    return (fd = mkstemp(temp.data())) >= 0;
  });
  if (fd < 0) return false;
  mode_t mode = 0600;
  struct stat st;
  if (!owner_only && stat(host.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else if (!owner_only) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
  int why = errno;
  if (close(fd) != 0 && ok) ok = false, why = errno;
  if (ok && rename(temp.c_str(), host.c_str()) != 0) ok = false, why = errno;
  if (!ok) {
    unlink(temp.c_str());
    errno = why;  // the caller reports why
    return false;
  }
  return true;
}

bool dos_replace_file_with(std::string_view dos_name, const std::function<void(FILE*)>& write) {
  char* bytes = nullptr;
  size_t length = 0;
  FILE* f = open_memstream(&bytes, &length);
  if (!f) return false;
  write(f);
  bool ok = ferror(f) == 0;
  ok = fclose(f) == 0 && ok;
  ok = ok && dos_replace_file(dos_name, std::string_view(bytes, length));
  free(bytes);
  return ok;
}

bool dos_exists(std::string_view dos_name) {
  struct stat st;
  return stat(dos_host_path(dos_name).c_str(), &st) == 0;
}

bool dos_is_dir(std::string_view dos_name) {
  struct stat st;
  return stat(dos_host_path(dos_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool dos_mkdir(std::string_view dos_name) {
  std::string path = dos_host_path(dos_name);
  return critical_retry([&] { return mkdir(path.c_str(), 0777) == 0; });
}

bool dos_rename(std::string_view from, std::string_view to) {
  std::string src = dos_host_path(from);
  std::string dst = dos_host_path(to);
  // DOS refuses to rename onto an existing file.
  struct stat st;
  if (src != dst && stat(dst.c_str(), &st) == 0) return false;
  return critical_retry([&] { return rename(src.c_str(), dst.c_str()) == 0; });
}

bool dos_remove(std::string_view dos_name) {
  std::string path = dos_host_path(dos_name);
  return critical_retry([&] { return unlink(path.c_str()) == 0; });
}

long dos_file_length(std::string_view dos_name) {
  struct stat st;
  if (stat(dos_host_path(dos_name).c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

uint16_t dos_pack_date(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}
uint16_t dos_pack_time(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour * 2048 + minute * 32 + second / 2);
}
void dos_unpack_date(uint16_t date, int& year, int& month, int& day) {
  year = 1980 + (date >> 9);
  month = (date >> 5) & 15;
  day = date & 31;
}
void dos_unpack_time(uint16_t time, int& hour, int& minute, int& second) {
  hour = time >> 11;
  minute = (time >> 5) & 63;
  second = (time & 31) * 2;
}

dos_stamp dos_stamp_from_time(time_t t) {
  struct tm lt {};
  localtime_r(&t, &lt);
  int year = std::clamp(lt.tm_year + 1900, 1980, 2107);
  return {dos_pack_date(year, lt.tm_mon + 1, lt.tm_mday), dos_pack_time(lt.tm_hour, lt.tm_min, lt.tm_sec)};
}

time_t dos_stamp_to_time(dos_stamp s) {
  struct tm lt {};
  int year, month, day, hour, minute, second;
  dos_unpack_date(s.date, year, month, day);
  dos_unpack_time(s.time, hour, minute, second);
  lt.tm_year = year - 1900;
  lt.tm_mon = month - 1;
  lt.tm_mday = day;
  lt.tm_hour = hour;
  lt.tm_min = minute;
  lt.tm_sec = second;
  lt.tm_isdst = -1;
  return mktime(&lt);
}

bool dos_get_stamp(std::string_view dos_name, dos_stamp& out) {
  struct stat st;
  if (stat(dos_host_path(dos_name).c_str(), &st) != 0) return false;
  out = dos_stamp_from_time(st.st_mtime);
  return true;
}

bool dos_set_stamp(std::string_view dos_name, dos_stamp s) {
  std::string path = dos_host_path(dos_name);
  time_t t = dos_stamp_to_time(s);
  struct timeval times[2];
  times[0].tv_sec = t;
  times[0].tv_usec = 0;
  times[1] = times[0];
  return utimes(path.c_str(), times) == 0;
}

namespace {
// Matches one part (name or extension) of a DOS pattern.
bool match_part(std::string_view pat, std::string_view s) {
  size_t i = 0;
  for (; i < pat.size(); ++i) {
    char p = pat[i];
    if (p == '*') return true;
    if (p == '?') {
      if (i < s.size()) continue;
      // "?" past the end matches nothing, but only if the rest is wildcards.
      for (size_t j = i; j < pat.size(); ++j)
        if (pat[j] != '?' && pat[j] != '*') return false;
      return true;
    }
    if (i >= s.size() || std::toupper(static_cast<unsigned char>(p)) != std::toupper(static_cast<unsigned char>(s[i])))
      return false;
  }
  return i == s.size();
}

void split_name(std::string_view full, std::string_view& name, std::string_view& ext) {
  size_t dot = full.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    name = full;
    ext = {};
  } else {
    name = full.substr(0, dot);
    ext = full.substr(dot + 1);
  }
}
}  // namespace

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return name != "." && name != "..";
  std::string_view pn, pe, nn, ne;
  split_name(pattern, pn, pe);
  split_name(name, nn, ne);
  return match_part(pn, nn) && match_part(pe, ne);
}

std::vector<dos_find_entry> dos_find(std::string_view pattern, bool with_dirs) {
  std::vector<dos_find_entry> out;
  size_t cut = pattern.find_last_of("\\/");
  std::string dir_name = cut == std::string_view::npos ? std::string() : std::string(pattern.substr(0, cut));
  std::string_view file_pattern = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  std::string dir = dir_name.empty() ? (is_host_path(pattern) ? "/" : root_dir) : dos_host_path(dir_name);
  if (cut == 0) dir = "/";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    // "." never; ".." with the directories, whatever the pattern.
    if (n == "." || (n == ".." && !with_dirs)) continue;
    if (n != ".." && !dos_wildcard_match(file_pattern, n)) continue;
    struct stat st;
    std::string full = dir + "/" + std::string(n);
    if (stat(full.c_str(), &st) != 0) continue;
    bool is_dir = S_ISDIR(st.st_mode);
    if (is_dir && !with_dirs) continue;
    if (!is_dir && !S_ISREG(st.st_mode)) continue;
    dos_find_entry entry;
    entry.name = std::string(n);
    entry.size = static_cast<long>(st.st_size);
    entry.stamp = dos_stamp_from_time(st.st_mtime);
    entry.is_dir = is_dir;
    out.push_back(std::move(entry));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const dos_find_entry& a, const dos_find_entry& b) {
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return out;
}

long long dos_free_memory() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  if (pages < 0 || size < 0) return 0;
  return static_cast<long long>(pages) * size;
}
