// Sixteen bytes at a time, on the vector unit every machine the module is
// built for has: SSE2 on x86-64, NEON (Advanced SIMD) on aarch64. The
// text scanners (core/lockfile/scan.h, the JSON reader's blank runs, the
// UTF-8 check) use these steps and nothing else of either instruction set;
// RZ_BLOCK16 is defined where they exist. Elsewhere, or with
// RZ_PORTABLE_SCAN defined (the build option that keeps the portable loops
// under test on x86-64 too), the scanners take their eight-byte word loops.
//
// A byte mask has kMaskBits bits for each of the sixteen bytes, byte 0 in
// the lowest: one bit on SSE2 (its movemask), four on NEON (the narrowing
// shift that stands in for a movemask there). The first set byte of a
// nonzero mask is first_set(mask).
//
// Thread safety: pure functions.
#ifndef RZ_CORE_TEXT_BLOCK16_H_
#define RZ_CORE_TEXT_BLOCK16_H_

#include <cstddef>
#include <cstdint>

#include "core/compiler.h"

#if !defined(RZ_PORTABLE_SCAN) && defined(__SSE2__)
#include <emmintrin.h>
#define RZ_BLOCK16 1
#define RZ_BLOCK16_SSE2 1
#elif !defined(RZ_PORTABLE_SCAN) && defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define RZ_BLOCK16 1
#define RZ_BLOCK16_NEON 1
#endif

namespace rz::text::block16 {

#if defined(RZ_BLOCK16_SSE2)

inline constexpr unsigned kMaskBits = 1;
using Block = __m128i;
using Mask = std::uint32_t;

RZ_ALWAYS_INLINE Block load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
RZ_ALWAYS_INLINE void store(void* p, Block v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
RZ_ALWAYS_INLINE Block either(Block a, Block b) { return _mm_or_si128(a, b); }
RZ_ALWAYS_INLINE Block zero() { return _mm_setzero_si128(); }

// Bytes equal to c.
RZ_ALWAYS_INLINE Mask equal_to(Block v, char c) {
  return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}

// Bytes of 0x80 or above.
RZ_ALWAYS_INLINE Mask high(Block v) { return static_cast<Mask>(_mm_movemask_epi8(v)); }

// Bytes that end a run of plain string text: '"', '\\' or below 0x20.
RZ_ALWAYS_INLINE Mask string_special(Block v) {
  const __m128i control_max = _mm_set1_epi8(0x1F);
  // v <= 0x1F as unsigned bytes: max(v, 0x1F) == 0x1F.
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max);
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), control);
  return static_cast<Mask>(_mm_movemask_epi8(hit));
}

// A mask of all sixteen bytes.
inline constexpr Mask kAll = 0xFFFF;

#elif defined(RZ_BLOCK16_NEON)

inline constexpr unsigned kMaskBits = 4;
using Block = uint8x16_t;
using Mask = std::uint64_t;

RZ_ALWAYS_INLINE Block load(const void* p) { return vld1q_u8(static_cast<const std::uint8_t*>(p)); }
RZ_ALWAYS_INLINE void store(void* p, Block v) { vst1q_u8(static_cast<std::uint8_t*>(p), v); }
RZ_ALWAYS_INLINE Block either(Block a, Block b) { return vorrq_u8(a, b); }
RZ_ALWAYS_INLINE Block zero() { return vdupq_n_u8(0); }

// Four bits per byte of a comparison result (0x00 or 0xFF per byte).
RZ_ALWAYS_INLINE Mask to_mask(uint8x16_t hits) {
  const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(hits), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0);
}

RZ_ALWAYS_INLINE Mask equal_to(Block v, char c) { return to_mask(vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(c)))); }

RZ_ALWAYS_INLINE Mask high(Block v) { return to_mask(vcgeq_u8(v, vdupq_n_u8(0x80))); }

RZ_ALWAYS_INLINE Mask string_special(Block v) {
  const uint8x16_t hit = vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8('"')), vceqq_u8(v, vdupq_n_u8('\\'))),
                                  vcleq_u8(v, vdupq_n_u8(0x1F)));
  return to_mask(hit);
}

inline constexpr Mask kAll = ~Mask{0};

#else

inline constexpr unsigned kMaskBits = 1;
using Mask = std::uint32_t;

#endif

// Index of the first byte set in a nonzero mask.
RZ_ALWAYS_INLINE std::size_t first_set(Mask mask) {
  if constexpr (sizeof(Mask) == 8) {
    return static_cast<std::size_t>(__builtin_ctzll(mask)) / kMaskBits;
  } else {
    return static_cast<std::size_t>(__builtin_ctz(mask)) / kMaskBits;
  }
}

// The mask of bytes k and above moved down to bytes 0 and above (k < 16).
RZ_ALWAYS_INLINE Mask from_byte(Mask mask, std::size_t k) { return mask >> (kMaskBits * k); }

}  // namespace rz::text::block16

#endif  // RZ_CORE_TEXT_BLOCK16_H_
