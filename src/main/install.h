// The files every installation needs besides what ORU writes as it runs:
// the help file ORU.HLP, the documentation ORU.DOC, the starting script
// SYS\ORU.SH that runs a chosen application and starts ORU again, and the
// spell checker's main dictionary ORUSPELL.DIC.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

struct installed_file {
  const char* dos_name;
  const unsigned char* bytes;
  size_t size;
  bool executable;
};

// The files as this build of ORU carries them.
std::span<const installed_file> installed_files();
// A new installation (no SYS\ORU_USER.CFG yet) gets each of them that it
// does not have. Files that exist are never replaced. Returns the number
// written.
int install_new_installation();
