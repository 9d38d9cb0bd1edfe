// Feeds any bytes to the two message readers and checks that every field
// they fill stays terminated within its record. Shared by the libFuzzer
// target and the random-input test.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "edit/text_engine.h"
#include "session/mailfile.h"
#include "session/mailfile_outgoing.h"

template <size_t N>
inline void check_terminated(const char (&field)[N]) {
  if (strnlen(field, N) >= N) abort();
}

inline void check_message_readers(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.push_back(0);  // fmemopen wants a buffer of at least one byte
  {
    FILE* f = fmemopen(bytes.data(), size, "rb");
    if (!f) return;
    auto view = std::make_unique<message_view>();
    memset(view.get(), 'x', sizeof *view);
    read_received_message_from(f, *view);
    fclose(f);
    check_terminated(view->item);
    check_terminated(view->date_text);
    check_terminated(view->from_address);
    check_terminated(view->from_name);
    check_terminated(view->to_address);
    check_terminated(view->to_name);
    check_terminated(view->subject);
    for (int i = 0; i < 12; ++i) {
      check_terminated(view->cc_address[i]);
      check_terminated(view->cc_name[i]);
    }
    check_terminated(view->text);
  }
  {
    FILE* f = fmemopen(bytes.data(), size, "rb");
    if (!f) return;
    auto header = std::make_unique<outgoing_header>();
    memset(header.get(), 'x', sizeof *header);
    text_engine text;
    text.set_width(69);
    text.set_limit(50000);
    read_outgoing_message_from(f, text, *header);
    fclose(f);
    check_terminated(header->to_address);
    check_terminated(header->to_name);
    check_terminated(header->subject);
    for (int i = 0; i < 12; ++i) {
      check_terminated(header->cc_address[i]);
      check_terminated(header->cc_name[i]);
    }
    if (header->cc_count < 0 || header->cc_count > 12) abort();
    if (text.char_count() > 50000) abort();
  }
}
