// A parameterised test's name from its case's `what`: GoogleTest takes
// letters, digits and underscores only, so every other character becomes
// an underscore.
#pragma once
#include <cctype>
#include <string>

struct name_from_what {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string n = info.param.what;
    for (char& ch : n)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
  }
};
