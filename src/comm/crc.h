// The CRCs of the transfer protocols: CRC-16/XMODEM (XMODEM-CRC, ZMODEM's
// 16-bit frames) and ZMODEM's CRC-32.
//
// The block routines take whole runs of bytes. Where the processor has a
// carry-less multiply (PCLMULQDQ, checked at run time) runs of 64 bytes or
// more are folded sixteen bytes at a time; elsewhere, and for short runs,
// eight tables take eight bytes a step. Both give the same value: the
// table routines are kept callable as the reference.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection.
extern const uint16_t crc16_table[256];
inline uint16_t crc16_update(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ crc16_table[((crc >> 8) ^ byte) & 0xFF]);
}
uint16_t crc16_block(int count, uint16_t crc, const uint8_t* bytes);

// CRC-32 as ZMODEM's 32-bit frames use it (reflected polynomial 0xEDB88320):
// the running value starts at CRC32_START and goes out complemented, least
// significant byte first; run over the data and those four bytes it comes
// out CRC32_RESIDUE.
inline constexpr uint32_t CRC32_START = 0xFFFFFFFFu;
inline constexpr uint32_t CRC32_RESIDUE = 0xDEBB20E3u;
extern const uint32_t crc32_table[8][256];
inline uint32_t crc32_update(uint32_t crc, uint8_t byte) { return crc32_table[0][(crc ^ byte) & 0xFF] ^ (crc >> 8); }
uint32_t crc32_block(size_t count, uint32_t crc, const uint8_t* bytes);

// The table method alone, whatever the processor has.
uint16_t crc16_block_table(size_t count, uint16_t crc, const uint8_t* bytes);
uint32_t crc32_block_table(size_t count, uint32_t crc, const uint8_t* bytes);
// Whether the block routines fold with the carry-less multiply here.
bool crc_folding_available();
