#include "comm/telnet_codec.h"

#include <cstring>

// libtelnet's header uses size_t without including what declares it.
#include <stddef.h>
#include <libtelnet.h>

namespace {

// What each side agrees to: `us` is what we will do, `him` what we let the
// far end do. Options not listed are refused each time they are asked for.
const telnet_telopt_t client_options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};

const telnet_telopt_t server_options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},   {-1, 0, 0},
};

telnet_t* as_telnet(void* p) { return static_cast<telnet_t*>(p); }

}  // namespace

struct telnet_codec::event_sink {
  static void handle(telnet_t*, telnet_event_t* ev, void* user) { static_cast<telnet_codec*>(user)->on_event(ev); }
};

telnet_codec::telnet_codec(const telnet_settings& settings) : settings_(settings) {
  telnet_ = telnet_init(settings_.server ? server_options : client_options, &event_sink::handle, 0, this);
  if (!telnet_) failed_ = true;
}

telnet_codec::~telnet_codec() {
  if (telnet_) telnet_free(as_telnet(telnet_));
}

void telnet_codec::start(std::string& wire) {
  if (!telnet_) return;
  wire_ = &wire;
  telnet_t* t = as_telnet(telnet_);
  telnet_negotiate(t, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(t, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(t, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(t, TELNET_DO, TELNET_TELOPT_SGA);
  if (settings_.server) {
    telnet_negotiate(t, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(t, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(t, TELNET_DO, TELNET_TELOPT_NAWS);
  } else {
    // A telnetd starts its program as soon as it has the terminal type and
    // only then asks for the size: offering both now gets the size in first.
    telnet_negotiate(t, TELNET_WILL, TELNET_TELOPT_TTYPE);
    telnet_negotiate(t, TELNET_WILL, TELNET_TELOPT_NAWS);
  }
  wire_ = nullptr;
}

// Where libtelnet's parser stands after the bytes it was given, as far as
// this side can be sure. Only `plain` matters: there a run without IAC is
// data and nothing else, so it is delivered without the byte-by-byte trip
// through libtelnet. Every state but `plain` sends the bytes through it.
// Anything out of the ordinary (a byte libtelnet complains of inside a
// subnegotiation) leaves the state `unsure` for the rest of the call.
size_t telnet_codec::sequence_length(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i < n && shadow_ != shadow::plain; ++i) {
    uint8_t b = p[i];
    switch (shadow_) {
      case shadow::plain: break;
      case shadow::iac:
        if (b == TELNET_SB) shadow_ = shadow::sb;
        else if (b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT) shadow_ = shadow::option;
        else shadow_ = shadow::plain;  // IAC IAC (data) or a command
        break;
      case shadow::option: shadow_ = shadow::plain; break;
      case shadow::sb:
        shadow_ = shadow::sb_data;  // the option byte
        break;
      case shadow::sb_data:
        if (b == TELNET_IAC) shadow_ = shadow::sb_iac;
        break;
      case shadow::sb_iac:
        if (b == TELNET_SE) shadow_ = shadow::plain;
        else if (b == TELNET_IAC) shadow_ = shadow::sb_data;
        else shadow_ = shadow::unsure;
        break;
      case shadow::unsure: return n;
    }
  }
  return i;
}

void telnet_codec::decode(const uint8_t* in, size_t n, std::string& wire) {
  wire_ = &wire;
  size_t i = 0;
  while (i < n && !failed_) {
    if (shadow_ == shadow::plain) {
      const void* iac = memchr(in + i, TELNET_IAC, n - i);
      size_t run = iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - (in + i)) : n - i;
      deliver(reinterpret_cast<const char*>(in + i), run);
      i += run;
      if (i == n) break;
      if (i + 1 < n && in[i + 1] == TELNET_IAC) {
        // A doubled 0xFF in plain data is the one data byte, as libtelnet
        // would have it; it stays in its data state.
        deliver(reinterpret_cast<const char*>(in + i), 1);
        i += 2;
        continue;
      }
      shadow_ = shadow::iac;
      size_t k = 1 + sequence_length(in + i + 1, n - i - 1);
      telnet_recv(as_telnet(telnet_), reinterpret_cast<const char*>(in + i), k);
      i += k;
    } else {
      size_t k = sequence_length(in + i, n - i);
      telnet_recv(as_telnet(telnet_), reinterpret_cast<const char*>(in + i), k);
      i += k;
    }
  }
  wire_ = nullptr;
}

void telnet_codec::receive(const uint8_t* in, size_t n, std::string& data, std::string& wire) {
  if (failed_ || n == 0) return;
  data_ = &data;
  decode(in, n, wire);
  data_ = nullptr;
}

size_t telnet_codec::receive_in_place(uint8_t* buf, size_t n, std::string& wire) {
  if (failed_ || n == 0) return 0;
  out_ = buf;
  out_len_ = 0;
  decode(buf, n, wire);
  out_ = nullptr;
  return out_len_;
}

void telnet_codec::send(const uint8_t* in, size_t n, std::string& wire) {
  if (failed_ || n == 0) return;
  wire_ = &wire;
  telnet_t* t = as_telnet(telnet_);
  const char* p = reinterpret_cast<const char*>(in);
  if (binary_out_) {
    telnet_send(t, p, n);
  } else {
    // A CR not followed by LF goes out as CR NUL.
    static const char nul = 0;
    size_t i = 0;
    while (i < n) {
      const void* cr = memchr(p + i, '\r', n - i);
      if (!cr) {
        telnet_send(t, p + i, n - i);
        break;
      }
      size_t at = static_cast<size_t>(static_cast<const char*>(cr) - p);
      telnet_send(t, p + i, at + 1 - i);
      i = at + 1;
      if (i < n && p[i] == '\n') continue;
      telnet_send(t, &nul, 1);
    }
  }
  wire_ = nullptr;
}

void telnet_codec::send_break(std::string& wire) {
  if (failed_) return;
  wire_ = &wire;
  telnet_iac(as_telnet(telnet_), TELNET_BREAK);
  wire_ = nullptr;
}

void telnet_codec::set_window(int columns, int rows, std::string& wire) {
  settings_.columns = columns;
  settings_.rows = rows;
  if (failed_ || !naws_on_ || settings_.server) return;
  wire_ = &wire;
  send_window();
  wire_ = nullptr;
}

// The size as two 16-bit numbers; telnet_subnegotiation doubles a 0xFF in them.
void telnet_codec::send_window() {
  auto clamp = [](int v) { return static_cast<unsigned>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
  unsigned c = clamp(settings_.columns), r = clamp(settings_.rows);
  const char size[4] = {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF), static_cast<char>(r >> 8),
                        static_cast<char>(r & 0xFF)};
  telnet_subnegotiation(as_telnet(telnet_), TELNET_TELOPT_NAWS, size, sizeof size);
}

// Decoded data never runs ahead of the bytes it came from, so in place it
// only ever moves toward the front.
void telnet_codec::put(const char* p, size_t n) {
  if (out_) {
    if (reinterpret_cast<const uint8_t*>(p) != out_ + out_len_) memmove(out_ + out_len_, p, n);
    out_len_ += n;
  } else {
    data_->append(p, n);
  }
}

// Received data, less the NUL of a CR NUL outside binary mode (also when
// the pair is split between two reads).
void telnet_codec::deliver(const char* p, size_t n) {
  if ((!data_ && !out_) || dropping_sb_ || n == 0) return;
  if (binary_in_) {
    after_cr_ = false;
    put(p, n);
    return;
  }
  size_t i = 0;
  if (after_cr_ && p[0] == '\0') i = 1;
  after_cr_ = false;
  while (i < n) {
    const void* cr = memchr(p + i, '\r', n - i);
    if (!cr) {
      put(p + i, n - i);
      return;
    }
    size_t at = static_cast<size_t>(static_cast<const char*>(cr) - p);
    put(p + i, at + 1 - i);
    i = at + 1;
    if (i == n) {
      after_cr_ = true;
      return;
    }
    if (p[i] == '\0') ++i;
  }
}

void telnet_codec::on_event(const void* event) {
  const telnet_event_t* ev = static_cast<const telnet_event_t*>(event);
  telnet_t* t = as_telnet(telnet_);
  switch (ev->type) {
    case TELNET_EV_DATA: deliver(ev->data.buffer, ev->data.size); return;
    case TELNET_EV_SEND:
      // Pieces come one by one (each IAC IAC and negotiation apart):
      // gathered here, they reach the socket in one write.
      if (wire_) wire_->append(ev->data.buffer, ev->data.size);
      return;
    case TELNET_EV_IAC:
      // The end of a subnegotiation libtelnet gave up keeping; other
      // commands (GA, NOP, AYT, DM...) carry nothing for the data.
      if (ev->iac.cmd == TELNET_SE) dropping_sb_ = false;
      return;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = true;
      if (ev->neg.telopt == TELNET_TELOPT_ECHO) far_echo_ = true;
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE && settings_.server) telnet_ttype_send(t);
      return;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = false;
      if (ev->neg.telopt == TELNET_TELOPT_ECHO) far_echo_ = false;
      return;
    case TELNET_EV_DO:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = true;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS && !settings_.server) {
        naws_on_ = true;
        send_window();
      }
      return;
    case TELNET_EV_DONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = false;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) naws_on_ = false;
      return;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_SEND && !settings_.server) telnet_ttype_is(t, settings_.terminal_type.c_str());
      else if (ev->ttype.cmd == TELNET_TTYPE_IS && settings_.server && ev->ttype.name) peer_ttype_ = ev->ttype.name;
      return;
    case TELNET_EV_SUBNEGOTIATION:
      if (settings_.server && ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
        auto byte = [&](int i) { return static_cast<int>(static_cast<unsigned char>(ev->sub.buffer[i])); };
        peer_columns_ = byte(0) << 8 | byte(1);
        peer_rows_ = byte(2) << 8 | byte(3);
      }
      return;
    case TELNET_EV_WARNING:
      // Past 16 KiB libtelnet stops keeping a subnegotiation and hands the
      // rest on as data: that tail is dropped up to its IAC SE. (0.21 leaves
      // the warning's code unset: it is known by its text.)
      if (ev->error.msg && strstr(ev->error.msg, "buffer size limit")) dropping_sb_ = true;
      return;
    case TELNET_EV_COMPRESS:
      // Nobody agreed to compression; what follows cannot be read as sent.
      if (ev->compress.state) failed_ = true;
      return;
    case TELNET_EV_ERROR: failed_ = true; return;
    default: return;
  }
}
