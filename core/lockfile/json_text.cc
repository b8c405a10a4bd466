#include "core/lockfile/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/lockfile/scan.h"

namespace rz::lockfile {

std::size_t format_digits(const char* digits, int n, int e, char* out) {
  char* o = out;
  auto put = [&o](std::string_view s) {
    for (char c : s) *o++ = c;
  };
  auto put_digits = [&o, &digits](int from, int to) {
    for (int i = from; i < to; ++i) *o++ = digits[i];
  };
  auto put_zeros = [&o](int count) {
    for (int i = 0; i < count; ++i) *o++ = '0';
  };
  if (e < -5 || e > 15) {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      put_digits(1, n);
    }
    *o++ = 'e';
    *o++ = e < 0 ? '-' : '+';
    const auto exp = std::to_chars(o, o + 8, e < 0 ? -e : e);
    o = exp.ptr;
  } else if (e < 0) {
    put("0.");
    put_zeros(-e - 1);
    put_digits(0, n);
  } else if (e < n - 1) {
    put_digits(0, e + 1);
    *o++ = '.';
    put_digits(e + 1, n);
  } else {
    put_digits(0, n);
    put_zeros(e - n + 1);
    put(".0");
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t format_number_general(double value, char (&out)[kNumberChars]) {
  char* o = out;
  auto put = [&o](std::string_view s) {
    for (char c : s) *o++ = c;
  };
  if (!std::isfinite(value)) {
    put("null");
    return static_cast<std::size_t>(o - out);
  }
  if (std::signbit(value)) {
    *o++ = '-';
    value = -value;
  }
  if (value == 0) {
    put("0.0");
    return static_cast<std::size_t>(o - out);
  }
  // The shortest round-trip digits in scientific form: d[.ddd]e(+|-)XX,
  // with no trailing zeros in the digits.
  char sci[kNumberChars];
  const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  char digits[24];
  int n = 0;
  digits[n++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits[n++] = *p++;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // sign
  int e = 0;
  while (p < res.ptr) e = e * 10 + (*p++ - '0');
  if (negative_exponent) e = -e;

  return static_cast<std::size_t>(o - out) + format_digits(digits, n, e, o);
}

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
constexpr double kFastLimit = 1125899906842624.0;  // 2^50

// Writes the decimal digits of m, at least `width` of them (zero-padded).
char* put_decimal(char* o, std::uint64_t m, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *o++ = digits[--n];
  return o;
}

// The number rule for a positive value with few decimals (audit scores such
// as 0.95): the first k for which some integer m gives m / 10^k == value,
// with m below 2^50 so that m is the only candidate with k decimals and the
// division (of two exact doubles, correctly rounded) proves the round trip.
// Returns the end of the text, or nullptr when the general path is needed.
char* put_short_decimal(char* o, double value) {
  if (value < 1e-5 || value >= kFastLimit) return nullptr;
  for (int k = 0; k < static_cast<int>(std::size(kPow10)); ++k) {
    const double scaled = value * kPow10[k];
    if (scaled >= kFastLimit) return nullptr;
    const auto m = static_cast<std::uint64_t>(std::nearbyint(scaled));
    if (static_cast<double>(m) / kPow10[k] != value) continue;
    if (k == 0) {
      o = put_decimal(o, m, 1);
      *o++ = '.';
      *o++ = '0';
      return o;
    }
    std::uint64_t unit = 1;
    for (int i = 0; i < k; ++i) unit *= 10;
    o = put_decimal(o, m / unit, 1);
    *o++ = '.';
    return put_decimal(o, m % unit, k);
  }
  return nullptr;
}

}  // namespace

std::size_t format_number(double value, char (&out)[kNumberChars]) {
  if (std::isfinite(value) && value != 0) {
    char* o = out;
    double magnitude = value;
    if (magnitude < 0) {
      *o++ = '-';
      magnitude = -magnitude;
    }
    if (char* end = put_short_decimal(o, magnitude)) return static_cast<std::size_t>(end - out);
  }
  return format_number_general(value, out);
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the escape of a byte that the string rule does not write plainly;
// `out` must have room for six bytes.
void put_escape(memory::OutputBuffer& out, unsigned char c) {
  char two = 0;
  switch (c) {
    case '"': two = '"'; break;
    case '\\': two = '\\'; break;
    case 0x08: two = 'b'; break;
    case 0x09: two = 't'; break;
    case 0x0A: two = 'n'; break;
    case 0x0C: two = 'f'; break;
    case 0x0D: two = 'r'; break;
    default: break;
  }
  out.put_unchecked('\\');
  if (two != 0) {
    out.put_unchecked(two);
    return;
  }
  out.put_unchecked('u');
  out.put_unchecked('0');
  out.put_unchecked('0');
  out.put_unchecked(kHex[c >> 4]);
  out.put_unchecked(kHex[c & 15]);
}

void append_braced_hex(std::string& out, unsigned code) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[code & 15];
    code >>= 4;
  } while (code != 0);
  out += "\\u{";
  while (n > 0) out += buf[--n];
  out += '}';
}

}  // namespace

void append_quoted(memory::OutputBuffer& out, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  out.reserve_more(left + 2);
  out.put_unchecked('"');
  for (;;) {
    // Copy the plain run, then escape the byte after it, if any.
    const std::size_t run = find_string_special(p, left);
    out.put_unchecked(std::string_view(p, run));
    if (run == left) break;
    const std::size_t rest = left - run - 1;
    out.reserve_more(6 + rest + 1);
    put_escape(out, static_cast<unsigned char>(p[run]));
    p += run + 1;
    left = rest;
  }
  out.put('"');
}

void append_shown(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_braced_hex(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // U+0080..U+009F, the C1 control characters.
      append_braced_hex(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace rz::lockfile
