// Libraries opened when a feature needs them: a library that is there, one
// that is not, one without the function asked for, and a stand-in named by
// a test.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedLibrary, OpensFindsAndNamesWhatIsMissing) {
  struct {
    const char* what;
    const char* file;
    const char* function;
    bool opens, finds;
    const char* says;  // in why(), "" when all is well
  } cases[] = {
      {"there, with the function", "libz.so.1", "zlibVersion", true, true, ""},
      {"there, without the function", "libz.so.1", "ssh_new", true, false, "libz.so.1 has no ssh_new"},
      {"not installed", "libnot-installed-here.so.9", "zlibVersion", false, false,
       "libnot-installed-here.so.9 cannot be loaded"},
  };
  for (const auto& c : cases) {
    shared_library lib(c.file);
    EXPECT_EQ(lib.ok(), c.opens) << c.what << ": " << lib.why();
    const char* (*version)() = nullptr;
    EXPECT_EQ(lib.bind(version, c.function), c.finds) << c.what;
    EXPECT_EQ(version != nullptr, c.finds) << c.what;
    if (c.finds) { EXPECT_STRNE(version(), "") << c.what; }
    EXPECT_NE(lib.why().find(c.says), std::string::npos) << c.what << ": " << lib.why();
    if (!*c.says) { EXPECT_EQ(lib.why(), "") << c.what; }
  }
}

TEST(SharedLibrary, AStandInIsOpenedUnderTheNameAskedFor) {
  library_stand_in("libz.so.1", "libnot-installed-here.so.9");
  EXPECT_EQ(library_opened_for("libz.so.1"), "libnot-installed-here.so.9");
  EXPECT_EQ(library_opened_for("libm.so.6"), "libm.so.6");
  shared_library missing("libz.so.1");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.file(), "libz.so.1");
  EXPECT_NE(missing.why().find("libz.so.1 cannot be loaded"), std::string::npos) << missing.why();
  library_stand_in("libz.so.1", "");
  EXPECT_EQ(library_opened_for("libz.so.1"), "libz.so.1");
  EXPECT_TRUE(shared_library("libz.so.1").ok());
}

struct z_functions {
  const char* (*zlibVersion)() = nullptr;
  unsigned long (*crc32)(unsigned long, const unsigned char*, unsigned) = nullptr;
};
bool bind_z(shared_library& so, z_functions& f) {
  return so.bind(f.zlibVersion, "zlibVersion") && so.bind(f.crc32, "crc32");
}

TEST(SharedLibrary, AFeaturesFunctionsAreFoundTogetherAndKept) {
  library_functions<z_functions> z("libz.so.1", bind_z);
  std::string why;
  // Missing first: nothing is kept, and the real library is still found after.
  library_stand_in("libz.so.1", "libnot-installed-here.so.9");
  EXPECT_EQ(z.load(why), nullptr);
  EXPECT_NE(why.find("libz.so.1 cannot be loaded"), std::string::npos) << why;
  library_stand_in("libz.so.1", "");
  const z_functions* f = z.load(why);
  ASSERT_NE(f, nullptr) << why;
  EXPECT_EQ(f->crc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9), 0xCBF43926UL);
  EXPECT_EQ(z->zlibVersion, f->zlibVersion);
  // Found once, a stand-in that is missing still fails the load (a test's
  // machine without the library), and the kept table serves the next.
  library_stand_in("libz.so.1", "libnot-installed-here.so.9");
  EXPECT_EQ(z.load(why), nullptr);
  library_stand_in("libz.so.1", "");
  EXPECT_EQ(z.load(why), f);
  // A library without one of the functions is refused whole.
  library_functions<z_functions> m("libm.so.6", bind_z);
  EXPECT_EQ(m.load(why), nullptr);
  EXPECT_NE(why.find("libm.so.6 has no zlibVersion"), std::string::npos) << why;
}

}  // namespace
