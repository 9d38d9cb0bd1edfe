#include "comm/telnet_codec.h"

#include <cstring>

// libtelnet's header uses size_t without including what declares it.
#include <stddef.h>
#include <libtelnet.h>

namespace {

// What each side agrees to: `us` is what we will do, `him` what we let the
// far end do. Options not listed are refused each time they are asked for.
const telnet_telopt_t client_options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

const telnet_telopt_t server_options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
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

void telnet_codec::receive(const uint8_t* in, size_t n, std::string& data, std::string& wire) {
  if (failed_ || n == 0) return;
  data_ = &data;
  wire_ = &wire;
  telnet_recv(as_telnet(telnet_), reinterpret_cast<const char*>(in), n);
  data_ = nullptr;
  wire_ = nullptr;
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

// Received data, less the NUL of a CR NUL outside binary mode (also when
// the pair is split between two reads).
void telnet_codec::deliver(const char* p, size_t n) {
  if (!data_ || dropping_sb_ || n == 0) return;
  if (binary_in_) {
    after_cr_ = false;
    data_->append(p, n);
    return;
  }
  size_t i = 0;
  if (after_cr_ && p[0] == '\0') i = 1;
  after_cr_ = false;
  while (i < n) {
    const void* cr = memchr(p + i, '\r', n - i);
    if (!cr) {
      data_->append(p + i, n - i);
      return;
    }
    size_t at = static_cast<size_t>(static_cast<const char*>(cr) - p);
    data_->append(p + i, at + 1 - i);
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
    case TELNET_EV_DATA:
      deliver(ev->data.buffer, ev->data.size);
      return;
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
      if (ev->ttype.cmd == TELNET_TTYPE_SEND && !settings_.server)
        telnet_ttype_is(t, settings_.terminal_type.c_str());
      else if (ev->ttype.cmd == TELNET_TTYPE_IS && settings_.server && ev->ttype.name)
        peer_ttype_ = ev->ttype.name;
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
    case TELNET_EV_ERROR:
      failed_ = true;
      return;
    default:
      return;
  }
}
