// Range syntax: leading spaces, then either a whole-range wildcard or
// comma-separated comparators, each [operator] [spaces] partial-version
// [spaces].
#include "core/version/range.h"

#include "core/version/syntax.h"

namespace rz::version {
namespace {

bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }

void skip_spaces(std::string_view text, std::size_t* pos) {
  while (*pos < text.size() && text[*pos] == ' ') ++*pos;
}

// Reads an operator if one is written; the two-character ones first.
bool read_operator(std::string_view text, std::size_t* pos, Operator* op) {
  // A false return leaves *op and *pos untouched, so the caller keeps the default kCaret and 1.2
  // reads as ^1.2.
  if (*pos >= text.size()) return false;
  const char c = text[*pos];
  const bool then_equals = *pos + 1 < text.size() && text[*pos + 1] == '=';
  switch (c) {
    case '<':
      *op = then_equals ? Operator::kLessOrEqual : Operator::kLess;
      *pos += then_equals ? 2 : 1;
      return true;
    case '>':
      *op = then_equals ? Operator::kGreaterOrEqual : Operator::kGreater;
      *pos += then_equals ? 2 : 1;
      return true;
    case '=':
      *op = Operator::kExact;
      break;
    case '~':
      *op = Operator::kTilde;
      break;
    case '^':
      *op = Operator::kCaret;
      break;
    default:
      return false;
  }
  ++*pos;
  return true;
}

enum class Part : unsigned char { kAbsent, kDigits, kWildcard };

// Reads "." followed by digits or a wildcard, if a "." is next.
bool read_optional_part(std::string_view text, std::size_t* pos, Part* part, std::uint64_t* value) {
  *part = Part::kAbsent;
  // An absent part is a success; false is kept for a dot with no valid number or wildcard after
  // it, as in "1.".
  if (*pos >= text.size() || text[*pos] != '.') return true;
  ++*pos;
  if (*pos < text.size() && is_wildcard(text[*pos])) {
    ++*pos;
    *part = Part::kWildcard;
    return true;
  }
  if (!read_number(text, pos, value)) return false;
  *part = Part::kDigits;
  return true;
}

bool read_comparator(std::string_view text, std::size_t* pos, Comparator* out) {
  Comparator k;
  const bool written = read_operator(text, pos, &k.op);
  skip_spaces(text, pos);
  // The major must be digits, since a wildcard there is accepted only as the whole range.
  if (!read_number(text, pos, &k.major)) return false;
  Part minor;
  Part patch;
  if (!read_optional_part(text, pos, &minor, &k.minor)) return false;
  if (minor != Part::kAbsent) {
    if (!read_optional_part(text, pos, &patch, &k.patch)) return false;
    // Refuses 1.*.3, while 1.*.* and 1.2.* are fine.
    if (minor == Part::kWildcard && patch == Part::kDigits) return false;
  } else {
    patch = Part::kAbsent;
  }
  k.has_minor = minor == Part::kDigits;
  k.has_patch = patch == Part::kDigits;
  // After a partial version a suffix stays unread, so 1.2-a is refused by parse_range, which finds
  // "-" where it needs a comma or the end.
  if (k.has_patch) {
    if (*pos < text.size() && text[*pos] == '-') {
      const std::size_t start = ++*pos;
      if (!read_identifiers(text, pos, IdentifierKind::kPreRelease)) return false;
      // The view starts after the hyphen and stops before any "+", which is not an identifier
      // character.
      k.pre = text.substr(start, *pos - start);
    }
    if (*pos < text.size() && text[*pos] == '+') {
      ++*pos;  // checked, then dropped
      if (!read_identifiers(text, pos, IdentifierKind::kBuild)) return false;
    }
  }
  // A written operator wins over the wildcard: >=1.* stays kGreaterOrEqual and acts as >=1, while
  // a bare 1.* matches through exact_holds.
  if (!written && (minor == Part::kWildcard || patch == Part::kWildcard)) k.op = Operator::kWildcard;
  skip_spaces(text, pos);
  *out = k;
  return true;
}

}  // namespace

std::optional<Range> parse_range(std::string_view text) {
  std::size_t pos = 0;
  skip_spaces(text, &pos);
  // Empty or all-space text is refused; it does not mean any version.
  if (pos >= text.size()) return std::nullopt;
  Range range;
  if (is_wildcard(text[pos])) {
    ++pos;
    skip_spaces(text, &pos);
    if (pos != text.size()) return std::nullopt;
    range.any = true;
    return range;
  }
  for (;;) {
    // Tested before the read so that a 33rd comparator is never written past the end of the array.
    if (range.count == kMaxComparators) return std::nullopt;
    if (!read_comparator(text, &pos, &range.comparators[range.count])) return std::nullopt;
    ++range.count;
    if (pos == text.size()) return range;
    if (text[pos] != ',') return std::nullopt;
    ++pos;
    // A trailing comma is not accepted: the next read_comparator finds no major number and fails.
    skip_spaces(text, &pos);
  }
}

}  // namespace rz::version
