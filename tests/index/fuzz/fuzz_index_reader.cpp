// libFuzzer target: the indexed-file reader on arbitrary (damaged) files.
// Every record it gives lies within its fields' widths.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "index_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  index_read_back r = read_back_index(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!r.opened) std::abort();
  if (size >= 2 && r.count > static_cast<int>((size - 2) / 4)) std::abort();
  for (const index_entry& e : r.records)
    if (e.description.size() > 906 || e.keyword.size() > 12) std::abort();
  return 0;
}
