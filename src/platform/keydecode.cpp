#include "platform/keydecode.h"

#include "platform/cp437.h"

namespace {

// The keys that arrive as escape sequences, with the BIOS words the PC
// keyboard gives for them plain, with Shift, with Ctrl and with Alt.
struct key_variants {
  key_word plain, shift, ctrl, alt;
};

enum named_key {
  K_UP,
  K_DOWN,
  K_RIGHT,
  K_LEFT,
  K_HOME,
  K_END,
  K_PGUP,
  K_PGDN,
  K_INS,
  K_DEL,
  K_BACKTAB,
  K_F1,
  K_F2,
  K_F3,
  K_F4,
  K_F5,
  K_F6,
  K_F7,
  K_F8,
  K_F9,
  K_F10,
  K_F11,
  K_F12,
  K_KP_ENTER,
};

const key_variants named_keys[] = {
    {0x4800, 0x4800, 0x8D00, 0x9800},                                    // Up
    {0x5000, 0x5000, 0x9100, 0xA000},                                    // Down
    {0x4D00, 0x4D00, 0x7400, 0x9D00},                                    // Right
    {0x4B00, 0x4B00, 0x7300, 0x9B00},                                    // Left
    {0x4700, 0x4700, 0x7700, 0x9700},                                    // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},                                    // End
    {0x4900, 0x4900, 0x8400, 0x9900},                                    // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},                                    // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},                                    // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},                                    // Del
    {0x0F00, 0x0F00, 0x0F00, 0x0F00},                                    // Shift-Tab
    {0x3B00, 0x5400, 0x5E00, 0x6800}, {0x3C00, 0x5500, 0x5F00, 0x6900},  // F1 F2
    {0x3D00, 0x5600, 0x6000, 0x6A00}, {0x3E00, 0x5700, 0x6100, 0x6B00},  // F3 F4
    {0x3F00, 0x5800, 0x6200, 0x6C00}, {0x4000, 0x5900, 0x6300, 0x6D00},  // F5 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00}, {0x4200, 0x5B00, 0x6500, 0x6F00},  // F7 F8
    {0x4300, 0x5C00, 0x6600, 0x7000}, {0x4400, 0x5D00, 0x6700, 0x7100},  // F9 F10
    {0x8500, 0x8700, 0x8900, 0x8B00}, {0x8600, 0x8800, 0x8A00, 0x8C00},  // F11 F12
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},                                    // keypad Enter
};

// The one table of escape sequences. intro is '[' (CSI), 'O' (SS3) or 'L'
// (the Linux console's ESC [ [ letter); number is the first parameter for
// "~" sequences and 0 for letter finals, where it may be absent or 1.
struct sequence {
  char intro;
  int number;
  char final;
  named_key key;
};

const sequence sequences[] = {
    // Cursor keys: ESC [ A normally, ESC O A in application mode, ESC [ 1;5A with Ctrl.
    {'[', 0, 'A', K_UP},
    {'[', 0, 'B', K_DOWN},
    {'[', 0, 'C', K_RIGHT},
    {'[', 0, 'D', K_LEFT},
    {'O', 0, 'A', K_UP},
    {'O', 0, 'B', K_DOWN},
    {'O', 0, 'C', K_RIGHT},
    {'O', 0, 'D', K_LEFT},
    {'[', 0, 'H', K_HOME},
    {'[', 0, 'F', K_END},
    {'O', 0, 'H', K_HOME},
    {'O', 0, 'F', K_END},
    // VT220 editing keys, as tmux and screen send them: ESC [ 1 ~ Home ... ESC [ 6 ~ PgDn.
    {'[', 1, '~', K_HOME},
    {'[', 2, '~', K_INS},
    {'[', 3, '~', K_DEL},
    {'[', 4, '~', K_END},
    {'[', 5, '~', K_PGUP},
    {'[', 6, '~', K_PGDN},
    {'[', 7, '~', K_HOME},
    {'[', 8, '~', K_END},
    {'[', 0, 'Z', K_BACKTAB},
    // F1-F4: ESC O P .. ESC O S; with modifiers ESC [ 1;2P; older terminals ESC [ 11 ~.
    {'O', 0, 'P', K_F1},
    {'O', 0, 'Q', K_F2},
    {'O', 0, 'R', K_F3},
    {'O', 0, 'S', K_F4},
    {'[', 0, 'P', K_F1},
    {'[', 0, 'Q', K_F2},
    {'[', 0, 'R', K_F3},
    {'[', 0, 'S', K_F4},
    {'[', 11, '~', K_F1},
    {'[', 12, '~', K_F2},
    {'[', 13, '~', K_F3},
    {'[', 14, '~', K_F4},
    {'[', 15, '~', K_F5},
    {'[', 17, '~', K_F6},
    {'[', 18, '~', K_F7},
    {'[', 19, '~', K_F8},
    {'[', 20, '~', K_F9},
    {'[', 21, '~', K_F10},
    {'[', 23, '~', K_F11},
    {'[', 24, '~', K_F12},
    {'L', 0, 'A', K_F1},
    {'L', 0, 'B', K_F2},
    {'L', 0, 'C', K_F3},
    {'L', 0, 'D', K_F4},
    {'L', 0, 'E', K_F5},
    {'O', 0, 'M', K_KP_ENTER},
};

// Characters of the keypad in application mode: ESC O j .. ESC O y.
const char keypad_chars[] = "*+,-./0123456789";

void emit_key(std::vector<input_event>& out, key_word k) {
  if (k) out.push_back(input_event{input_event::key_press, k});
}

// The key word of a control or ASCII character typed on its own. Byte 8 is
// Ctrl-H, unless the terminal's Backspace key sends it.
key_word plain_key(uint8_t b, bool ctrl_h_is_backspace) {
  switch (b) {
    case 0x00: return 0x0300;  // Ctrl-@ (Ctrl-Space)
    case 0x08: return ctrl_h_is_backspace ? key_word{KEY_BACKSPACE} : key_word{0x2308};
    case 0x7F: return KEY_BACKSPACE;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    default: return b < 0x7F ? key_for_char(b) : 0;
  }
}

// The key word of Alt held with a character, 0 when the PC has none.
key_word alt_key(uint8_t b) {
  if (key_word k = alt_key_for_letter(static_cast<char>(b))) return k;
  if (b >= '1' && b <= '9') return static_cast<key_word>((0x78 + b - '1') << 8);
  switch (b) {
    case '0': return KEY_ALT_0;
    case '-': return 0x8200;
    case '=': return 0x8300;
    case ' ': return KEY_SPACE;
    case '\r': return 0x1C00;
    case '\t': return 0xA500;
    case 0x08:
    case 0x7F: return 0x0E00;
    default: break;
  }
  if (b > ' ' && b < 0x7F) return static_cast<key_word>(key_scan(key_for_char(b)) << 8);
  return 0;
}

// Parameters of a CSI or SS3 sequence: "1;5" -> {1, 5}; absent ones are 0.
struct params {
  char marker = 0;  // '<', '=', '>' or '?' before the numbers
  int n[4] = {};
  int count = 0;
  bool bad = false;
};

params parse_params(const uint8_t* buf, int len) {
  params p;
  int i = 0;
  if (len > 0 && buf[0] >= 0x3C && buf[0] <= 0x3F) p.marker = static_cast<char>(buf[i++]);
  if (i < len) p.count = 1;
  for (; i < len; ++i) {
    uint8_t b = buf[i];
    if (b >= '0' && b <= '9') {
      int& v = p.n[p.count - 1];
      if (v < 10000) v = v * 10 + (b - '0');
    } else if (b == ';') {
      if (p.count == 4) {
        p.bad = true;
        break;
      }
      ++p.count;
    } else {
      p.bad = true;  // intermediates, ':' sub-parameters
      break;
    }
  }
  return p;
}

// ESC [ < b ; x ; y M (press, drag) or m (release): x and y count from 1.
void emit_mouse(std::vector<input_event>& out, int b, int x, int y, bool release) {
  if (b & 64) return;  // wheel
  input_event ev;
  int button = b & 3;
  if (release) {
    ev.kind = input_event::mouse_release;
  } else if (b & 32) {
    ev.kind = input_event::mouse_drag;
  } else {
    ev.kind = input_event::mouse_press;
  }
  if (button == 3) {
    if (ev.kind == input_event::mouse_drag) return;  // motion with no button held
    ev.kind = input_event::mouse_release;            // X10 reports every release as button 3
    ev.button = 0;
  } else {
    ev.button = button + 1;
  }
  if (x < 1 || y < 1) return;
  ev.row = y - 1;
  ev.col = x - 1;
  out.push_back(ev);
}

void dispatch(char intro, const uint8_t* buf, int len, uint8_t final, std::vector<input_event>& out) {
  params p = parse_params(buf, len);
  if (p.bad) return;
  if (p.marker == '<') {
    if (intro == '[' && (final == 'M' || final == 'm') && p.count == 3)
      emit_mouse(out, p.n[0], p.n[1], p.n[2], final == 'm');
    return;
  }
  if (p.marker) return;
  if (intro == 'O' && final >= 'j' && final <= 'y' && p.count == 0) {
    emit_key(out, key_for_char(static_cast<uint8_t>(keypad_chars[final - 'j'])));
    return;
  }
  int number = 0, modifier = 1;
  if (final == '~') {
    number = p.n[0];
    if (p.count >= 2) modifier = p.n[1];
  } else if (p.count >= 2) {
    if (p.n[0] > 1) return;
    modifier = p.n[1];
  } else if (p.count == 1 && p.n[0] > 1) {
    if (intro != 'O') return;
    modifier = p.n[0];  // ESC O 5 A from older terminals
  }
  if (modifier < 1 || modifier > 16) return;
  for (const sequence& s : sequences) {
    if (s.intro != intro || s.final != final || s.number != number) continue;
    const key_variants& v = named_keys[s.key];
    int mods = modifier - 1;  // 1 Shift, 2 Alt, 4 Ctrl, 8 Meta
    key_word k = (mods & 10) ? v.alt : (mods & 4) ? v.ctrl : (mods & 1) ? v.shift : v.plain;
    emit_key(out, k);
    return;
  }
}

}  // namespace

void key_decoder::feed(uint8_t b, std::vector<input_event>& out) {
  switch (state) {
    case idle:
      if (b == 0x1B) {
        state = esc;
      } else if (b < 0x80) {
        emit_key(out, plain_key(b, ctrl_h_is_backspace));
      } else if (eight_bit_meta) {
        emit_key(out, alt_key(b & 0x7F));
      } else if (b >= 0xC2 && b <= 0xF4) {
        start_utf8(b, false);
      }
      return;

    case esc:
      if (b == '[') {
        state = csi;
        len = 0;
      } else if (b == 'O') {
        state = ss3;
        len = 0;
      } else if (b == 0x1B) {
        emit_key(out, KEY_ESC);  // Esc pressed twice; the second one waits
      } else if (b >= 0xC2 && b <= 0xF4) {
        start_utf8(b, true);
      } else {
        state = idle;
        emit_key(out, b < 0x80 ? alt_key(b) : 0);
      }
      return;

    case csi:
    case ss3:
      if (state == csi && len == 0 && b == 'M') {
        state = x10_mouse;  // ESC [ M then three bytes: button, column, row, each + 32
        return;
      }
      if (state == csi && len == 0 && b == '[') {
        buf[len++] = b;  // the Linux console's ESC [ [ A .. E
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        char intro = state == csi ? '[' : 'O';
        state = idle;
        if (len == 1 && buf[0] == '[') dispatch('L', nullptr, 0, b, out);
        else if (!(len > 0 && buf[0] == '[')) dispatch(intro, buf, len, b, out);
        return;
      }
      if (b >= 0x20 && b <= 0x3F) {
        if (len == static_cast<int>(sizeof buf)) {
          state = skip;  // too long to be any key: drop it up to its final byte
          return;
        }
        buf[len++] = b;
        return;
      }
      // A control byte inside a sequence cancels it; ESC starts a new one.
      state = b == 0x1B ? esc : idle;
      return;

    case x10_mouse:
      buf[len++] = b;
      if (len == 3) {
        state = idle;
        emit_mouse(out, buf[0] - 32, buf[1] - 32, buf[2] - 32, false);
      }
      return;

    case utf8:
      if ((b & 0xC0) != 0x80) {
        state = idle;  // broken character: dropped; this byte starts afresh
        feed(b, out);
        return;
      }
      buf[len++] = b;
      if (--need > 0) return;
      state = idle;
      {
        // One byte back when CP437 has the character; the bytes unchanged when not.
        std::string mapped = utf8_to_cp437(std::string_view(reinterpret_cast<const char*>(buf), len));
        uint8_t c = static_cast<uint8_t>(mapped[0]);
        if (!alt && mapped.size() == 1 && c >= 0x80) emit_key(out, key_for_char(c));
      }
      return;

    case skip:
      if (b >= 0x40 && b <= 0x7E) state = idle;
      return;
  }
}

// lead (0xC2 .. 0xF4) starts a UTF-8 character of two to four bytes:
// 0xC3 0xA9, 0xE2 0x96 0x91, 0xF0 0x9F 0x98 0x80.
void key_decoder::start_utf8(uint8_t lead, bool after_esc) {
  state = utf8;
  alt = after_esc;
  buf[0] = lead;
  len = 1;
  need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
}

void key_decoder::timeout(std::vector<input_event>& out) {
  if (state == esc) emit_key(out, KEY_ESC);
  if (state == csi && len == 0) emit_key(out, alt_key('['));
  if (state == ss3 && len == 0) emit_key(out, KEY_ALT_O);
  state = idle;
  len = 0;
}
