#include "core/lockfile/plain_decimal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/lockfile/json_text.h"
#include "core/text/ascii.h"

namespace rz::lockfile {
namespace {

using text::is_digit;

constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to d1...dn times 10^(exponent - n + 1), for n at most
// ShortDecimal::kMaxDigits, when one operation on exact operands gives it
// (the power of ten is exact up to 10^22); false otherwise.
bool exact_value(const char* digits, int n, int exponent, double* out) {
  std::uint64_t m = 0;
  for (int k = 0; k < n; ++k) m = m * 10 + static_cast<std::uint64_t>(digits[k] - '0');
  const int scale = exponent - n + 1;
  if (scale < -22 || scale > 22) return false;
  const double whole = static_cast<double>(m);  // below 10^15: exact
  *out = scale < 0 ? whole / kExactPowers[-scale] : whole * kExactPowers[scale];
  return true;
}

}  // namespace

PlainDecimal scan_plain_decimal(const char* text, std::size_t size, ShortDecimal* out, double* value,
                                std::size_t* length) {
  const char* const end = text + size;
  const char* s = text;
  const bool negative = s != end && *s == '-';
  if (negative) ++s;
  if (s == end || !is_digit(*s)) return PlainDecimal::kNone;
  const char* const int_begin = s;
  if (*s == '0') {
    ++s;
    if (s != end && is_digit(*s)) return PlainDecimal::kNone;
  } else {
    while (s != end && is_digit(*s)) ++s;
  }
  const char* const int_end = s;
  const char* frac_begin = s;
  if (s != end && *s == '.') {
    frac_begin = ++s;
    while (s != end && is_digit(*s)) ++s;
    if (s == frac_begin) return PlainDecimal::kNone;
  }
  if (s != end && (*s == 'e' || *s == 'E')) return PlainDecimal::kNone;
  const char* const frac_end = s;

  // The significant digits, from the first that is not zero to the last:
  // a run in the integer part and one in the fraction, or (when the integer
  // part is a zero) one in the fraction only.
  out->negative = negative;
  *length = static_cast<std::size_t>(frac_end - text);
  const char* head = int_begin;
  std::size_t head_size = static_cast<std::size_t>(int_end - int_begin);
  const char* tail = frac_begin;
  std::size_t tail_size = static_cast<std::size_t>(frac_end - frac_begin);
  int exponent;  // of the first significant digit, within -300..300
  if (*int_begin == '0') {
    const char* first = frac_begin;
    while (first != frac_end && *first == '0') ++first;
    if (first == frac_end) {
      out->zero = true;
      return PlainDecimal::kDigits;
    }
    const std::size_t zeros = static_cast<std::size_t>(first - frac_begin);
    if (zeros > 299) return PlainDecimal::kNone;
    exponent = -1 - static_cast<int>(zeros);
    head = first;
    head_size = static_cast<std::size_t>(frac_end - first);
    tail_size = 0;
  } else {
    if (head_size > 301) return PlainDecimal::kNone;
    exponent = static_cast<int>(head_size) - 1;
  }
  while (tail_size > 0 && tail[tail_size - 1] == '0') --tail_size;
  if (tail_size == 0) {
    while (head[head_size - 1] == '0') --head_size;  // the first digit is not zero
  }
  out->zero = false;
  const std::size_t count = head_size + tail_size;
  if (count <= static_cast<std::size_t>(ShortDecimal::kMaxDigits)) {
    out->n = static_cast<int>(count);
    out->exponent = exponent;
    for (std::size_t k = 0; k < count; ++k) out->digits[k] = k < head_size ? head[k] : tail[k - head_size];
    return PlainDecimal::kDigits;
  }
  // The first kMaxDigits + 1 of them (the last decides the rounding below).
  constexpr std::size_t kKept = ShortDecimal::kMaxDigits + 1;
  char digits[kKept];
  const std::size_t from_head = std::min(head_size, kKept);
  std::memcpy(digits, head, from_head);
  std::memcpy(digits + from_head, tail, kKept - from_head);

  // More digits than any double needs to be told apart (a value written
  // with 17 digits, say). Its value, correctly rounded:
  const auto res = std::from_chars(text, frac_end, *value);
  // Not reached: the text is in range and well formed.
  if (res.ec != std::errc() || res.ptr != frac_end) return PlainDecimal::kNone;
  // No two decimals of at most kMaxDigits significant digits are the same
  // double, so if the digits rounded to kMaxDigits read back to this value,
  // they (without trailing zeros) are its shortest digits; otherwise its
  // shortest digits are longer and found from the value.
  int n = ShortDecimal::kMaxDigits;
  int e = exponent;
  if (digits[n] >= '5') {
    int k = n - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      digits[0] = '1';  // 99...9 rounds up to 10...0
      ++e;
    }
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  double rounded;
  const double magnitude = negative ? -*value : *value;
  if (!exact_value(digits, n, e, &rounded) || rounded != magnitude) return PlainDecimal::kValue;
  out->n = n;
  out->exponent = e;
  for (int k = 0; k < n; ++k) out->digits[k] = digits[k];
  return PlainDecimal::kDigits;
}

std::size_t write_plain_decimal(PlainDecimal kind, const ShortDecimal& d, double value, char* out) {
  if (kind == PlainDecimal::kValue) {
    char buf[kNumberChars];
    const std::size_t n = format_number_general(value, buf);
    std::memcpy(out, buf, n);
    return n;
  }
  char* o = out;
  if (d.negative) *o++ = '-';
  if (d.zero) {
    std::memcpy(o, "0.0", 3);
    return static_cast<std::size_t>(o + 3 - out);
  }
  return static_cast<std::size_t>(o - out) + format_digits(d.digits, d.n, d.exponent, o);
}

}  // namespace rz::lockfile
