#include "index/index_file.h"

#include <algorithm>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/sound.h"

namespace {

constexpr std::string_view separator = "--------------------";
constexpr std::string_view description_label = "Description:";
// The labelled lines of a block, in their order after the product line.
struct label {
  std::string_view text;
  int width;
  std::string index_entry::*into;
};
constexpr std::string_view product_label = "Product       :";
constexpr label field_labels[] = {
    {"Keyword       :", index_keyword.width, &index_entry::keyword},
    {"Category      :", index_category.width, &index_entry::category},
    {"Page #        :", index_page.width, &index_entry::page},
    {"GE Mail       :", index_mail.width, &index_entry::mail},
    {"Surcharge     :", index_surcharge.width, &index_entry::surcharge},
    {"Star*Service  :", index_basic.width, &index_entry::basic},
};
// The value of a labelled line starts at its 17th character.
constexpr size_t value_column = 16;

// The listing's lines one by one, line ends (LF, CR LF) removed.
struct line_reader {
  std::string_view text;
  size_t at = 0;
  bool ended() const { return at >= text.size(); }
  // The next line; an empty one once the text has ended.
  std::string_view next() {
    if (ended()) return {};
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(at, end - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
  }
};

bool begins(std::string_view line, std::string_view with) { return line.substr(0, with.size()) == with; }

// The line that starts at a position the reader has passed.
std::string_view text_at(const line_reader& in, size_t at) {
  line_reader again{in.text, at};
  return again.next();
}

std::string value_of(std::string_view line, int width) {
  if (line.size() <= value_column) return {};
  return std::string(line.substr(value_column, static_cast<size_t>(width)));
}

std::string_view without_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// After "Description:": the description lines up to the separator line.
// The first line loses its first character (the listing indents it); every
// line then goes in without its leading and trailing blanks, joined to the
// text before it by one blank, so the service's indent of every line does
// not double the blanks. Lines stop adding once the text holds 830
// characters; the text never passes 906.
std::string read_description(line_reader& in) {
  std::string text;
  auto add = [&](std::string_view line) {
    line = without_blanks(line);
    if (line.empty() || text.size() >= index_description_grow) return;
    if (!text.empty()) text += ' ';
    // Whatever passes 906 is cut below; one more shows that it was cut.
    text.append(line.substr(0, static_cast<size_t>(index_description.width) + 1 - text.size()));
  };
  if (in.ended()) return text;
  std::string_view first = in.next();
  // A block whose description is empty ends at once: its separator must not
  // be taken for text, or the next product would be swallowed.
  if (begins(first, separator)) return text;
  if (!first.empty()) first.remove_prefix(1);
  add(first);
  while (!in.ended()) {
    std::string_view line = in.next();
    if (begins(line, separator)) break;
    add(line);
  }
  if (text.size() > static_cast<size_t>(index_description.width)) text.resize(index_description.width);
  return text;
}

void put_field(std::string& record, index_field_layout field, std::string_view value) {
  value = value.substr(0, static_cast<size_t>(field.width));
  std::copy(value.begin(), value.end(), record.begin() + field.offset);
}

void put_u16(std::string& out, size_t at, uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put_u32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t get_u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::string encode_index_record(const index_entry& e) {
  std::string d = e.description.substr(0, static_cast<size_t>(index_description.width));
  std::string record(static_cast<size_t>(index_description.offset) + d.size() + 1, '\0');
  put_field(record, index_page, e.page);
  put_field(record, index_product, e.product);
  put_field(record, index_keyword, e.keyword);
  put_field(record, index_category, e.category);
  put_field(record, index_mail, e.mail);
  put_field(record, index_surcharge, e.surcharge);
  put_field(record, index_basic, e.basic);
  put_field(record, index_description, d);
  return record;
}

std::string index_field_text(std::span<const char> bytes, index_field_layout field) {
  if (static_cast<size_t>(field.offset) >= bytes.size()) return {};
  size_t room = std::min(bytes.size() - static_cast<size_t>(field.offset), static_cast<size_t>(field.width));
  const char* start = bytes.data() + field.offset;
  return std::string(start, strnlen(start, room));
}

index_entry decode_index_record(std::span<const char> bytes) {
  index_entry e;
  e.page = index_field_text(bytes, index_page);
  e.product = index_field_text(bytes, index_product);
  e.keyword = index_field_text(bytes, index_keyword);
  e.category = index_field_text(bytes, index_category);
  e.mail = index_field_text(bytes, index_mail);
  e.surcharge = index_field_text(bytes, index_surcharge);
  e.basic = index_field_text(bytes, index_basic);
  e.description = index_field_text(bytes, index_description);
  return e;
}

index_build build_index(std::string_view listing) {
  index_build out;
  std::string records;
  std::vector<uint32_t> starts;
  line_reader in{listing};
  while (!in.ended()) {
    std::string_view line = in.next();
    if (!begins(line, product_label)) continue;
    index_entry e;
    e.product = value_of(line, index_product.width);
    // Each label is expected on the next line; a line that does not match
    // is still taken, and the field stays empty. A product line ends a
    // block cut short instead: it starts the next block.
    bool cut_short = false;
    for (size_t k = 0; k < std::size(field_labels); ++k) {
      const label& l = field_labels[k];
      size_t before = in.at;
      std::string_view next = in.next();
      if (begins(next, l.text)) {
        e.*l.into = value_of(next, l.width);
        continue;
      }
      if (begins(next, product_label)) {
        in.at = before;
        cut_short = true;
        out.missing_labels += static_cast<long>(std::size(field_labels) - k);
        break;
      }
      ++out.missing_labels;
    }
    // A block without its description line is dropped.
    size_t before = in.at;
    if (cut_short || !begins(in.next(), description_label)) {
      if (!cut_short && begins(text_at(in, before), product_label)) in.at = before;
      ++out.missing_labels;
      continue;
    }
    e.description = read_description(in);
    if (out.records >= index_max_records) {
      ++out.products_left;
      continue;
    }
    starts.push_back(static_cast<uint32_t>(records.size()));
    records += encode_index_record(e);
    ++out.records;
  }
  const size_t table = 2 + 4 * (starts.size() + 1);
  out.bytes.assign(table, '\0');
  put_u16(out.bytes, 0, static_cast<uint32_t>(starts.size()));
  for (size_t i = 0; i < starts.size(); ++i) put_u32(out.bytes, 2 + 4 * i, static_cast<uint32_t>(table + starts[i]));
  put_u32(out.bytes, 2 + 4 * starts.size(), static_cast<uint32_t>(table + records.size()));
  out.bytes += records;
  return out;
}

int convert_index(long* products_left) {
  if (products_left) *products_left = 0;
  std::string listing;
  if (!dos_read_file(index_text_name, listing)) {
    dos_remove(index_text_name);
    return 0;
  }
  index_build built = build_index(listing);
  for (long i = 0; i < built.missing_labels; ++i) ring_bell();
  if (!dos_replace_file(index_file_name, built.bytes)) return 0;
  dos_remove(index_text_name);
  if (products_left) *products_left = built.products_left;
  return 1;
}

index_file* open_index_stream(FILE* stream) {
  if (!stream) return nullptr;
  auto* f = new index_file;
  f->stream = stream;
  if (fseek(stream, 0, SEEK_END) == 0) f->length = std::max(0L, ftell(stream));
  unsigned char head[2] = {0, 0};
  rewind(stream);
  uint16_t count = 0;
  if (fread(head, 1, 2, stream) == 2) count = static_cast<uint16_t>(head[0] | head[1] << 8);
  // Only the entries the file holds count: N + 1 offsets after the count.
  long room = f->length >= 6 ? (f->length - 2) / 4 - 1 : 0;
  f->count = static_cast<uint16_t>(std::clamp<long>(count, 0, room));
  std::vector<unsigned char> raw(4 * (static_cast<size_t>(f->count) + 1));
  size_t got = fread(raw.data(), 1, raw.size(), stream);
  raw.resize(got - got % 4);
  // The records begin right after the table: a first offset that says so
  // tells the table's true size when the count itself is damaged.
  if (raw.size() >= 4) {
    uint32_t first = get_u32(raw.data());
    if (first >= 6 && first <= static_cast<uint32_t>(f->length) && (first - 2) % 4 == 0)
      f->count = static_cast<uint16_t>(std::min<uint32_t>(f->count, (first - 2) / 4 - 1));
  }
  f->offsets.assign(static_cast<size_t>(f->count) + 1, static_cast<uint32_t>(f->length));
  for (size_t i = 0; i < f->offsets.size() && i * 4 + 4 <= raw.size(); ++i)
    f->offsets[i] = std::min(get_u32(&raw[i * 4]), static_cast<uint32_t>(f->length));
  return f;
}

index_file* open_index() { return open_index_stream(dos_fopen(index_file_name, "rb")); }

int read_index_record(index_file* f, int i, std::span<char> buffer, size_t size) {
  std::fill(buffer.begin(), buffer.end(), '\0');
  if (!f || i < 0 || i >= f->count) return 0;
  const long start = f->offsets[static_cast<size_t>(i)];
  if (start >= f->length) return 0;
  size_t want = size;
  if (size == 0) {
    long end = f->offsets[static_cast<size_t>(i) + 1];
    want = end > start ? static_cast<size_t>(end - start) : 0;
  }
  want = std::min({want, buffer.size(), static_cast<size_t>(f->length - start)});
  if (fseek(f->stream, start, SEEK_SET) != 0) return 0;
  size_t got = fread(buffer.data(), 1, want, f->stream);
  return got > 0 || want == 0 ? 1 : 0;
}

void close_index(index_file* f) {
  if (!f) return;
  if (f->stream) fclose(f->stream);
  delete f;
}
