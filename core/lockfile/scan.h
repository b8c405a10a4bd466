// Byte scanning shared by the JSON reader and writers: finding the next byte
// of a string that is not plain text (a double quote, a backslash or a
// control byte below 0x20), sixteen bytes at a time with SSE2 and eight at
// a time in general registers for short strings, and copying the plain run
// while it is scanned. Nothing is read outside [p, p + n). These are the
// only loops of their kind; the reader and the writers call them.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_LOCKFILE_SCAN_H_
#define RZ_CORE_LOCKFILE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/compiler.h"

namespace rz::lockfile {

inline bool is_string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

namespace scan_detail {

// A mask with the high bit set in every byte of `x` (little-endian) that is
// special; bits above the lowest special byte may be spurious.
inline std::uint64_t special_bytes(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t q = x ^ (kOnes * '"');
  const std::uint64_t b = x ^ (kOnes * '\\');
  return (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((x - kOnes * 0x20) & ~x)) & kHigh;
}

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

#if defined(__SSE2__)
inline unsigned special_mask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control_max = _mm_set1_epi8(0x1F);
  // v <= 0x1F as unsigned bytes: max(v, 0x1F) == 0x1F.
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max);
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), control);
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

}  // namespace scan_detail

// Index of the first byte of p[0, n) that is a double quote, a backslash or
// below 0x20; n when there is none.
RZ_ALWAYS_INLINE std::size_t find_string_special(const char* p, std::size_t n) {
  using namespace scan_detail;
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    for (; i + 16 <= n; i += 16) {
      const unsigned mask = special_mask16(p + i);
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    if (i == n) return n;
    // The last block overlaps the one before; nothing before i is special.
    const unsigned mask = special_mask16(p + n - 16) >> (16 - (n - i));
    return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t m = special_bytes(load64(p + i));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m) >> 3);
  }
  if (i != 0 && i != n) {
    // One more word, overlapping the last; its bytes before i are plain.
    const std::uint64_t m = special_bytes(load64(p + n - 8)) >> (8 * (8 - (n - i)));
    return m != 0 ? i + static_cast<std::size_t>(__builtin_ctzll(m) >> 3) : n;
  }
  for (; i < n; ++i) {
    if (is_string_special(static_cast<unsigned char>(p[i]))) return i;
  }
  return n;
}

inline constexpr std::size_t kNoSpecial = ~std::size_t{0};

// Copies p[0, n) to `out` sixteen bytes at a time while scanning it, and
// returns the index of the first special byte, or kNoSpecial when fewer
// than sixteen bytes were left before one was found (then the caller takes
// another road; without SSE2 it always does). Whole blocks are stored, so
// `out` must have room for n bytes; what follows the special byte there is
// to be written over.
RZ_ALWAYS_INLINE std::size_t copy_plain_run(const char* p, std::size_t n, char* out) {
#if defined(__SSE2__)
  for (std::size_t i = 0; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    const unsigned mask = scan_detail::special_mask16(p + i);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#else
  (void)p;
  (void)n;
  (void)out;
#endif
  return kNoSpecial;
}

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_SCAN_H_
