// One product of the service's index listing as it prints it: the labelled
// lines, "Description:", the description lines as given, the dashes.
#pragma once
#include <string>
#include <vector>

inline std::string listing_block(const std::string& product, const std::string& keyword, const std::string& page,
                                 const std::vector<std::string>& description) {
  std::string s = "Product       : " + product + "\n" + "Keyword       : " + keyword + "\n" +
                  "Category      : Computing\n" + "Page #        : " + page + "\n" + "GE Mail       : " + keyword +
                  "$\n" + "Surcharge     : No\n" + "Star*Service  : No\n" + "Description:\n";
  for (const std::string& d : description) s += d + "\n";
  return s + std::string(68, '-') + "\n";
}
