#include "platform/dos_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Every character dos_text_getc gives for the bytes, up to end of file.
std::string read_all(const std::string& bytes) {
  std::string copy = bytes;
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  std::string out;
  for (int c; (c = dos_text_getc(f)) != EOF;) out.push_back(static_cast<char>(c));
  fclose(f);
  return out;
}

std::string written(std::string_view text) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  dos_text_puts(f, text);
  fclose(f);
  std::string out(buf, size);
  free(buf);
  return out;
}

}  // namespace

TEST(DosText, CrLfReadsAsOneLineFeedAndEveryOtherByteAsItStands) {
  struct {
    const char* what;
    std::string disk, memory;
  } cases[] = {
      {"line ends", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"a lone CR stays", "lone\rcr\r\n", "lone\rcr\n"},
      {"CR CR LF: the first CR stays", "a\r\r\nb", "a\r\nb"},
      {"a lone LF stays", "a\nb", "a\nb"},
      {"CR at the end of the file", "end\r", "end\r"},
      {"LF CR is not a line end", "a\n\rb", "a\n\rb"},
      {"NUL and bit 7 pass", std::string("\0\xff\r\n", 4), std::string("\0\xff\n", 3)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.disk), c.memory) << c.what;
}

TEST(DosText, LineFeedsAreWrittenAsCrLf) {
  struct {
    std::string memory, disk;
  } cases[] = {
      {"one\ntwo\n", "one\r\ntwo\r\n"},
      {"no line end", "no line end"},
      {"\n\n", "\r\n\r\n"},
      {"a lone\rcr", "a lone\rcr"},
      {std::string("\0x\n", 3), std::string("\0x\r\n", 4)},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.memory), c.disk) << c.memory;
    EXPECT_EQ(read_all(written(c.memory)), c.memory) << "back: " << c.memory;
  }
}
