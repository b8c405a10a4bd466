#include "core/lockfile/json_text.h"

#include <charconv>
#include <cmath>

#include "core/lockfile/scan.h"

namespace rz::lockfile {

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) {
    out += "0.0";
    return;
  }
  // The shortest round-trip digits in scientific form: d[.ddd]e(+|-)XX,
  // with no trailing zeros in the digits.
  char sci[40];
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

  if (e < -5 || e > 15) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    out += e < 0 ? '-' : '+';
    out += std::to_string(e < 0 ? -e : e);
  } else if (e < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (e < n - 1) {
    out.append(digits, static_cast<std::size_t>(e + 1));
    out += '.';
    out.append(digits + e + 1, static_cast<std::size_t>(n - e - 1));
  } else {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(e - n + 1), '0');
    out += ".0";
  }
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(u, 6);
    }
  }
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

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const std::size_t run = find_string_special(p, left);
    out.append(p, run);
    if (run == left) break;
    append_escape(out, static_cast<unsigned char>(p[run]));
    p += run + 1;
    left -= run + 1;
  }
  out += '"';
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
