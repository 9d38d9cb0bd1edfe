// libFuzzer target: arbitrary bytes from a telnet far end. Fed at once, in
// pieces (a 0xF7 byte of the input chooses where the pieces end) and
// decoded into a buffer of the input's size, the data must agree, never be
// longer than the input, and be what libtelnet alone makes of the bytes;
// the replies must agree too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/telnet_codec.h"
#include "telnet_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input's length chooses the way plain data is taken: each is tried.
  const telnet_runs widths[] = {telnet_runs::widest, telnet_runs::sse2, telnet_runs::bytes};
  telnet_choose_runs(widths[size % 3]);
  telnet_codec whole{telnet_settings{}}, pieces{telnet_settings{}}, into{telnet_settings{}};
  std::string ignored;
  whole.start(ignored);
  pieces.start(ignored);
  into.start(ignored);

  std::string whole_data, whole_wire;
  whole.receive(data, size, whole_data, whole_wire);

  std::string piece_data, piece_wire;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0xF7) continue;
    pieces.receive(data + start, i + (i < size) - start, piece_data, piece_wire);
    start = i + 1;
  }

  // Exactly the input's size, so that a write past it is seen.
  std::vector<uint8_t> buf(size);
  std::string into_wire;
  size_t n = into.receive(data, size, buf.data(), into_wire);

  if (whole_data.size() > size) abort();
  telnet_reference reference;
  reference.feed(std::string(reinterpret_cast<const char*>(data), size));
  if (whole.failed() != reference.failed) abort();
  if (whole.failed() || pieces.failed()) return 0;  // the call would have ended there
  if (whole_data != reference.data) abort();
  if (whole_data != piece_data || whole_wire != piece_wire) abort();
  if (std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)) != whole_data || into_wire != whole_wire)
    abort();
  // Whatever came, the codec still codes data for the far end.
  std::string out;
  whole.send(data, size, out);
  if (out.size() < size) abort();
  return 0;
}
