// libFuzzer target: the listing converter on arbitrary captured text. What
// it makes must read back whole: the count it wrote, every record within
// its limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "index_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  index_build b = build_index(std::string_view(reinterpret_cast<const char*>(data), size));
  index_read_back r = read_back_index(b.bytes);
  if (!r.opened || r.count != b.records || static_cast<long>(r.records.size()) != b.records) std::abort();
  for (const index_entry& e : r.records)
    if (e.description.size() > 906 || e.page.size() > 4 || e.product.size() > 36) std::abort();
  return 0;
}
