// A scratch installation directory for one test, removed afterwards.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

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
