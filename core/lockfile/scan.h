// Byte scanning shared by the JSON reader and writers: finding the next byte
// of a string that is not plain text (a double quote, a backslash or a
// control byte below 0x20), sixteen bytes at a time where SSE2 is available.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_LOCKFILE_SCAN_H_
#define RZ_CORE_LOCKFILE_SCAN_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rz::lockfile {

inline bool is_string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Index of the first byte of p[0, n) that is a double quote, a backslash or
// below 0x20; n when there is none.
inline std::size_t find_string_special(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // v <= 0x1F as unsigned bytes: max(v, 0x1F) == 0x1F.
    __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               control);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    if (is_string_special(static_cast<unsigned char>(p[i]))) return i;
  }
  return n;
}

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_SCAN_H_
