// Byte scanning shared by the JSON reader and writers: finding the next byte
// of a string that is not plain text (a double quote, a backslash or a
// control byte below 0x20), sixteen bytes at a time on the vector unit
// (core/text/block16.h) and eight at a time in general registers otherwise
// (and for short strings), and
// copying the plain run while it is scanned. Both also tell whether the run
// may hold a byte of 0x80 or above, for a reader that must check that the
// text is UTF-8 (core/text/utf8.h) but need not look at plain ASCII again.
// Nothing is read outside [p, p + n). These are the only loops of their
// kind; the reader and the writers call them.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_LOCKFILE_SCAN_H_
#define RZ_CORE_LOCKFILE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/compiler.h"
#include "core/text/block16.h"

namespace rz::lockfile {

inline bool is_string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

inline constexpr std::size_t kNoSpecial = ~std::size_t{0};

namespace scan_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// A mask with the high bit set in every byte of `x` (little-endian) that is
// special; bits above the lowest special byte may be spurious.
RZ_ALWAYS_INLINE std::uint64_t special_bytes(std::uint64_t x) {
  const std::uint64_t q = x ^ (kOnes * '"');
  const std::uint64_t b = x ^ (kOnes * '\\');
  return (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((x - kOnes * 0x20) & ~x)) & kHigh;
}

RZ_ALWAYS_INLINE std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

RZ_ALWAYS_INLINE std::size_t first_byte(std::uint64_t mask) {
  return static_cast<std::size_t>(__builtin_ctzll(mask) >> 3);
}

// find_string_special eight bytes at a time, in general registers.
RZ_ALWAYS_INLINE std::size_t find_special_words(const char* p, std::size_t n, unsigned* high) {
  std::size_t i = 0;
  std::uint64_t seen = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = load64(p + i);
    seen |= x;
    const std::uint64_t m = special_bytes(x);
    if (m != 0) {
      *high |= (seen & kHigh) != 0;
      return i + first_byte(m);
    }
  }
  if (i != 0 && i != n) {
    // One more word, overlapping the last; its bytes before i are plain.
    const std::uint64_t x = load64(p + n - 8);
    *high |= ((seen | x) & kHigh) != 0;
    const std::uint64_t m = special_bytes(x) >> (8 * (8 - (n - i)));
    return m != 0 ? i + first_byte(m) : n;
  }
  *high |= (seen & kHigh) != 0;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (is_string_special(c)) return i;
    *high |= c >> 7;
  }
  return n;
}

// copy_plain_run eight bytes at a time, in general registers.
RZ_ALWAYS_INLINE std::size_t copy_plain_words(const char* p, std::size_t n, char* out, unsigned* high) {
  std::uint64_t seen = 0;
  for (std::size_t i = 0; n - i >= 8; i += 8) {
    const std::uint64_t x = load64(p + i);
    std::memcpy(out + i, &x, 8);
    seen |= x;
    const std::uint64_t m = special_bytes(x);
    if (m != 0) {
      *high |= (seen & kHigh) != 0;
      return i + first_byte(m);
    }
  }
  *high |= (seen & kHigh) != 0;
  return kNoSpecial;
}

}  // namespace scan_detail

// Index of the first byte of p[0, n) that is a double quote, a backslash or
// below 0x20; n when there is none. *high is set (to nonzero) when a byte of
// 0x80 or above lies before that index; bytes at or after it may set it too.
RZ_ALWAYS_INLINE std::size_t find_string_special(const char* p, std::size_t n, unsigned* high) {
  using namespace scan_detail;
#if defined(RZ_BLOCK16)
  namespace b16 = text::block16;
  if (n >= 16) {
    b16::Block seen = b16::zero();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const b16::Block v = b16::load(p + i);
      seen = b16::either(seen, v);
      const b16::Mask mask = b16::string_special(v);
      if (mask != 0) {
        *high |= b16::high(seen) != 0;
        return i + b16::first_set(mask);
      }
    }
    if (i != n) {
      // The last block overlaps the one before; nothing before i is special.
      const b16::Block v = b16::load(p + n - 16);
      seen = b16::either(seen, v);
      const b16::Mask mask = b16::from_byte(b16::string_special(v), 16 - (n - i));
      if (mask != 0) {
        *high |= b16::high(seen) != 0;
        return i + b16::first_set(mask);
      }
    }
    *high |= b16::high(seen) != 0;
    return n;
  }
#endif
  return find_special_words(p, n, high);
}

RZ_ALWAYS_INLINE std::size_t find_string_special(const char* p, std::size_t n) {
  unsigned high = 0;
  return find_string_special(p, n, &high);
}

// Copies p[0, n) to `out` a block at a time (sixteen bytes on the vector
// unit, eight without) while scanning it, and returns the index of the
// first special byte, or kNoSpecial when fewer than a block's bytes were
// left before one was found (then the caller takes another road). Whole
// blocks are stored, so `out` must have room for n bytes; what follows the
// special byte there is to be written over. *high is set as by
// find_string_special.
inline constexpr std::size_t kCopyBlock =
#if defined(RZ_BLOCK16)
    16;
#else
    8;
#endif

RZ_ALWAYS_INLINE std::size_t copy_plain_run(const char* p, std::size_t n, char* out, unsigned* high) {
  using namespace scan_detail;
#if defined(RZ_BLOCK16)
  namespace b16 = text::block16;
  b16::Block seen = b16::zero();
  for (std::size_t i = 0; n - i >= 16; i += 16) {
    const b16::Block v = b16::load(p + i);
    b16::store(out + i, v);
    seen = b16::either(seen, v);
    const b16::Mask mask = b16::string_special(v);
    if (mask != 0) {
      *high |= b16::high(seen) != 0;
      return i + b16::first_set(mask);
    }
  }
  *high |= b16::high(seen) != 0;
  return kNoSpecial;
#else
  return copy_plain_words(p, n, out, high);
#endif
}

RZ_ALWAYS_INLINE std::size_t copy_plain_run(const char* p, std::size_t n, char* out) {
  unsigned high = 0;
  return copy_plain_run(p, n, out, &high);
}

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_SCAN_H_
