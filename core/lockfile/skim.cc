#include "core/lockfile/skim.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/compiler.h"
#include "core/lockfile/scan.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace rz::lockfile {
namespace {

using Byte = unsigned char;
using text::is_digit;

constexpr std::uint64_t kBlanks = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\n') |
                                  (std::uint64_t{1} << '\t') | (std::uint64_t{1} << '\r');

RZ_ALWAYS_INLINE bool is_blank(Byte c) { return c <= ' ' && ((kBlanks >> c) & 1) != 0; }

// The first byte at or after `s` that is not a blank; `limit` when the
// blanks reach it.
RZ_ALWAYS_INLINE const Byte* skip_blanks(const Byte* s, const Byte* limit) {
  if (s < limit) {
    // The common cases first: no blank, or one space (s[1] lies before the
    // end of the text).
    if (*s > ' ') return s;
    if (*s == ' ' && s[1] > ' ') return s + 1;
  }
  while (s < limit && is_blank(*s)) ++s;
  return s;
}

// The closing bracket of the innermost container (`}` is `]` + 0x20).
RZ_ALWAYS_INLINE Byte closer(std::uint64_t in_object) { return static_cast<Byte>(']' + ((in_object & 1) << 5)); }

inline bool is_hex(Byte c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The rest of a string whose opening quote is before `s`: the byte after its
// closing quote, or nullptr if it is not well formed within [s, end) (or,
// with `check_utf8`, not UTF-8).
RZ_ALWAYS_INLINE const Byte* skim_string(const Byte* s, const Byte* end, bool check_utf8) {
  for (;;) {
    unsigned high = 0;
    const std::size_t run =
        find_string_special(reinterpret_cast<const char*>(s), static_cast<std::size_t>(end - s), &high);
    if (high != 0 && check_utf8 && !text::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(s), run))) {
      return nullptr;
    }
    s += run;
    if (s == end) return nullptr;
    if (*s == '"') return s + 1;
    if (*s != '\\' || end - s < 6) return nullptr;  // a control byte, or too near the end
    switch (s[1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        s += 2;
        break;
      case 'u':
        if (!is_hex(s[2]) || !is_hex(s[3]) || !is_hex(s[4]) || !is_hex(s[5])) return nullptr;
        s += 6;
        break;
      default:
        return nullptr;
    }
  }
}

// A number at `s`: the byte after it, or nullptr.
const Byte* skim_number(const Byte* s, const Byte* end) {
  if (*s == '-') ++s;
  if (*s == '0') {
    ++s;
    if (s != end && is_digit(*s)) return nullptr;  // a leading zero
  } else if (is_digit(*s)) {
    while (s != end && is_digit(*s)) ++s;
  } else {
    return nullptr;
  }
  if (s != end && *s == '.') {
    const Byte* first = ++s;
    while (s != end && is_digit(*s)) ++s;
    if (s == first) return nullptr;
  }
  if (s != end && (*s == 'e' || *s == 'E')) {
    ++s;
    if (s != end && (*s == '+' || *s == '-')) ++s;
    const Byte* first = s;
    while (s != end && is_digit(*s)) ++s;
    if (s == first) return nullptr;
  }
  return s;
}

RZ_ALWAYS_INLINE bool is_word(const Byte* s, const char (&word)[5]) { return std::memcmp(s, word, 4) == 0; }

}  // namespace

std::size_t skim_value(const char* text, std::size_t n, bool check_utf8) {
  static_assert(kSkimDepth <= 64, "one bit per level");
  if (n <= kSkimSlack) return 0;
  const Byte* const begin = reinterpret_cast<const Byte*>(text);
  const Byte* const end = begin + n;
  const Byte* const limit = end - kSkimSlack;
  const Byte* s = begin;
  // One bit per open container, the innermost lowest: set for an object.
  std::uint64_t in_object = 0;
  std::size_t depth = 0;

value:  // A value starts at s.
  if (s >= limit) return 0;
  switch (*s) {
    case '"':
      s = skim_string(s + 1, end, check_utf8);
      if (s == nullptr) return 0;
      goto after_value;
    case '{':
    case '[':
      if (depth == kSkimDepth) return 0;
      in_object = (in_object << 1) | (*s == '{');
      ++depth;
      s = skip_blanks(s + 1, limit);
      if (s >= limit) return 0;
      if (*s == closer(in_object)) {  // empty
        ++s;
        --depth;
        in_object >>= 1;
        goto after_value;
      }
      if ((in_object & 1) != 0) goto member;
      goto value;
    case 't':
      if (!is_word(s, "true")) return 0;
      s += 4;
      goto after_value;
    case 'f':
      if (!is_word(s + 1, "alse")) return 0;
      s += 5;
      goto after_value;
    case 'n':
      if (!is_word(s, "null")) return 0;
      s += 4;
      goto after_value;
    default:
      s = skim_number(s, end);
      if (s == nullptr) return 0;
      goto after_value;
  }

member:  // A member name starts at s (s < limit), then its colon.
  if (*s != '"') return 0;
  s = skim_string(s + 1, end, check_utf8);
  if (s == nullptr) return 0;
  s = skip_blanks(s, limit);
  if (s >= limit || *s != ':') return 0;
  s = skip_blanks(s + 1, limit);
  goto value;

after_value:  // After a whole value: the end, a comma, or closing brackets.
  if (depth == 0) return static_cast<std::size_t>(s - begin);
  s = skip_blanks(s, limit);
  if (s >= limit) return 0;
  if (*s == ',') {
    s = skip_blanks(s + 1, limit);
    if (s >= limit) return 0;
    if ((in_object & 1) != 0) goto member;
    goto value;
  }
  if (*s != closer(in_object)) return 0;
  ++s;
  --depth;
  in_object >>= 1;
  goto after_value;
}

}  // namespace rz::lockfile
