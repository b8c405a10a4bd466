// UTF-8: validation of whole texts (the shortest forms only, no surrogate
// code points, nothing above U+10FFFF; runs of ASCII checked sixty-four and
// sixteen bytes at a time) and lossy decoding of names (valid UTF-8 passes
// unchanged and each maximal ill-formed subsequence becomes one U+FFFD, as
// the Unicode standard recommends: the same result as Python's
// errors="replace"). Both read lead bytes through one table.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_TEXT_UTF8_H_
#define RZ_CORE_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace rz::text {

// What a byte of 0x80 or above allows as the start of a sequence: its
// length (0 when it cannot start one) and the range of the second byte,
// which excludes overlong forms, surrogates and code points above U+10FFFF.
struct Utf8Lead {
  std::size_t length;
  int low;
  int high;
};

constexpr Utf8Lead utf8_lead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b >= 0xE0 && b <= 0xEF) return {3, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF};
  if (b >= 0xF0 && b <= 0xF4) return {4, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF};
  return {0, 0, 0};
}

bool is_valid_utf8(std::string_view bytes);

// Replaces `out` with the lossy decoding of `bytes`.
void utf8_lossy_into(std::string_view bytes, std::string* out);

inline std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  utf8_lossy_into(bytes, &out);
  return out;
}

}  // namespace rz::text

#endif  // RZ_CORE_TEXT_UTF8_H_
