// libFuzzer target: arbitrary bytes from a telnet far end. Fed at once, in
// pieces (a 0xF7 byte of the input chooses where the pieces end) and
// decoded in place, the data must agree, never be longer than the input,
// and the replies must agree too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telnet_codec whole{telnet_settings{}}, pieces{telnet_settings{}}, in_place{telnet_settings{}};
  std::string ignored;
  whole.start(ignored);
  pieces.start(ignored);
  in_place.start(ignored);

  std::string whole_data, whole_wire;
  whole.receive(data, size, whole_data, whole_wire);

  std::string piece_data, piece_wire;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0xF7) continue;
    pieces.receive(data + start, i + (i < size) - start, piece_data, piece_wire);
    start = i + 1;
  }

  std::string buf(reinterpret_cast<const char*>(data), size), place_wire;
  size_t n = in_place.receive_in_place(reinterpret_cast<uint8_t*>(buf.data()), buf.size(), place_wire);

  if (whole_data.size() > size) abort();
  if (whole.failed() || pieces.failed()) return 0;  // the call would have ended there
  if (whole_data != piece_data || whole_wire != piece_wire) abort();
  if (buf.substr(0, n) != whole_data || place_wire != whole_wire) abort();
  // Whatever came, the codec still codes data for the far end.
  std::string out;
  whole.send(data, size, out);
  if (out.size() < size) abort();
  return 0;
}
