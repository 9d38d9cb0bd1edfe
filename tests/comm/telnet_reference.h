// What a far end's bytes carry as data when every byte goes through
// libtelnet's own parser, one event at a time, with the client's options:
// the model the codec's quick path for plain runs must agree with. Outside
// binary mode the NUL after a CR is left out (libtelnet keeps it); the tail
// of a subnegotiation libtelnet gave up keeping is dropped up to its IAC SE.
#pragma once
#include <cstring>
#include <string>

#include <stddef.h>
#include <libtelnet.h>

struct telnet_reference {
  std::string data;
  bool failed = false;  // libtelnet gave up, or compression started: the call would end

  telnet_reference() {
    static const telnet_telopt_t options[] = {
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
        {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
    };
    t_ = telnet_init(options, &on_event, 0, this);
    // The client's offers, so that libtelnet's states match the codec's.
    for (unsigned char o : {TELNET_TELOPT_BINARY, TELNET_TELOPT_SGA}) {
      telnet_negotiate(t_, TELNET_WILL, o);
      telnet_negotiate(t_, TELNET_DO, o);
    }
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_TTYPE);
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_NAWS);
  }
  ~telnet_reference() { telnet_free(t_); }
  telnet_reference(const telnet_reference&) = delete;
  telnet_reference& operator=(const telnet_reference&) = delete;

  void feed(const std::string& in) {
    if (!failed) telnet_recv(t_, in.data(), in.size());
  }

 private:
  static void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    telnet_reference& r = *static_cast<telnet_reference*>(user);
    switch (ev->type) {
      case TELNET_EV_DATA:
        for (size_t i = 0; i < ev->data.size && !r.dropping_; ++i) r.take(static_cast<char>(ev->data.buffer[i]));
        break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) r.binary_ = true;
        break;
      case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) r.binary_ = false;
        break;
      case TELNET_EV_IAC:
        if (ev->iac.cmd == TELNET_SE) r.dropping_ = false;
        break;
      case TELNET_EV_WARNING:
        if (ev->error.msg && strstr(ev->error.msg, "buffer size limit")) r.dropping_ = true;
        break;
      case TELNET_EV_COMPRESS:
        if (ev->compress.state) r.failed = true;
        break;
      case TELNET_EV_ERROR: r.failed = true; break;
      default: break;
    }
  }

  void take(char c) {
    if (binary_) {
      after_cr_ = false;
      data += c;
    } else if (after_cr_ && c == '\0') {
      after_cr_ = false;
    } else {
      after_cr_ = c == '\r';
      data += c;
    }
  }

  telnet_t* t_;
  bool binary_ = false;
  bool after_cr_ = false;
  bool dropping_ = false;
};
