#include "comm/crc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ORU_CRC_FOLDING 1
#endif

namespace {
constexpr uint16_t crc16_entry(int i) {
  uint16_t crc = static_cast<uint16_t>(i << 8);
  for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}
// t[0] the byte table; t[k][i]: the CRC of byte i followed by k zero bytes,
// so that a step takes eight bytes.
struct crc16_maker {
  uint16_t t[8][256];
  constexpr crc16_maker() : t() {
    for (int i = 0; i < 256; ++i) t[0][i] = crc16_entry(i);
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  }
};
constexpr crc16_maker crc16_made;

struct crc32_maker {
  uint32_t t[8][256];
  constexpr crc32_maker() : t() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
constexpr crc32_maker crc32_made;
}  // namespace

const uint16_t crc16_table[256] = {
#define R(i) crc16_made.t[0][i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

const uint32_t crc32_table[8][256] = {
#define R(k, i) crc32_made.t[k][i]
#define R8(k, i) R(k, i), R(k, i + 1), R(k, i + 2), R(k, i + 3), R(k, i + 4), R(k, i + 5), R(k, i + 6), R(k, i + 7)
#define R64(k, i) \
  R8(k, i), R8(k, i + 8), R8(k, i + 16), R8(k, i + 24), R8(k, i + 32), R8(k, i + 40), R8(k, i + 48), R8(k, i + 56)
#define T(k) \
  { R64(k, 0), R64(k, 64), R64(k, 128), R64(k, 192) }
    T(0), T(1), T(2), T(3), T(4),
    T(5), T(6), T(7)
#undef T
#undef R64
#undef R8
#undef R
};

uint16_t crc16_block_table(size_t count, uint16_t crc, const uint8_t* bytes) {
  const auto& t = crc16_made.t;
  for (; count >= 8; count -= 8, bytes += 8) {
    crc = static_cast<uint16_t>(t[7][(crc >> 8) ^ bytes[0]] ^ t[6][(crc & 0xFF) ^ bytes[1]] ^ t[5][bytes[2]] ^
                                t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
  }
  for (; count > 0; --count) crc = crc16_update(crc, *bytes++);
  return crc;
}

uint32_t crc32_block_table(size_t count, uint32_t crc, const uint8_t* bytes) {
  const auto& t = crc32_table;
  for (; count >= 8; count -= 8, bytes += 8) {
    uint32_t lo = crc ^ (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    uint32_t hi = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; count > 0; --count) crc = crc32_update(crc, *bytes++);
  return crc;
}

#ifdef ORU_CRC_FOLDING
namespace {
// Folding. A CRC without its initial value is linear: the CRC of a run is
// that of any shorter string of bytes whose polynomial is the same modulo
// the CRC's. Sixteen bytes at a time are kept as such a remainder: the
// bytes so far, times x^128 (the room the next sixteen take), are brought
// back below degree 128 by multiplying each half by x^n mod P for its
// place; the next sixteen are added (xor). Four remainders side by side
// take 64 bytes a step. The last remainder's sixteen bytes and the bytes
// left over go through the tables. The running value of a CRC stands, added,
// in the first bytes of the run.

// x^n mod P, P given with its top bit (degree `width`), bit i the
// coefficient of x^i.
constexpr uint64_t x_power_mod(int n, uint64_t poly, int width) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if ((r >> width) & 1) r ^= poly;
  }
  return r;
}
// The same remainder bit-reversed into 64 bits, as the reflected CRC-32
// keeps its polynomials (the first bit on the line is the lowest bit).
constexpr uint64_t reflected64(uint64_t r, int width) {
  uint64_t out = 0;
  for (int d = 0; d < width; ++d)
    if ((r >> d) & 1) out |= uint64_t{1} << (63 - d);
  return out;
}

#define ORU_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

// Sixteen bytes; turned end for end for the CRC that is not reflected.
template <bool reverse>
ORU_FOLD_TARGET inline __m128i load16(const uint8_t* at) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  if (!reverse) return v;
  return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// a * x^n: each half times its constant, k's halves paired with a's.
ORU_FOLD_TARGET inline __m128i fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// The remainder of count >= 64 bytes, all but count % 16 of them (p and
// count are left at the rest), with `running` added to the first sixteen.
template <bool reverse>
ORU_FOLD_TARGET __m128i fold_run(size_t& count, const uint8_t*& p, __m128i running, __m128i by128, __m128i by512) {
  __m128i a0 = _mm_xor_si128(load16<reverse>(p), running);
  __m128i a1 = load16<reverse>(p + 16), a2 = load16<reverse>(p + 32), a3 = load16<reverse>(p + 48);
  p += 64;
  count -= 64;
  for (; count >= 64; count -= 64, p += 64) {
    a0 = _mm_xor_si128(fold(a0, by512), load16<reverse>(p));
    a1 = _mm_xor_si128(fold(a1, by512), load16<reverse>(p + 16));
    a2 = _mm_xor_si128(fold(a2, by512), load16<reverse>(p + 32));
    a3 = _mm_xor_si128(fold(a3, by512), load16<reverse>(p + 48));
  }
  __m128i a = _mm_xor_si128(fold(a0, by128), a1);
  a = _mm_xor_si128(fold(a, by128), a2);
  a = _mm_xor_si128(fold(a, by128), a3);
  for (; count >= 16; count -= 16, p += 16) a = _mm_xor_si128(fold(a, by128), load16<reverse>(p));
  return a;
}

// CRC-32, reflected: sixteen bytes loaded as they stand hold the highest
// coefficients in the low half. Carry-less products of reflected values
// come out one place short, hence n - 1.
constexpr uint64_t CRC32_POLY = 0x104C11DB7u;
constexpr long long k32(int n) { return static_cast<long long>(reflected64(x_power_mod(n - 1, CRC32_POLY, 32), 32)); }

ORU_FOLD_TARGET uint32_t crc32_fold(size_t count, uint32_t crc, const uint8_t* p) {
  __m128i a = fold_run<false>(count, p, _mm_cvtsi32_si128(static_cast<int>(crc)), _mm_set_epi64x(k32(128), k32(192)),
                              _mm_set_epi64x(k32(512), k32(576)));
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), a);
  return crc32_block_table(count, crc32_block_table(16, 0, rest), p);
}

// CRC-16/XMODEM, not reflected: turned end for end, the first byte holds
// the highest coefficients, in the high half.
constexpr uint64_t CRC16_POLY = 0x11021u;
constexpr long long k16(int n) { return static_cast<long long>(x_power_mod(n, CRC16_POLY, 16)); }

ORU_FOLD_TARGET uint16_t crc16_fold(size_t count, uint16_t crc, const uint8_t* p) {
  __m128i a = fold_run<true>(count, p, _mm_set_epi64x(static_cast<long long>(uint64_t{crc} << 48), 0),
                             _mm_set_epi64x(k16(192), k16(128)), _mm_set_epi64x(k16(576), k16(512)));
  alignas(16) uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest),
                   _mm_shuffle_epi8(a, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
  return crc16_block_table(count, crc16_block_table(16, 0, rest), p);
}

// Below this many bytes the tables are as quick.
constexpr size_t FOLD_FROM = 64;

bool folding_here() {
  static const bool here = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return here;
}
}  // namespace

bool crc_folding_available() { return folding_here(); }

uint16_t crc16_block(int count, uint16_t crc, const uint8_t* bytes) {
  if (count <= 0) return crc;
  size_t n = static_cast<size_t>(count);
  return n >= FOLD_FROM && folding_here() ? crc16_fold(n, crc, bytes) : crc16_block_table(n, crc, bytes);
}

uint32_t crc32_block(size_t count, uint32_t crc, const uint8_t* bytes) {
  return count >= FOLD_FROM && folding_here() ? crc32_fold(count, crc, bytes) : crc32_block_table(count, crc, bytes);
}
#else
bool crc_folding_available() { return false; }

uint16_t crc16_block(int count, uint16_t crc, const uint8_t* bytes) {
  return count <= 0 ? crc : crc16_block_table(static_cast<size_t>(count), crc, bytes);
}

uint32_t crc32_block(size_t count, uint32_t crc, const uint8_t* bytes) { return crc32_block_table(count, crc, bytes); }
#endif
