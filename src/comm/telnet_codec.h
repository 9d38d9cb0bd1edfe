// The telnet protocol of one connection, on libtelnet: bytes from the far
// end in, the data they carry and the replies they need out; data to send
// in, the bytes for the wire out. It owns no socket and takes no lock, so it
// serves either end of a call: the built-in modem's telnet calls use the
// client side, and a telnet server (the simulated service's board) may use
// the server side (`telnet_settings::server`).
//
// Options: BINARY both ways, SGA both ways, the far end's ECHO; a client
// offers TTYPE and NAWS and answers every terminal-type request and a
// request for the window size; a server asks for both and keeps the
// answers. Negotiation follows RFC 1143: a request for the state already in
// force gets no reply, a refused option is refused each time, a reply is
// never answered. Outside binary mode a received CR NUL loses its NUL and a
// CR sent becomes CR NUL (CR LF stays); 0xFF is doubled and undoubled both
// ways. A subnegotiation over 16 KiB is dropped whole, up to its IAC SE.
// Nothing the protocol carries ever reaches the data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_settings {
  bool server = false;
  std::string terminal_type = "ANSI";  // a client's answer to "what terminal?"
  int columns = 80;                    // a client's window size
  int rows = 24;
};

// Plain data is taken sixteen or 32 bytes at a time where the machine
// can, a byte at a time elsewhere; each way must give the same data. The
// widest the machine has is used unless a test asks for another.
enum class telnet_runs { widest, sse2, bytes };
void telnet_choose_runs(telnet_runs runs);

class telnet_codec {
 public:
  explicit telnet_codec(const telnet_settings& settings);
  ~telnet_codec();
  telnet_codec(const telnet_codec&) = delete;
  telnet_codec& operator=(const telnet_codec&) = delete;

  // The offers and requests a side makes as the connection opens.
  void start(std::string& wire);
  // Bytes from the far end: their data appended to `data`, any replies to `wire`.
  void receive(const uint8_t* in, size_t n, std::string& data, std::string& wire);
  // The same, the data written to out, which has room for n bytes (the
  // data is never longer) and is apart from in: the count written.
  size_t receive(const uint8_t* in, size_t n, uint8_t* out, std::string& wire);
  // Data for the far end, coded for the wire and appended to `wire`.
  void send(const uint8_t* in, size_t n, std::string& wire);
  // IAC BREAK.
  void send_break(std::string& wire);
  // A new window size: sent at once when the far end has asked for it.
  void set_window(int columns, int rows, std::string& wire);

  // The far end broke the protocol beyond repair (libtelnet gave up, or it
  // started compression nobody agreed to): the call should end.
  bool failed() const { return failed_; }
  bool receiving_binary() const { return binary_in_; }
  bool sending_binary() const { return binary_out_; }
  bool far_end_echoes() const { return far_echo_; }
  // A server's view of its client: the last terminal type it named, and its
  // window (0 x 0 until told).
  const std::string& peer_terminal_type() const { return peer_ttype_; }
  int peer_columns() const { return peer_columns_; }
  int peer_rows() const { return peer_rows_; }

 private:
  struct event_sink;
  void on_event(const void* event);
  void decode(const uint8_t* in, size_t n, std::string& wire);
  size_t take_plain(const uint8_t* in, size_t i, size_t n);
  void deliver(const char* p, size_t n);
  void put(const char* p, size_t n);
  void send_window();
  size_t sequence_length(const uint8_t* p, size_t n);

  telnet_settings settings_;
  void* telnet_ = nullptr;  // telnet_t, kept out of this header
  uint8_t* out_ = nullptr;  // where the receive in progress puts the data it makes
  size_t out_len_ = 0;
  std::string* wire_ = nullptr;
  bool failed_ = false;
  bool binary_in_ = false;
  bool binary_out_ = false;
  bool far_echo_ = false;
  bool naws_on_ = false;
  bool after_cr_ = false;     // the last data byte received was a CR (NUL may follow)
  bool dropping_sb_ = false;  // an overlong subnegotiation's tail, up to IAC SE
  // libtelnet's parser state as far as it is known (see receive).
  enum class shadow { plain, iac, option, sb, sb_data, sb_iac, unsure };
  shadow shadow_ = shadow::plain;
  std::string peer_ttype_;
  int peer_columns_ = 0;
  int peer_rows_ = 0;
};
