// Helpers for the mail desk's screen tests: received and outgoing message
// files in a scratch installation, the screens seen at every key wait, and
// the sounds played.
#pragma once
#include <string>
#include <vector>

#include "../session/mail_test_util.h"
#include "key_wait_record.h"
#include "pad.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "ui/window.h"

// A received message as the download step stores it.
inline std::string received_file(const std::string& subject, const std::string& sender, const std::string& text,
                                 int day = 21) {
  char date[8];
  snprintf(date, sizeof date, "07/%02d", day);
  return pad(subject, 30) + pad(sender, 30) + date + "\n\n" + item_line("1234567", 91, 7, day, 14, 5) + "\n" +
         person_line("From:  ", "J.SMITH", sender) + "\n" + person_line("To:  ", "A.USER", "Ann User") +
         "\n\nSub: " + subject + "\n\n" + text + "\n=END=\n";
}

// An outgoing message as the composer writes it.
inline std::string outgoing_file(const std::string& subject, const std::string& to, const std::string& text) {
  std::string s = pad(subject, 30) + pad(to, 30) + "07/21\n" + std::to_string(text.size()) + " 0\n";
  for (int i = 0; i < 12; ++i) s += pad("", 12) + " " + pad("", 30) + " 0\n";
  return s + to + "\n \n" + pad(subject, 25) + "ORU10\n" + text;
}

// The screen at every wait for a key, and the sounds, while it lives.
struct screen_watch {
  static inline std::vector<std::string>& seen = key_wait_record::texts;
  headless_backend* keys;
  key_wait_record record;  // after the fresh screen
  screen_watch() : keys(&use_headless_screen()) {
    sound_record_on(true);
    sound_record_clear();
  }
  ~screen_watch() { sound_record_on(false); }
  static bool shown(const std::string& text) { return key_wait_record::shown(text); }
  // How many times a tone of this pitch was played: 100 Hz is "Warning",
  // 220 Hz the end of "Error", 880 Hz the end of "Confirm".
  static int tones(int frequency) {
    int n = 0;
    for (const played_tone& t : sound_record()) n += t.frequency_hz == frequency;
    return n;
  }
};
