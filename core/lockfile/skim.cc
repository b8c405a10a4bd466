#include "core/lockfile/skim.h"

#include <cstdint>
#include <cstring>

#include "core/lockfile/scan.h"
#include "core/text/ascii.h"

namespace rz::lockfile {
namespace {

using Byte = unsigned char;
using text::is_digit;

inline bool is_blank(Byte c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

inline const Byte* skip_blanks(const Byte* s, const Byte* end) {
  while (s != end && is_blank(*s)) ++s;
  return s;
}

inline bool is_hex(Byte c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The rest of a string whose opening quote is before `s`: the byte after its
// closing quote, or nullptr if it is not well formed within [s, end).
const Byte* skim_string(const Byte* s, const Byte* end) {
  for (;;) {
    s += find_string_special(reinterpret_cast<const char*>(s), static_cast<std::size_t>(end - s));
    if (s == end) return nullptr;
    if (*s == '"') return s + 1;
    if (*s != '\\' || end - s < 2) return nullptr;  // a control byte, or the text ends
    switch (s[1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        s += 2;
        break;
      case 'u':
        if (end - s < 6 || !is_hex(s[2]) || !is_hex(s[3]) || !is_hex(s[4]) || !is_hex(s[5])) return nullptr;
        s += 6;
        break;
      default:
        return nullptr;
    }
  }
}

// A number at `s`: the byte after it, or nullptr.
const Byte* skim_number(const Byte* s, const Byte* end) {
  if (*s == '-' && ++s == end) return nullptr;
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

inline bool starts_with(const Byte* s, const Byte* end, const char* word, std::size_t size) {
  return static_cast<std::size_t>(end - s) >= size && std::memcmp(s, word, size) == 0;
}

}  // namespace

std::size_t skim_value(const char* text, std::size_t n) {
  static_assert(kSkimDepth <= 64, "one bit per level");
  const Byte* const begin = reinterpret_cast<const Byte*>(text);
  const Byte* const end = begin + n;
  const Byte* s = begin;
  std::uint64_t in_object = 0;  // bit d: the container at depth d + 1 is an object
  std::size_t depth = 0;
  bool want_key = false;  // a member name comes next (after `{` or a comma in an object)
  for (;;) {
    if (want_key) {
      // A member name, its colon, and the blanks before its value.
      if (s == end || *s != '"') return 0;
      s = skim_string(s + 1, end);
      if (s == nullptr) return 0;
      s = skip_blanks(s, end);
      if (s == end || *s != ':') return 0;
      s = skip_blanks(s + 1, end);
      want_key = false;
    }
    // A value at s.
    if (s == end) return 0;
    switch (*s) {
      case '{':
      case '[': {
        if (depth == kSkimDepth) return 0;
        const bool object = *s == '{';
        const std::uint64_t bit = std::uint64_t{1} << depth;
        in_object = object ? (in_object | bit) : (in_object & ~bit);
        ++depth;
        s = skip_blanks(s + 1, end);
        if (s != end && *s == (object ? '}' : ']')) {
          ++s;
          --depth;
          break;  // an empty container: a whole value
        }
        want_key = object;
        continue;
      }
      case '"':
        s = skim_string(s + 1, end);
        if (s == nullptr) return 0;
        break;
      case 't':
        if (!starts_with(s, end, "true", 4)) return 0;
        s += 4;
        break;
      case 'f':
        if (!starts_with(s, end, "false", 5)) return 0;
        s += 5;
        break;
      case 'n':
        if (!starts_with(s, end, "null", 4)) return 0;
        s += 4;
        break;
      default:
        s = skim_number(s, end);
        if (s == nullptr) return 0;
        break;
    }
    // After a whole value: the end of the skimmed value, a comma, or the
    // closing brackets of the containers that it ends.
    for (;;) {
      if (depth == 0) return static_cast<std::size_t>(s - begin);
      s = skip_blanks(s, end);
      if (s == end) return 0;
      const bool object = (in_object >> (depth - 1)) & 1;
      if (*s == ',') {
        s = skip_blanks(s + 1, end);
        want_key = object;
        break;
      }
      if (*s != (object ? '}' : ']')) return 0;
      ++s;
      --depth;
    }
  }
}

}  // namespace rz::lockfile
