// Plain decimals: numbers written without an exponent, read straight into
// what the number rule writes. A plain decimal of at most
// ShortDecimal::kMaxDigits significant digits is its own shortest form, so
// its digits are written as they stand. One of more digits (a value written
// with 17 digits, say) is converted to its value, and its digits rounded to
// kMaxDigits are its shortest form when they read back to that value; only
// when they do not is the value's shortest form sought. The rewriter reads
// audit scores this way; any other number takes the reader's general road.
//
// Thread safety: pure function.
#ifndef RZ_CORE_LOCKFILE_PLAIN_DECIMAL_H_
#define RZ_CORE_LOCKFILE_PLAIN_DECIMAL_H_

#include <cstddef>

namespace rz::lockfile {

// A plain decimal by its significant digits: -d1.d2...dn times
// 10^exponent, or a zero.
struct ShortDecimal {
  static constexpr int kMaxDigits = 15;  // each such decimal is its own shortest form
  bool negative = false;
  bool zero = false;
  int n = 0;
  int exponent = 0;
  char digits[kMaxDigits];
};

// What scan_plain_decimal found.
enum class PlainDecimal : unsigned char {
  kNone,    // not a plain decimal well inside the range of a double
  kDigits,  // the shortest digits of its value, in *digits
  kValue,   // its value, correctly rounded, in *value; its shortest digits
            // are more than ShortDecimal::kMaxDigits
};

// The number at p[0, n) (its minus sign included) if it is written as a
// plain decimal (no exponent) whose value lies well inside the normal range
// of a double; *length is then its length. Anything else is kNone and the
// general road reads it.
PlainDecimal scan_plain_decimal(const char* p, std::size_t n, ShortDecimal* digits, double* value,
                                std::size_t* length);

// Writes a plain decimal that scan_plain_decimal read by the number rule and
// returns the length (at most kNumberChars of core/lockfile/json_text.h).
std::size_t write_plain_decimal(PlainDecimal kind, const ShortDecimal& digits, double value, char* out);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_PLAIN_DECIMAL_H_
