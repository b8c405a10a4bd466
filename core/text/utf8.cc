/*
 * Walks UTF-8 text from the front, with utf8_lead telling at each non-ASCII byte how long the
 * sequence is and what its second byte may be. The validator stops at the first bad sequence,
 * while the lossy decoder replaces it and goes on, copying the good stretches in between whole.
 */
#include "core/text/utf8.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rz::text {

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
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (mask != 0) {
        // Bit k of the mask is the high bit of byte k, so the lowest set bit marks the first
        // non-ASCII byte: a mask of 8 moves i on by 3.
        i += static_cast<std::size_t>(__builtin_ctz(mask));
        break;
      }
      i += 16;
    }
    // Either skip loop can end exactly at n, where s[i] would read past the text.
    if (i >= n) break;
#endif
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Utf8Lead lead = utf8_lead(c);
    const std::size_t len = lead.length;
    if (len == 0) return false;
    // Has to precede the reads of s[i + 1] and beyond.
    if (n - i < len) return false;
    if (s[i + 1] < lead.low || s[i + 1] > lead.high) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void utf8_lossy_into(std::string_view bytes, std::string* out) {
  out->clear();
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t copied = 0;  // bytes before this offset are already in *out
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Count how many bytes of a well-formed sequence are present.
    const Utf8Lead lead = utf8_lead(b);
    // For E2 82 41, good ends at 2: one replacement covers E2 82 and the scan resumes at 41. For
    // F0 80, the second byte is below 0x90, so good stays 1 and 80 is replaced on its own.
    std::size_t good = 1;
    if (lead.length != 0 && i + 1 < n && s[i + 1] >= lead.low && s[i + 1] <= lead.high) {
      good = 2;
      while (good < lead.length && i + good < n && s[i + good] >= 0x80 && s[i + good] <= 0xBF) ++good;
    }
    if (lead.length != 0 && good == lead.length) {
      i += lead.length;
      continue;
    }
    // An ill-formed subsequence: the lead byte plus the valid continuation
    // bytes that followed it.
    out->append(bytes.data() + copied, i - copied);
    out->append(kReplacement);
    i += good;
    copied = i;
  }
  // Zero means nothing was replaced, since a replacement leaves copied at 1 or more.
  if (copied == 0) {
    out->assign(bytes);
  } else {
    out->append(bytes.data() + copied, n - copied);
  }
}

}  // namespace rz::text
