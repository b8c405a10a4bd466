// Lexical pieces shared by the version and range parsers: numeric
// components and dot-separated identifier lists. Each reader starts at a
// position in the text, advances it past what it accepted and reports
// whether the piece was well-formed. They look at every byte at most once,
// never recurse and never allocate.
//
// Thread safety: pure functions over their arguments.
#ifndef RZ_CORE_VERSION_SYNTAX_H_
#define RZ_CORE_VERSION_SYNTAX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/ascii.h"

namespace rz::version {

using text::is_digit;

// [0-9A-Za-z-]
inline bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Reads a run of ASCII digits at `*pos` as an unsigned 64-bit number. Fails
// on an empty run, on a run of two or more digits starting with "0" and on a
// value above 2^64-1. On failure `*pos` is unspecified.
bool read_number(std::string_view text, std::size_t* pos, std::uint64_t* out);

// Which rules an identifier list follows.
enum class IdentifierKind : unsigned char {
  kPreRelease,  // all-digit identifiers of two or more digits may not start with "0"
  kBuild,       // leading zeros allowed
};

// Reads one or more identifiers of [0-9A-Za-z-], separated by ".", starting
// at `*pos` and ending before the first byte that is neither. Fails on an
// empty identifier (an empty list, "a..b", a final ".") and, for
// pre-releases, on a numeric identifier with a leading zero.
bool read_identifiers(std::string_view text, std::size_t* pos, IdentifierKind kind);

}  // namespace rz::version

#endif  // RZ_CORE_VERSION_SYNTAX_H_
