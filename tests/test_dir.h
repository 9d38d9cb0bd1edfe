// Test helpers for files: a scratch installation directory for one test,
// removed afterwards, a file-size limit that stands in for a full disk, and
// whole files in one call: read by DOS name, or written and read at a host
// path.
#pragma once
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/dosfile.h"

struct scratch_dir {
  std::string path;
  scratch_dir() {
    char tmpl[] = "/tmp/oru-test-XXXXXX";
    path = mkdtemp(tmpl);
    dos_set_root(path);
  }
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    dos_set_root(".");
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
};

// While it lives, a file can grow to `bytes` at most (writes past it fail,
// as on a full disk).
struct file_size_limit {
  struct rlimit saved {};
  void (*saved_handler)(int) = nullptr;
  explicit file_size_limit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    saved_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;
};

// The bytes of a file as they stand; empty when it cannot be read.
inline std::string file_bytes(std::string_view dos_name) {
  std::string bytes;
  dos_read_file(dos_name, bytes);
  return bytes;
}
// A whole file at a host path (not a DOS name), bytes as they stand. A file
// that cannot be read gives "".
inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
