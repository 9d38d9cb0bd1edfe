#include "main/install.h"

#include <sys/stat.h>

#include "config/settings.h"
#include "platform/dosfile.h"

int install_new_installation() {
  if (dos_exists(user_config_path)) return 0;
  dos_mkdir("SYS");
  int written = 0;
  for (const installed_file& f : installed_files()) {
    if (dos_exists(f.dos_name)) continue;
    if (!dos_replace_file(f.dos_name, std::string_view(reinterpret_cast<const char*>(f.bytes), f.size))) continue;
    if (f.executable) chmod(dos_host_path(f.dos_name).c_str(), 0755);
    ++written;
  }
  return written;
}
