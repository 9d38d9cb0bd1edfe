#include "comm/telnet_codec.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

constexpr uint8_t CR = '\r';

// Plain data from p[0, n) to w, which has room for n bytes and is not p: a
// doubled 0xFF is the one data byte. Stops at a 0xFF that begins a
// sequence (or ends the input) and, when `cr`, at a CR: the count of input
// bytes taken; `made` is the count written. The vector versions store each
// 64-byte block whole before they look at it (what follows a stop is
// written over later), so a run costs no copy of its own and a stop no
// call; data with few stops (random data has a 0xFF in one block of five)
// goes at the speed of the loads and stores.
template <bool cr>
size_t finish_run(const uint8_t* p, size_t n, uint8_t* w, size_t i, size_t o, size_t& made) {
  while (i < n) {
    uint8_t b = p[i];
    if (b == 0xFF) {
      if (i + 1 == n || p[i + 1] != 0xFF) break;
      w[o++] = 0xFF;
      i += 2;
      continue;
    }
    if (cr && b == CR) break;
    w[o++] = b;
    ++i;
  }
  made = o;
  return i;
}

// At a vector version's stop at p[i]: a doubled 0xFF is taken (true), any
// other stop ends the run.
inline bool take_doubled(const uint8_t* p, size_t n, uint8_t* w, size_t& i, size_t& o) {
  if (p[i] != 0xFF || i + 1 == n || p[i + 1] != 0xFF) return false;
  w[o++] = 0xFF;
  i += 2;
  return true;
}

// Steps to the first stop the mask `m` marks in the block at p[i]; false
// when that stop ends the run (a doubled 0xFF is taken and the run goes on).
inline bool past_first_stop(uint64_t m, const uint8_t* p, size_t n, uint8_t* w, size_t& i, size_t& o) {
  size_t k = static_cast<size_t>(__builtin_ctzll(m));
  i += k;
  o += k;
  return take_doubled(p, n, w, i, o);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool cr>
size_t run_sse2(const uint8_t* p, size_t n, uint8_t* w, size_t& made) {
  const __m128i iac = _mm_set1_epi8(static_cast<char>(0xFF)), cr_byte = _mm_set1_epi8(static_cast<char>(CR));
  auto hits = [&](__m128i v) {
    __m128i hit = _mm_cmpeq_epi8(v, iac);
    if (cr) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, cr_byte));
    return hit;
  };
  auto mask = [](__m128i hit) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hit))); };
  size_t i = 0, o = 0;
  while (i + 64 <= n) {
    const __m128i* in = reinterpret_cast<const __m128i*>(p + i);
    __m128i* out = reinterpret_cast<__m128i*>(w + o);
    __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2),
            d = _mm_loadu_si128(in + 3);
    _mm_storeu_si128(out, a);
    _mm_storeu_si128(out + 1, b);
    _mm_storeu_si128(out + 2, c);
    _mm_storeu_si128(out + 3, d);
    __m128i ha = hits(a), hb = hits(b), hc = hits(c), hd = hits(d);
    if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ha, hb), _mm_or_si128(hc, hd)))) {
      i += 64;
      o += 64;
      continue;
    }
    uint64_t m = mask(ha) | mask(hb) << 16 | mask(hc) << 32 | mask(hd) << 48;
    if (!past_first_stop(m, p, n, w, i, o)) {
      made = o;
      return i;
    }
  }
  return finish_run<cr>(p, n, w, i, o, made);
}

// Binary data dense with 0xFF (a file of them, or one every few bytes)
// would stop a run at every doubled 0xFF. A block whose every 0xFF is one
// of a doubled pair goes whole instead: `drops` marks the second byte of
// each pair, or the block is refused (0 returned) when any 0xFF is not
// doubled (a command follows it, or its pair is in the next block).
inline uint64_t doubled_pairs(uint64_t m) {
  constexpr uint64_t EVEN = 0x5555555555555555ULL, ODD = ~EVEN;
  const uint64_t starts = m & ~(m << 1);
  // Adding a run's first bit clears the run when it starts at an even
  // place; runs starting at an odd place are left as they were.
  const uint64_t odd_start_runs = (m + (starts & EVEN)) & m;
  const uint64_t even_start_runs = m & ~odd_start_runs;
  const uint64_t drops = (even_start_runs & ODD) | (odd_start_runs & EVEN);
  const uint64_t kept = m & ~drops;
  if (drops != kept << 1 || kept >> 63) return 0;
  return drops;
}

// For each set of bytes to leave out of eight (bit k: byte k), the places
// of the bytes kept, in order, for a byte shuffle.
struct drop_shuffles {
  uint64_t order[256];
  constexpr drop_shuffles() : order() {
    for (int mask = 0; mask < 256; ++mask) {
      uint64_t o = 0x8080808080808080ULL;
      int at = 0;
      for (int b = 0; b < 8; ++b)
        if (!(mask >> b & 1)) {
          o &= ~(0xFFULL << (8 * at));
          o |= static_cast<uint64_t>(b) << (8 * at);
          ++at;
        }
      order[mask] = o;
    }
  }
};
constexpr drop_shuffles DROP_SHUFFLES;

// The 64 bytes at p to w without the bytes `drops` marks: the count
// written. Each eight go with one shuffle and one store of eight (what a
// store writes past its bytes is written over by the next).
__attribute__((target("avx2,popcnt"))) size_t copy_without(const uint8_t* p, uint64_t drops, uint8_t* w) {
  size_t o = 0;
  for (int k = 0; k < 8; ++k) {
    const unsigned mask = static_cast<unsigned>(drops >> (8 * k)) & 0xFF;
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * k));
    __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&DROP_SHUFFLES.order[mask]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w + o), _mm_shuffle_epi8(bytes, order));
    o += 8 - static_cast<size_t>(__builtin_popcount(mask));
  }
  return o;
}

template <bool cr>
__attribute__((target("avx2,popcnt"))) size_t run_avx2(const uint8_t* p, size_t n, uint8_t* w, size_t& made) {
  const __m256i iac = _mm256_set1_epi8(static_cast<char>(0xFF)), cr_byte = _mm256_set1_epi8(static_cast<char>(CR));
  auto hits = [&](__m256i v) __attribute__((target("avx2,popcnt"))) {
    __m256i hit = _mm256_cmpeq_epi8(v, iac);
    if (cr) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, cr_byte));
    return hit;
  };
  size_t i = 0, o = 0;
  while (i + 64 <= n) {
    const __m256i* in = reinterpret_cast<const __m256i*>(p + i);
    __m256i* out = reinterpret_cast<__m256i*>(w + o);
    __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
    _mm256_storeu_si256(out, a);
    _mm256_storeu_si256(out + 1, b);
    __m256i ha = hits(a), hb = hits(b);
    // Binary data seldom has a stop: one test says so. Text has a CR in
    // most blocks, where the positions are wanted at once.
    if (!cr) {
      __m256i any = _mm256_or_si256(ha, hb);
      if (_mm256_testz_si256(any, any)) {
        i += 64;
        o += 64;
        continue;
      }
    }
    uint64_t m = static_cast<uint32_t>(_mm256_movemask_epi8(ha)) |
                 static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hb))) << 32;
    if (cr && !m) {
      i += 64;
      o += 64;
      continue;
    }
    // Two doubled 0xFF or more: the block in one go when all are doubled.
    if (!cr && __builtin_popcountll(m) >= 4) {
      if (uint64_t drops = doubled_pairs(m)) {
        o += copy_without(p + i, drops, w + o);
        i += 64;
        continue;
      }
    }
    if (!past_first_stop(m, p, n, w, i, o)) {
      made = o;
      return i;
    }
  }
  return finish_run<cr>(p, n, w, i, o, made);
}
#endif

template <bool cr>
size_t run_bytes(const uint8_t* p, size_t n, uint8_t* w, size_t& made) {
  return finish_run<cr>(p, n, w, 0, 0, made);
}

using run_fn = size_t (*)(const uint8_t*, size_t, uint8_t*, size_t&);
struct run_fns {
  run_fn text, binary;
};

const run_fns byte_runs{run_bytes<true>, run_bytes<false>};
#if defined(__x86_64__) || defined(__i386__)
const run_fns sse2_runs{run_sse2<true>, run_sse2<false>};
const run_fns avx2_runs{run_avx2<true>, run_avx2<false>};
#endif

const run_fns* widest_runs() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return &avx2_runs;
  return &sse2_runs;
#else
  return &byte_runs;
#endif
}

std::atomic<const run_fns*> chosen_runs{nullptr};

const run_fns& plain_runs() {
  const run_fns* fns = chosen_runs.load(std::memory_order_relaxed);
  if (!fns) {
    fns = widest_runs();
    chosen_runs.store(fns, std::memory_order_relaxed);
  }
  return *fns;
}

}  // namespace

void telnet_choose_runs(telnet_runs runs) {
  const run_fns* fns = widest_runs();
#if defined(__x86_64__) || defined(__i386__)
  if (runs == telnet_runs::sse2) fns = &sse2_runs;
#endif
  if (runs == telnet_runs::bytes) fns = &byte_runs;
  chosen_runs.store(fns, std::memory_order_relaxed);
}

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
    // The tail of an overlong subnegotiation ends with the state known
    // again; should it not, libtelnet takes everything from here on.
    if (shadow_ == shadow::plain && dropping_sb_) shadow_ = shadow::unsure;
    if (shadow_ == shadow::plain) {
      i = take_plain(in, i, n);
      if (i == n) break;
      // An IAC that begins a sequence (or ends the read): libtelnet's.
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

// Plain data from in + i on, straight to the output without libtelnet: a
// doubled 0xFF is the one data byte (as libtelnet would have it; it stays
// in its data state), and outside binary mode the NUL of a CR NUL is left
// out. Stops at an IAC that begins a sequence, or at the end: the index
// reached.
size_t telnet_codec::take_plain(const uint8_t* in, size_t i, size_t n) {
  const bool cr = !binary_in_;
  const run_fn run = cr ? plain_runs().text : plain_runs().binary;
  uint8_t* out = out_;
  size_t o = out_len_;
  if (after_cr_ && i < n && in[i] != TELNET_IAC) {
    // The last data byte was a CR (in an earlier read, or before a command).
    after_cr_ = false;
    if (cr && in[i] == 0) ++i;
  }
  while (i < n) {
    size_t made = 0;
    i += run(in + i, n - i, out + o, made);
    o += made;
    if (made) after_cr_ = false;  // a doubled 0xFF came between the CR and a NUL
    if (i == n || in[i] != CR) break;
    out[o++] = CR;
    ++i;
    if (i == n) {
      after_cr_ = true;  // a NUL may still come
    } else if (in[i] == 0) {
      ++i;
    } else if (in[i] == TELNET_IAC) {
      if (i + 1 < n && in[i + 1] == TELNET_IAC) {
        out[o++] = 0xFF;
        i += 2;
      } else {
        after_cr_ = true;  // a command, then perhaps the NUL
      }
    }
  }
  out_len_ = o;
  return i;
}

void telnet_codec::receive(const uint8_t* in, size_t n, std::string& data, std::string& wire) {
  if (failed_ || n == 0) return;
  size_t base = data.size();
  data.resize(base + n);
  data.resize(base + receive(in, n, reinterpret_cast<uint8_t*>(data.data()) + base, wire));
}

size_t telnet_codec::receive(const uint8_t* in, size_t n, uint8_t* out, std::string& wire) {
  if (failed_ || n == 0) return 0;
  out_ = out;
  out_len_ = 0;
  decode(in, n, wire);
  out_ = nullptr;
  return out_len_;
}

namespace {
// Data for the wire: 0xFF doubled and, outside binary mode, a CR not
// followed by LF as CR NUL. Done here rather than by libtelnet's
// telnet_send, which hands each doubled 0xFF on by a call of its own:
// data thick with 0xFF made a call every few bytes.
const uint8_t* next_of(const uint8_t* from, const uint8_t* end, uint8_t b) {
  const void* at = memchr(from, b, static_cast<size_t>(end - from));
  return at ? static_cast<const uint8_t*>(at) : end;
}

void code_data(const uint8_t* p, size_t n, bool binary, std::string& wire) {
  const size_t start = wire.size();
  wire.resize(start + 2 * n);  // the most it can grow
  char* out = wire.data() + start;
  const uint8_t *at = p, *end = p + n;
  // The next 0xFF and the next CR, each looked for again only once passed.
  const uint8_t* ff = next_of(at, end, 0xFF);
  const uint8_t* cr = binary ? end : next_of(at, end, '\r');
  while (at < end) {
    const uint8_t* stop = ff < cr ? ff : cr;
    memcpy(out, at, static_cast<size_t>(stop - at));
    out += stop - at;
    at = stop;
    if (at == end) break;
    const uint8_t b = *at++;
    *out++ = static_cast<char>(b);
    if (b == 0xFF) {
      *out++ = static_cast<char>(0xFF);
      ff = next_of(at, end, 0xFF);
    } else {  // a CR
      if (at == end || *at != '\n') *out++ = '\0';
      cr = next_of(at, end, '\r');
    }
  }
  wire.resize(static_cast<size_t>(out - wire.data()));
}
}  // namespace

void telnet_codec::send(const uint8_t* in, size_t n, std::string& wire) {
  if (failed_ || n == 0) return;
  code_data(in, n, binary_out_, wire);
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

// Decoded data never runs ahead of the bytes it came from.
void telnet_codec::put(const char* p, size_t n) {
  memcpy(out_ + out_len_, p, n);
  out_len_ += n;
}

// Received data, less the NUL of a CR NUL outside binary mode (also when
// the pair is split between two reads).
void telnet_codec::deliver(const char* p, size_t n) {
  if (!out_ || dropping_sb_ || n == 0) return;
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
