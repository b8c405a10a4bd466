// Numeric components and identifier lists of versions and ranges.
#include "core/version/syntax.h"

namespace rz::version {

bool read_number(std::string_view text, std::size_t* pos, std::uint64_t* out) {
  std::size_t i = *pos;
  const std::size_t start = i;
  std::uint64_t value = 0;
  while (i < text.size() && is_digit(text[i])) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tested before multiplying, so value cannot wrap. At 1844674407370955161 a next digit of 5
    // gives exactly 2^64-1 and passes; a 6 lowers the limit to 1844674407370955160 and fails.
    if (value > (UINT64_MAX - digit) / 10) return false;  // would pass 2^64-1
    value = value * 10 + digit;
    ++i;
  }
  const std::size_t length = i - start;
  if (length == 0) return false;
  // A single "0" is a number; "01" is not.
  if (length > 1 && text[start] == '0') return false;
  *pos = i;
  *out = value;
  return true;
}

bool read_identifiers(std::string_view text, std::size_t* pos, IdentifierKind kind) {
  std::size_t i = *pos;
  for (;;) {
    const std::size_t start = i;
    bool all_digits = true;
    while (i < text.size() && is_identifier_char(text[i])) {
      all_digits = all_digits && is_digit(text[i]);
      ++i;
    }
    const std::size_t length = i - start;
    if (length == 0) return false;
    // compare_prerelease ranks numeric identifiers by length first and relies on this rule: "01"
    // would otherwise rank above "9". "0a" is allowed because it is not all digits.
    if (kind == IdentifierKind::kPreRelease && all_digits && length > 1 && text[start] == '0') {
      return false;
    }
    if (i < text.size() && text[i] == '.') {
      ++i;
      continue;
    }
    *pos = i;
    return true;
  }
}

}  // namespace rz::version
