/*
 * Decides whether a byte string is well-formed UTF-8 in one forward pass. With SSE2, vector loops
 * move the index over ASCII runs, and the scalar code then checks one character before the loops
 * resume. Without SSE2 the scalar code does everything, with the same result; empty input is
 * valid.
 */
#include "core/lockfile/utf8.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rz::lockfile {

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Skip ASCII sixty-four bytes at a time, then sixteen.
    while (i + 64 <= n) {
      const auto* b = reinterpret_cast<const __m128i*>(s + i);
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(b), _mm_loadu_si128(b + 1)),
                                       _mm_or_si128(_mm_loadu_si128(b + 2), _mm_loadu_si128(b + 3)));
      // A set bit means some byte is 0x80 or above. The index stays put, so the sixteen-byte loop
      // can find which one.
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (mask != 0) {
        // The lowest set bit is the first non-ASCII byte: mask 0b1000 advances by 3.
        i += static_cast<std::size_t>(__builtin_ctz(mask));
        break;
      }
      i += 16;
    }
    // Input may end exactly where a vector step did, leaving no byte to read.
    if (i >= n) break;
#endif
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;       // no overlong forms
      if (c == 0xED) hi = 0x9F;       // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;       // no overlong forms
      if (c == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
      return false;
    }
    // Must precede the reads below: E2 82 at the end leaves 2 bytes where 3 are needed.
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace rz::lockfile
