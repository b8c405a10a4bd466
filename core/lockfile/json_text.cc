#include "core/lockfile/json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/lockfile/scan.h"

namespace rz::lockfile {

std::size_t format_number(double value, char (&out)[kNumberChars]) {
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
    const auto exp = std::to_chars(o, out + kNumberChars, e < 0 ? -e : e);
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

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the escape of a byte that the string rule does not write plainly;
// `out` must have room for six bytes.
void put_escape(TextBuffer& out, unsigned char c) {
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

void append_quoted(TextBuffer& out, std::string_view text) {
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
