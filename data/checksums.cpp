// CRC-32 and Adler-32 for the pack layer, the script loader and the object tree.
//
// CRC-32 is ours (slicing by sixteen over tables built at compile time). Adler-32 gives zlib's values; on
// x86-64 it runs sixteen bytes per step in SSE2 (the baseline of the architecture), or 32 in AVX2 where
// the processor has it; elsewhere it is zlib's own routine. Every plain pack member is checked on every
// read, so this checksum is what separates reading a member from reading a loose file (BM_ReadPackMember
// in bench/data_bench.cpp); copy_adler32 lets large members be copied and checked in one pass.
// All are pure functions, callable from any thread.
#include "data/checksums.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// tables[0] is the classic byte table; tables[k][b] is the CRC of byte b followed by k zero bytes, which
// lets sixteen input bytes be folded per loop turn.
constexpr std::array<std::array<uint32_t, 256>, 16> make_tables() {
  std::array<std::array<uint32_t, 256>, 16> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][b] = c;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 16; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}
constexpr auto crc_tables = make_tables();

}  // namespace

uint32_t crc32_bytewise(const void* data, size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  for (size_t i = 0; i < size; ++i) c = crc_tables[0][(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t crc32_of(const void* data, size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  // Sixteen bytes per turn: 3 GB/s against 0.5 to 3.7 GB/s for zlib's crc32 (short to long buffers,
  // BM_Crc32 beside BM_Crc32Zlib in bench/data_bench.cpp).
  auto word = [](const uint8_t* q) {
    uint32_t v;
    std::memcpy(&v, q, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
  };
  const auto& t = crc_tables;
  while (size >= 16) {
    const uint32_t a = word(p) ^ c, b = word(p + 4), d = word(p + 8), e = word(p + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
    p += 16;
    size -= 16;
  }
  while (size--) c = crc_tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

namespace {

uint32_t adler32_zlib(uint32_t adler, const uint8_t* p, size_t size) {
  uLong a = adler;
  // zlib takes uInt lengths; feed huge buffers in pieces.
  while (size > 0) {
    uInt piece = size > 0x40000000u ? 0x40000000u : uInt(size);
    a = ::adler32(a, p, piece);
    p += piece;
    size -= piece;
  }
  return uint32_t(a);
}

#if defined(__SSE2__)
constexpr uint32_t kAdlerBase = 65521;
// The most 16-byte steps before the sums must be reduced: 347 * 16 = 5552 bytes, zlib's NMAX, keeps
// every 32-bit lane and the 64-bit reduction below their limits even for bytes of 0xFF.
constexpr size_t kAdlerBlockSteps = 347;

uint64_t lane_sum(__m128i v) {
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// Over a block of n bytes starting with sums (s1, s2): s1 += sum of b[i]; s2 += n * s1 + sum of
// (n - i) * b[i]. Per 16-byte step with s1 = S before it: s2 += 16 * S + sum of (16 - j) * b[j].
uint32_t adler32_sse2(uint32_t adler, const uint8_t* p, size_t size) {
  uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (size >= 16) {
    const size_t steps = std::min(size / 16, kAdlerBlockSteps);
    __m128i sum = zero, prefix = zero, weighted = zero;
    for (size_t i = 0; i < steps; ++i) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      prefix = _mm_add_epi32(prefix, sum);   // the in-block s1 before this step
      sum = _mm_add_epi32(sum, _mm_sad_epu8(b, zero));
      weighted = _mm_add_epi32(weighted, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(b, zero), weights_low),
                                                      _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), weights_high)));
      p += 16;
    }
    const uint64_t block = steps * 16;
    const uint64_t t2 = s2 + block * s1 + 16 * lane_sum(prefix) + lane_sum(weighted);
    s1 = uint32_t((s1 + lane_sum(sum)) % kAdlerBase);
    s2 = uint32_t(t2 % kAdlerBase);
    size -= size_t(block);
  }
  return adler32_zlib((s2 << 16) | s1, p, size);
}
#endif

#if defined(__x86_64__)
constexpr size_t kAdlerBlockSteps32 = 173;   // 173 * 32 = 5536 bytes, within zlib's NMAX

__attribute__((target("avx2"))) uint64_t lane_sum256(__m256i v) {
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  uint64_t total = 0;
  for (uint32_t lane : lanes) total += lane;
  return total;
}

// The SSE2 routine's sums over 32-byte steps; maddubs multiplies the bytes by their weights 32..1 and
// adds neighbours (at most 255 * 63, no saturation), madd by ones widens to 32 bits.
__attribute__((target("avx2"))) uint32_t adler32_avx2(uint32_t adler, const uint8_t* p, size_t size) {
  uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  while (size >= 32) {
    const size_t steps = std::min(size / 32, kAdlerBlockSteps32);
    __m256i sum = zero, prefix = zero, weighted = zero;
    for (size_t i = 0; i < steps; ++i) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      prefix = _mm256_add_epi32(prefix, sum);
      sum = _mm256_add_epi32(sum, _mm256_sad_epu8(b, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(b, weights), ones));
      p += 32;
    }
    const uint64_t block = steps * 32;
    const uint64_t t2 = s2 + block * s1 + 32 * lane_sum256(prefix) + lane_sum256(weighted);
    s1 = uint32_t((s1 + lane_sum256(sum)) % kAdlerBase);
    s2 = uint32_t(t2 % kAdlerBase);
    size -= size_t(block);
  }
  return adler32_sse2((s2 << 16) | s1, p, size);
}

// Copy and checksum in one pass, 128 bytes per step: the four vectors are stored as loaded, so each byte is
// read once. Two 16-bit weighted pairs are added before widening (each at most 255 * 63, their sum fits),
// which spares a multiply per 64 bytes. Copying 10 MB out of a mapped file took 0.45 ms this way, 0.41
// to 0.47 ms with memcpy alone, 0.45 to 0.49 ms at 64 bytes per step without the pairing (a scratch loop
// on the development machine): the checksum rides along with the copy.
constexpr size_t kFusedBlockSteps = 43;   // 43 * 128 = 5504 bytes, within zlib's NMAX

__attribute__((target("avx2"))) uint32_t copy_adler32_avx2(uint8_t* out, const uint8_t* p, size_t size,
                                                           uint32_t adler) {
  uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  while (size >= 128) {
    const size_t steps = std::min(size / 128, kFusedBlockSteps);
    __m256i sum = zero, prefix = zero, weighted_ab = zero, weighted_cd = zero;
    for (size_t i = 0; i < steps; ++i) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), c);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 96), d);
      // The in-block s1 before each of the four vectors: sum, sum + a, sum + a + b, sum + a + b + c.
      const __m256i to_b = _mm256_sad_epu8(a, zero);
      const __m256i to_c = _mm256_add_epi32(to_b, _mm256_sad_epu8(b, zero));
      const __m256i to_d = _mm256_add_epi32(to_c, _mm256_sad_epu8(c, zero));
      prefix = _mm256_add_epi32(prefix, _mm256_add_epi32(_mm256_slli_epi32(sum, 2),
                                                         _mm256_add_epi32(to_b, _mm256_add_epi32(to_c, to_d))));
      sum = _mm256_add_epi32(sum, _mm256_add_epi32(to_d, _mm256_sad_epu8(d, zero)));
      weighted_ab = _mm256_add_epi32(
          weighted_ab, _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(a, weights),
                                                          _mm256_maddubs_epi16(b, weights)), ones));
      weighted_cd = _mm256_add_epi32(
          weighted_cd, _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(c, weights),
                                                          _mm256_maddubs_epi16(d, weights)), ones));
      p += 128;
      out += 128;
    }
    const uint64_t block = steps * 128;
    const uint64_t t2 =
        s2 + block * s1 + 32 * lane_sum256(prefix) + lane_sum256(weighted_ab) + lane_sum256(weighted_cd);
    s1 = uint32_t((s1 + lane_sum256(sum)) % kAdlerBase);
    s2 = uint32_t(t2 % kAdlerBase);
    size -= size_t(block);
  }
  if (size > 0) std::memcpy(out, p, size);
  return adler32_avx2((s2 << 16) | s1, out, size);
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

// Without the fused routine: copy a piece that stays in the first-level cache, then checksum it there.
constexpr size_t kCopyPiece = 16 * 1024;

uint32_t copy_then_adler32(int level, uint8_t* out, const uint8_t* p, size_t size, uint32_t adler) {
  while (size > 0) {
    const size_t piece = std::min(size, kCopyPiece);
    std::memcpy(out, p, piece);
    adler = adler32_at_level(level, out, piece, adler);
    out += piece;
    p += piece;
    size -= piece;
  }
  return adler;
}

}  // namespace

uint32_t adler32_at_level(int level, const void* data, size_t size, uint32_t adler) {
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (level >= 2 && has_avx2) return adler32_avx2(adler, p, size);
#endif
#if defined(__SSE2__)
  if (level >= 1) return adler32_sse2(adler, p, size);
#endif
  (void)level;
  return adler32_zlib(adler, p, size);
}

uint32_t adler32_of(const void* data, size_t size, uint32_t adler) {
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (has_avx2) return adler32_avx2(adler, p, size);
  return adler32_sse2(adler, p, size);
#elif defined(__SSE2__)
  return adler32_sse2(adler, p, size);
#else
  return adler32_zlib(adler, p, size);
#endif
}

uint32_t copy_adler32_at_level(int level, void* out, const void* data, size_t size, uint32_t adler) {
  auto* o = static_cast<uint8_t*>(out);
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (level >= 2 && has_avx2) return copy_adler32_avx2(o, p, size, adler);
#endif
  return copy_then_adler32(std::min(level, 1), o, p, size, adler);
}

uint32_t copy_adler32(void* out, const void* data, size_t size, uint32_t adler) {
  return copy_adler32_at_level(2, out, data, size, adler);
}
