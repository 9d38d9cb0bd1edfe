#include "index/index_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_check.h"
#include "listing_block.h"
#include "sim/sim.h"
#include "sim/world.h"
#include "test_dir.h"

namespace {

struct convert_case {
  const char* what;
  std::string listing;
  std::vector<std::string> products;  // in record order
  long missing_labels;
  std::string first_description;  // of record 0, when there is one
};

TEST(ConvertIndex, Listings) {
  std::string swapped = listing_block("Swapped RoundTable", "SWAP", "700", {" Labels out of order."});
  swapped.replace(swapped.find("Keyword"), 7, "Categor");  // "Categor       :" is no label
  const std::string long_line(79, 'x');
  std::vector<std::string> long_description(15, " " + long_line);
  const convert_case cases[] = {
      {"no product line: an empty index", "Welcome to GEnie\nNothing here.\n", {}, 0, ""},
      {"one block, the service's indent of every line dropped once",
       listing_block("IBM PC RoundTable", "IBMPC", "615", {" Everything for the IBM PC and", " compatibles."}),
       {"IBM PC RoundTable"},
       0,
       "Everything for the IBM PC and compatibles."},
      {"the first description line loses its first character",
       listing_block("A", "A", "1", {"XHello", "world"}),
       {"A"},
       0,
       "Hello world"},
      {"a label out of place leaves its field empty and keeps the others",
       swapped,
       {"Swapped RoundTable"},
       1,
       "Labels out of order."},
      {"a block cut short is dropped, the product line after it starts the next",
       "Product       : Lost\nKeyword       : L\n" + listing_block("Kept", "K", "2", {" Kept."}),
       {"Kept"},
       6,
       "Kept."},
      {"a block without its description line is dropped",
       "Product       : Lost\nKeyword       : L\nCategory      : C\nPage #        : 9\nGE Mail       : M\n"
       "Surcharge     : No\nStar*Service  : No\n Text\n--------------------\n" +
           listing_block("Kept", "K", "2", {" Kept."}),
       {"Kept"},
       1,
       "Kept."},
      {"an empty description does not swallow the next block",
       listing_block("Empty", "E", "3", {}) + listing_block("Next", "N", "4", {" Next."}),
       {"Empty", "Next"},
       0,
       ""},
      {"CR LF line ends",
       "Product       : Dos\r\nKeyword       : D\r\nCategory      : C\r\nPage #        : 5\r\n"
       "GE Mail       : M\r\nSurcharge     : No\r\nStar*Service  : No\r\nDescription:\r\n Text.\r\n"
       "--------------------\r\n",
       {"Dos"},
       0,
       "Text."},
      {"the listing ends inside a description",
       "Product       : Cut\nKeyword       : C\nCategory      : C\n"
       "Page #        : 6\nGE Mail       : M\nSurcharge     : No\n"
       "Star*Service  : No\nDescription:\n Half a",
       {"Cut"},
       0,
       "Half a"},
      {"a long description stops at the line that passes 830 and is cut to 906",
       listing_block("Long", "L", "7", long_description),
       {"Long"},
       0,
       ""},
  };
  for (const convert_case& c : cases) {
    SCOPED_TRACE(c.what);
    index_build b = build_index(c.listing);
    EXPECT_EQ(b.missing_labels, c.missing_labels);
    index_read_back r = read_back_index(b.bytes);
    ASSERT_TRUE(r.opened);
    ASSERT_EQ(r.records.size(), c.products.size());
    for (size_t i = 0; i < c.products.size(); ++i) EXPECT_EQ(r.records[i].product, c.products[i]);
    if (!r.records.empty() && !c.first_description.empty()) {
      EXPECT_EQ(r.records[0].description, c.first_description);
    }
  }
  // The long one: 11 lines of 79 reach 879 (the 11th passes 830), then
  // nothing more; with longer lines the cut at 906 holds.
  index_build b = build_index(listing_block("Long", "L", "7", long_description));
  EXPECT_EQ(read_back_index(b.bytes).records[0].description.size(), 11u * 80 - 1);
  std::vector<std::string> wide(12, " " + std::string(200, 'y'));
  b = build_index(listing_block("Wide", "W", "8", wide));
  EXPECT_EQ(read_back_index(b.bytes).records[0].description.size(), 906u);
}

TEST(ConvertIndex, FieldsAreCutToTheirWidths) {
  index_build b = build_index(listing_block(std::string(50, 'P'), std::string(20, 'K'), "12345", {" d"}));
  index_entry e = read_back_index(b.bytes).records.at(0);
  EXPECT_EQ(e.page, "1234");
  EXPECT_EQ(e.product, std::string(36, 'P'));
  EXPECT_EQ(e.keyword, std::string(12, 'K'));
  EXPECT_EQ(e.mail, std::string(12, 'K'));
  EXPECT_EQ(e.category, "Computing");
  EXPECT_EQ(e.surcharge, "No");
  EXPECT_EQ(e.basic, "No");
}

TEST(ConvertIndex, FileLayout) {
  index_build b = build_index(listing_block("IBM PC RoundTable", "IBMPC", "615", {" Hello"}) +
                              listing_block("GE Mail", "MAIL", "200", {" Mail."}));
  const std::string& s = b.bytes;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
                                 static_cast<unsigned char>(s[at + 2]) << 16 |
                                 static_cast<unsigned char>(s[at + 3]) << 24);
  };
  ASSERT_EQ(s.size(), 2u + 12 + (117 + 5) + (117 + 5));
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(u32(2), 14u);
  EXPECT_EQ(u32(6), 14u + 122);
  EXPECT_EQ(u32(10), s.size());
  std::string r0 = s.substr(14, 122);
  EXPECT_EQ(r0.substr(0, 4), std::string("615\0", 4));
  EXPECT_EQ(r0.substr(5, 18), std::string("IBM PC RoundTable\0", 18));
  EXPECT_EQ(r0.substr(42, 6), std::string("IBMPC\0", 6));
  EXPECT_EQ(r0.substr(116), std::string("Hello\0", 6));
  // Bytes after a field's terminator are zeros.
  EXPECT_EQ(r0.substr(23, 19), std::string(19, '\0'));
}

TEST(ConvertIndex, RecordCountIsCutAt65535) {
  std::string one = listing_block("P", "K", "1", {" d"});
  std::string listing;
  for (int i = 0; i < 65537; ++i) listing += one;
  index_build b = build_index(listing);
  EXPECT_EQ(b.records, 65535);
  EXPECT_EQ(b.products_left, 2);
  EXPECT_EQ(static_cast<unsigned char>(b.bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(b.bytes[1]), 0xFF);
  EXPECT_EQ(read_back_index(b.bytes).records.size(), 65535u);
}

TEST(ConvertIndex, TheTextFileIsConvertedAndDeleted) {
  scratch_dir dir;
  dos_mkdir("SYS");
  // No text: nothing made.
  EXPECT_EQ(convert_index(), 0);
  EXPECT_FALSE(dos_exists(index_file_name));
  write_file(dos_host_path(index_text_name), listing_block("A", "A", "1", {" a"}));
  long left = -1;
  EXPECT_EQ(convert_index(&left), 1);
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(dos_exists(index_text_name));
  EXPECT_EQ(read_back_index(file_bytes(index_file_name)).records.size(), 1u);
  // A disk too full for the indexed file keeps the text for the next try.
  write_file(dos_host_path(index_text_name), listing_block("B", "B", "2", {" b"}));
  dos_remove(index_file_name);
  {
    file_size_limit full(64);
    EXPECT_EQ(convert_index(), 0);
  }
  EXPECT_TRUE(dos_exists(index_text_name));
  EXPECT_FALSE(dos_exists(index_file_name));
}

// A damaged indexed file is read as far as its offsets reach into it.
struct damaged_case {
  const char* what;
  std::string bytes;
  int count;         // N as the reader takes it
  size_t records;    // records with some bytes in the file
  std::string last;  // product of the last record read
};

TEST(ReadIndex, DamagedFiles) {
  const std::string good = build_index(listing_block("One", "O", "1", {" a"}) + listing_block("Two", "T", "2", {" b"}) +
                                       listing_block("Three", "E", "3", {" c"}))
                               .bytes;
  std::string too_many = good;
  too_many[0] = static_cast<char>(0xFF);
  too_many[1] = static_cast<char>(0x7F);
  std::string past_end = good;
  past_end[2 + 4 * 2 + 3] = 0x40;  // record 2 starts far past the end
  std::string backwards = good;
  backwards[2 + 4 * 3] = 0;  // the end entry before record 2's start
  backwards[2 + 4 * 3 + 1] = 0;
  const damaged_case cases[] = {
      {"whole", good, 3, 3, "Three"},
      {"empty file", "", 0, 0, ""},
      {"one byte", "\x05", 0, 0, ""},
      {"count but no table", std::string("\x03\x00\x10\x00", 4), 0, 0, ""},
      {"cut inside the last record", good.substr(0, good.size() - 60), 3, 3, "Three"},
      {"cut inside the first record", good.substr(0, 2 + 16 + 10), 3, 1, "One"},
      {"a count larger than its table", too_many, 3, 3, "Three"},
      {"an offset past the end", past_end, 3, 2, "Two"},
      {"offsets going backwards", backwards, 3, 3, ""},
  };
  for (const damaged_case& c : cases) {
    SCOPED_TRACE(c.what);
    index_read_back r = read_back_index(c.bytes);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.lines.size(), c.records);
    ASSERT_EQ(r.records.size(), c.records);
    if (!r.records.empty()) { EXPECT_EQ(r.records.back().product, c.last); }
  }
}

TEST(ReadIndex, RecordsPastTheCountAndMissingFile) {
  scratch_dir dir;
  EXPECT_EQ(open_index(), nullptr);
  dos_mkdir("SYS");
  write_file(dos_host_path(index_file_name), build_index(listing_block("One", "O", "1", {" a"})).bytes);
  index_file* f = open_index();
  ASSERT_NE(f, nullptr);
  std::vector<char> buf(index_record_max, 'z');
  EXPECT_EQ(read_index_record(f, 1, buf, 0), 0);
  EXPECT_EQ(read_index_record(f, -1, buf, 0), 0);
  EXPECT_EQ(read_index_record(f, 0, buf, 0), 1);
  EXPECT_EQ(decode_index_record(buf).product, "One");
  // Never more than the buffer holds.
  char small[8];
  EXPECT_EQ(read_index_record(f, 0, small, 0), 1);
  EXPECT_EQ(small[0], '1');
  EXPECT_EQ(small[1], '\0');
  close_index(f);
}

}  // namespace

namespace {

// The simulated service's listing: 300 products, six of them with pages the
// service serves.
TEST(ConvertIndex, TheServicesListing) {
  const std::string listing = sim_generate_listing(sim_options{}.seed, 300);
  index_build b = build_index(listing);
  EXPECT_EQ(b.missing_labels, 0);
  index_read_back r = read_back_index(b.bytes);
  ASSERT_EQ(r.records.size(), 300u);
  bool found = false;
  for (const index_entry& e : r.records) {
    SCOPED_TRACE(e.product);
    EXPECT_FALSE(e.product.empty());
    EXPECT_FALSE(e.keyword.empty());
    EXPECT_EQ(e.page.find_first_not_of("0123456789"), std::string::npos);
    // One blank between the lines' words, none in front.
    EXPECT_EQ(e.description.find("  "), std::string::npos);
    ASSERT_FALSE(e.description.empty());
    EXPECT_NE(e.description[0], ' ');
    if (e.product == "IBM PC RoundTable") {
      found = true;
      EXPECT_EQ(e.page, "615");
      EXPECT_EQ(e.keyword, "IBMPC");
      EXPECT_EQ(e.mail, "IBMPC$");
      EXPECT_EQ(e.description,
                "Everything for the IBM PC and compatibles: bulletin board, conferences and a large software "
                "library.");
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
