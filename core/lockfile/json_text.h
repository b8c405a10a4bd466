// The lockfile's text forms of single values: the number rule for
// `audit_score` (shortest round-trip digits, plain or scientific by the
// decimal exponent), the string rule for every written string, and the
// quoted form of a string inside an "invalid type" problem text.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_LOCKFILE_JSON_TEXT_H_
#define RZ_CORE_LOCKFILE_JSON_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/memory/output_buffer.h"

namespace rz::lockfile {

// Room for any number written by the number rule.
inline constexpr std::size_t kNumberChars = 40;

// Writes `value` by the number rule into `out` and returns the length: the
// shortest digits that read back to the same double, written plainly for
// decimal exponents -5..15 ("0.95", "100.0", "0.00001") and in scientific
// form outside ("1e-6", "1e+16", "2.5e-7"); zero is "0.0" and negative zero
// "-0.0". A value that is not finite (which no parsed lockfile holds) is
// written as null.
std::size_t format_number(double value, char (&out)[kNumberChars]);

// Lays out a number by the number rule from its shortest digits
// d1..dn (n at least 1, no trailing zeros) and the decimal exponent e of
// d1, without the sign; writes at most 24 bytes for n up to 17 and returns
// the length.
std::size_t format_digits(const char* digits, int n, int e, char* out);

// The same by the general method alone (shortest digits from std::to_chars,
// then laid out); format_number takes a faster road for values with few
// decimals and must agree with this one.
std::size_t format_number_general(double value, char (&out)[kNumberChars]);

inline void append_number(std::string& out, double value) {
  char buf[kNumberChars];
  out.append(buf, format_number(value, buf));
}

// Appends `text` between double quotes by the string rule: \" and \\, the
// short escapes \b \t \n \f \r, "\u00xx" (lowercase hex) for the other bytes
// below 0x20; every other byte, non-ASCII included, unchanged.
void append_quoted(memory::OutputBuffer& out, std::string_view text);

// Appends `text` in double quotes the way problem texts show a string:
// \" \\ \n \r \t \0, and "\u{x}" for other control characters (C0, DEL,
// C1); everything else unchanged.
void append_shown(std::string& out, std::string_view text);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_JSON_TEXT_H_
