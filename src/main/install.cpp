#include "main/install.h"

#include <sys/stat.h>

#include <cstdio>

#include "config/settings.h"
#include "platform/dosfile.h"

int install_new_installation() {
  if (dos_exists(user_config_path)) return 0;
  dos_mkdir("SYS");
  int written = 0;
  for (const installed_file& f : installed_files()) {
    if (dos_exists(f.dos_name)) continue;
    FILE* out = dos_fopen(f.dos_name, "wb");
    if (!out) continue;
    bool ok = fwrite(f.bytes, 1, f.size, out) == f.size;
    ok = fclose(out) == 0 && ok;
    if (!ok) {
      dos_remove(f.dos_name);
      continue;
    }
    if (f.executable) chmod(dos_host_path(f.dos_name).c_str(), 0755);
    ++written;
  }
  return written;
}
