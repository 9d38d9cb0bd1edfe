// A framed dialog of 21 x 48 with a dozen fields: open, print, centre,
// paint, run until the first key (Esc, already waiting) and close.
//   dialog_headless: the toolkit's own work, drawn into the virtual screen.
//   dialog_terminal: the same on an xterm-256color terminal (a scratch file);
//     bytes_per_dialog is what the terminal receives for one whole round.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "file_terminal.h"
#include "ui/dialog.h"
#include "ui/fields.h"

namespace {

char id[9] = "XTX12345", page[9] = "1", mail[13] = "J.DOE", name[31] = "John Doe", pw[10] = "secret";
char init_string[21] = "ATZ", phone[21] = "555-1234";
int16_t email = 1, hangup = 0, xon = 1, rate = 1250, irq = 4;

void one_dialog() {
  window* w = open_framed_dialog("Setup & Preferences", 21, 48, screen_colours[0], nullptr, nullptr);
  window_printf(w, "@p[1,10]GEnie User ID: @f[@[8,#]]", id, text_field);
  window_printf(w, "@p[2,9]GEnie Password: @f[@[9,#]]", pw, hidden_field);
  window_printf(w, "@p[3,6]GEnie Page Access: @f[@[8,#]]", page, text_field);
  window_printf(w, "@p[4,5]GEnie Mail Address: @f[@[12,#]]", mail, text_field);
  window_printf(w, "@p[5,8]GEnie Mail Name: @fw20[@[30,#]]", name, text_field);
  window_printf(w, "@p[7,5]Modem Init. String: @f[@[20,#]] ", init_string, text_field);
  window_printf(w, "@p[8,4]Access Phone Number: @f[@[20,#]]", phone, text_field);
  window_printf(w, "@p[10,8]Always Download Email: @f[###]", &email, toggle_field);
  window_printf(w, "@p[11,2]Hang Up After Download Mail: @f[###]", &hangup, toggle_field);
  window_printf(w, "@p[12,2]XON/XOFF Soft. Flow Control: @f[###]", &xon, toggle_field);
  window_printf(w, "@p[14,9]Star Rate/Hour: @f[$#####]", &rate, money_field);
  window_printf(w, "@p[15,2]COM3:     IRQ number (8259): @fd2[@[8,#]]", &irq, decimal_field, nullptr, "(1,8)");
  window_printf(w, "@p[17,14]┌──────────┐@p[18,14]│@fd2h4[    Ok    ]│@p[19,14]└──────────┘", nullptr, button_field,
                " Confirm your Entry ", "1");
  window_centre(w);
  window_paint(w);
  push_pending_key(KEY_ESC);
  window_run(w);
  window_close(w);
  screen_refresh();
}

void dialog_headless(benchmark::State& state) {
  use_headless_screen();
  for (auto _ : state) one_dialog();
}
BENCHMARK(dialog_headless);

void dialog_terminal(benchmark::State& state) {
  file_terminal t;
  screen_install_backend(std::move(t.backend));
  screen() = text_screen{};
  screen().fill(0, 0, 25, 80, 0xB0, 0x71);
  screen_refresh();
  t.take();
  long bytes = 0;
  for (auto _ : state) {
    one_dialog();
    bytes = t.take();
  }
  state.counters["bytes_per_dialog"] = static_cast<double>(bytes);
  screen_install_backend(nullptr);
}
BENCHMARK(dialog_terminal);

}  // namespace

BENCHMARK_MAIN();
