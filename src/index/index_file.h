// The index of services on disk: the service's product listing as captured
// (SYS\GE_INDEX.TXT) and the indexed file made from it (SYS\GE_INDEX.DAT).
//
// The listing is a run of blocks, labels 15 characters wide and the value
// from the 17th character:
//   Product       : IBM PC RoundTable
//   Keyword       : IBMPC
//   Category      : Computing
//   Page #        : 615
//   GE Mail       : IBMPC$
//   Surcharge     : No
//   Star*Service  : No
//   Description:
//    Everything for the IBM PC and compatibles: ...
//   --------------------------------------------------------------------
//
// The indexed file (little-endian): a 16-bit record count N, N + 1 32-bit
// offsets (entry i where record i starts, entry N the end of the last), then
// the records. A record is seven terminated fixed fields (116 bytes) and
// the terminated description (at most 906 characters).
//
// Pure: no screen. An open index (index_file) owns its stream and offset
// table from open_index() until close_index().
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* index_text_name = "SYS\\GE_INDEX.TXT";
inline constexpr const char* index_file_name = "SYS\\GE_INDEX.DAT";

// A record's fields: where each starts and how many characters it holds
// (a terminator follows, so the next field starts width + 1 further on).
struct index_field_layout {
  int offset;
  int width;
};
inline constexpr index_field_layout index_page{0, 4};
inline constexpr index_field_layout index_product{5, 36};
inline constexpr index_field_layout index_keyword{42, 12};
inline constexpr index_field_layout index_category{55, 23};
inline constexpr index_field_layout index_mail{79, 12};
inline constexpr index_field_layout index_surcharge{92, 3};
inline constexpr index_field_layout index_basic{96, 19};
inline constexpr index_field_layout index_description{116, 906};
// The page, product and keyword: what one line of the list needs.
inline constexpr size_t index_list_bytes = 55;
// The longest record: the fixed fields, the longest description, its end.
inline constexpr size_t index_record_max = 116 + 906 + 1;
// A description grows by whole lines until it holds this many characters.
inline constexpr size_t index_description_grow = 830;
// The record count is 16-bit.
inline constexpr long index_max_records = 65535;

// A record's fields as texts (CP437, as the listing had them).
struct index_entry {
  std::string page, product, keyword, category, mail, surcharge, basic, description;
};

// The indexed file made from a listing's text.
struct index_build {
  std::string bytes;        // the whole indexed file
  long records = 0;         // records written
  long products_left = 0;   // products past the 65535th, not written
  long missing_labels = 0;  // label lines that were not where expected
};
index_build build_index(std::string_view listing);

// One record's bytes, and a record's bytes read back into fields. Every
// field is bounded by its width and by the bytes given.
std::string encode_index_record(const index_entry& e);
index_entry decode_index_record(std::span<const char> bytes);
std::string index_field_text(std::span<const char> bytes, index_field_layout field);

// Converts SYS\GE_INDEX.TXT into SYS\GE_INDEX.DAT and deletes the text:
// 1 when the indexed file was made, 0 when the text did not open (it is
// deleted too) or the indexed file could not be written (the text then
// stays, so the next opening tries again). The console bell rings once for
// every label line that was not where it belongs. products_left, when
// given, receives the count of products past the 65535th that were left
// out.
int convert_index(long* products_left = nullptr);

// An open indexed file. A damaged file is read as its offsets give: the
// count is cut to the entries whose offsets the file holds, and every
// offset is bounded by the file's length.
struct index_file {
  FILE* stream = nullptr;
  long length = 0;                // bytes in the file
  uint16_t count = 0;             // N
  std::vector<uint32_t> offsets;  // N + 1 entries
};
// Opens SYS\GE_INDEX.DAT; nullptr when there is none.
index_file* open_index();
// Takes over an open stream (a file, or memory for tests).
index_file* open_index_stream(FILE* stream);
// Reads record i into the buffer: size bytes, or with size 0 the whole
// record (the difference of offsets i + 1 and i), never more than the
// buffer holds; the rest of the buffer is zeros. 1 when some of the record
// lies in the file, 0 when nothing could be read (i >= N, or the record
// starts past the file's end).
int read_index_record(index_file* file, int i, std::span<char> buffer, size_t size);
// Frees the table and closes the stream.
void close_index(index_file* file);
