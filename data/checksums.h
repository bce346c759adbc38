// Checksums shared by the engine and the tools: CRC-32 (pack name hashes, block checks, script key,
// label lookup) and Adler-32 (pack member checks, object-name hashes). Both give exactly zlib's values.
#pragma once

#include <cstddef>
#include <cstdint>

// The reflected CRC-32 (polynomial 0xEDB88320), equal to zlib's crc32(crc, data, size): pass the result
// of a previous call as crc to continue over more bytes.
uint32_t crc32_of(const void* data, size_t size, uint32_t crc = 0);

// zlib's Adler-32; start with 1, pass a previous result to continue.
uint32_t adler32_of(const void* data, size_t size, uint32_t adler = 1);

// Adler-32 by a chosen routine, for the tests that hold each against zlib: 0 zlib, 1 SSE2, 2 AVX2 (a level
// the processor lacks falls back to the next lower one).
uint32_t adler32_at_level(int level, const void* data, size_t size, uint32_t adler = 1);

// Copies size bytes from data to out (the ranges must not overlap) and returns their Adler-32, continuing
// from adler: one pass over the bytes where a copy followed by adler32_of would read them twice.
uint32_t copy_adler32(void* out, const void* data, size_t size, uint32_t adler = 1);
// copy_adler32 by a chosen routine (levels as for adler32_at_level), for the tests.
uint32_t copy_adler32_at_level(int level, void* out, const void* data, size_t size, uint32_t adler = 1);

// The plain one-byte-per-turn table loop, kept as the reference the fast routine is tested against.
uint32_t crc32_bytewise(const void* data, size_t size, uint32_t crc = 0);
