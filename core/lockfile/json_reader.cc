#include "core/lockfile/json_reader.h"

#include <charconv>
#include <cstring>
#include <limits>


#include "core/lockfile/scan.h"
#include "core/text/block16.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace rz::lockfile {
namespace {

using text::is_digit;

// Whether `value * 10 + digit` would exceed `limit`.
template <class T>
inline bool would_overflow(T value, T digit, T limit) {
  // Tests before multiplying, so the test itself cannot wrap. For the unsigned 64-bit maximum,
  // limit / 10 is 1844674407370955161 and limit % 10 is 5: with that value a digit 5 still fits
  // and a digit 6 does not.
  return value >= limit / 10 && (value > limit / 10 || digit > limit % 10);
}

inline int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the UTF-8 form of `code`, in one to four bytes. It does not check for surrogates or for
// values above 0x10FFFF; read_unicode_escape rules both out before calling. U+20AC, for example,
// takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    out.append(b, 2);
  } else if (code < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (code >> 12)),
                       static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (code & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {static_cast<char>(0xF0 | (code >> 18)),
                       static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (code & 0x3F))};
    out.append(b, 4);
  }
}

// For a number text that std::from_chars found out of range: whether its
// magnitude is huge (true) rather than tiny. The decimal exponent of the
// first non-zero digit decides; out-of-range values lie near 1e308 or 1e-324.
bool is_huge(std::string_view num) {
  // The sign plays no part in the magnitude, so the scan starts after it.
  std::size_t i = (!num.empty() && num[0] == '-') ? 1 : 0;
  std::int64_t lead = 0;
  bool found = false;
  std::size_t int_end = i;
  while (int_end < num.size() && is_digit(num[int_end])) ++int_end;
  for (std::size_t j = i; j < int_end && !found; ++j) {
    if (num[j] != '0') {
      // Position of the first non-zero digit as a power of ten: in "250" the 2 has two digits
      // after it, so lead is 2.
      lead = static_cast<std::int64_t>(int_end - j) - 1;
      found = true;
    }
  }
  std::size_t k = int_end;
  if (k < num.size() && num[k] == '.') {
    ++k;
    // Fraction digits count down from -1, so the 4 in "0.004" gives lead -3. Once a digit is found
    // the loop only moves k on to the exponent.
    std::int64_t place = -1;
    for (; k < num.size() && is_digit(num[k]); ++k, --place) {
      if (!found && num[k] != '0') {
        lead = place;
        found = true;
      }
    }
  }
  if (!found) return false;
  std::int64_t exp = 0;
  if (k < num.size() && (num[k] == 'e' || num[k] == 'E')) {
    ++k;
    bool negative = false;
    if (k < num.size() && (num[k] == '+' || num[k] == '-')) negative = num[k++] == '-';
    for (; k < num.size(); ++k) {
      // Stops growing once it reaches 1000000000, which keeps the sum below within 64 bits however
      // many digits the exponent has; the remaining digits are still stepped over.
      if (exp < 1000000000) exp = exp * 10 + (num[k] - '0');
    }
    if (negative) exp = -exp;
  }
  // "1e400" gives 0 + 400, huge; "0.001e-400" gives -3 - 400, tiny. Values near 1 never come here,
  // so the exact threshold does not matter.
  return lead + exp >= 0;
}

}  // namespace

// --- problems ----------------------------------------------------------------

bool JsonReader::fail_here(std::string_view problem) {
  // Only the first problem is kept, so a caller that fails again while unwinding cannot replace
  // the original cause or its position. at_ is the number of bytes consumed, so the byte read last
  // is the one pointed at.
  if (state_ == State::kNone) {
    state_ = State::kPlaced;
    problem_.assign(problem);
    at_ = pos_;
  }
  return false;
}

// For a problem with a byte that was looked at but not consumed: the position counts that byte as
// if it had been read, and stays at size_ when the text has ended.
bool JsonReader::fail_at_peek(std::string_view problem) {
  if (state_ == State::kNone) {
    state_ = State::kPlaced;
    problem_.assign(problem);
    at_ = pos_ < size_ ? pos_ + 1 : size_;
  }
  return false;
}

// Records a problem whose position is not known yet. It already blocks later problems, but at_ is
// set only by settle().
bool JsonReader::fail_pending(std::string problem) {
  if (state_ == State::kNone) {
    state_ = State::kPending;
    problem_ = std::move(problem);
  }
  return false;
}

// Gives a pending problem the current position. A problem that already has its place, or no
// problem at all, is left alone, so calling this more than once is harmless.
void JsonReader::settle() {
  if (state_ == State::kPending) {
    state_ = State::kPlaced;
    at_ = pos_;
  }
}

// Works out the line and column only when asked, by counting the newlines before at_, so that
// parsing need not track them. The column is the number of bytes since the last newline: with at_
// just past a newline it is 0 on the new line. A pending problem must be settled first, since at_
// is read here.
std::string JsonReader::message() const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (;;) {
    const void* nl = std::memchr(p_ + line_start, '\n', at_ - line_start);
    if (nl == nullptr) break;
    ++line;
    line_start = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - p_) + 1;
  }
  std::string text = problem_;
  text += " at line ";
  text += std::to_string(line);
  text += " column ";
  text += std::to_string(at_ - line_start);
  return text;
}

// --- whitespace ---------------------------------------------------------------

int JsonReader::skip_whitespace_run() {
  std::size_t pos = pos_;
  while (pos < size_) {
    const unsigned char c = p_[pos];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++pos;
    // Indentation: a run of spaces, sixteen bytes at a time (one step for
    // the depths of an indented lockfile).
#if defined(RZ_BLOCK16)
    namespace b16 = text::block16;
    while (size_ - pos >= 16) {
      const b16::Mask other = ~b16::equal_to(b16::load(p_ + pos), ' ') & b16::kAll;
      if (other != 0) {
        pos += b16::first_set(other);
        break;
      }
      pos += 16;
    }
#endif
  }
  pos_ = pos;
  return pos < size_ ? p_[pos] : -1;
}

// --- literals ----------------------------------------------------------------

bool JsonReader::expect_ident(std::string_view rest) {
  // The caller has consumed the first letter and passes the rest. Each byte is consumed before it
  // is compared, so a mismatch is placed on the wrong byte. What follows the word is not looked
  // at: after "nullx" the x is left for the caller.
  for (char expected : rest) {
    if (pos_ == size_) return fail_here(problem::kEofValue);
    if (p_[pos_++] != static_cast<unsigned char>(expected)) return fail_here(problem::kExpectedIdent);
  }
  return true;
}

// --- strings -----------------------------------------------------------------

bool JsonReader::utf8_run(std::size_t start, unsigned high) const {
  return high == 0 || !check_utf8_ ||
         text::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p_) + start, pos_ - start));
}

bool JsonReader::read_string_slow(std::string_view* out) {
  std::size_t start = pos_;
  bool escaped = false;
  for (;;) {
    unsigned high = 0;
    pos_ += find_string_special(reinterpret_cast<const char*>(p_) + pos_, size_ - pos_, &high);
    if (!utf8_run(start, high)) return fail_here(problem::kInvalidUtf8);
    if (pos_ == size_) return fail_here(problem::kEofString);
    const unsigned char c = p_[pos_];
    if (c == '"') {
      const char* run = reinterpret_cast<const char*>(p_) + start;
      if (!escaped) {
        *out = std::string_view(run, pos_ - start);
      } else {
        scratch_.append(run, pos_ - start);
        *out = scratch_;
      }
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!escaped) {
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(reinterpret_cast<const char*>(p_) + start, pos_ - start);
      ++pos_;
      if (!read_escape()) return false;
      start = pos_;
    } else {
      ++pos_;
      return fail_here(problem::kControlCharacter);
    }
  }
}

// Called with the backslash consumed; appends the decoded character to scratch_, which
// read_string_slow has already cleared for this string.
bool JsonReader::read_escape() {
  if (pos_ == size_) return fail_here(problem::kEofString);
  switch (p_[pos_++]) {
    case '"': scratch_ += '"'; return true;
    case '\\': scratch_ += '\\'; return true;
    case '/': scratch_ += '/'; return true;
    case 'b': scratch_ += '\b'; return true;
    case 'f': scratch_ += '\f'; return true;
    case 'n': scratch_ += '\n'; return true;
    case 'r': scratch_ += '\r'; return true;
    case 't': scratch_ += '\t'; return true;
    case 'u': return read_unicode_escape();
    default: return fail_here(problem::kInvalidEscape);
  }
}

bool JsonReader::read_hex4(unsigned* out) {
  // With fewer than four bytes left the text counts as ended, whatever those bytes are, and the
  // cursor goes to the end so that the problem is placed there.
  if (size_ - pos_ < 4) {
    pos_ = size_;
    return fail_here(problem::kEofString);
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(p_[pos_ + k]);
    ok = ok && h >= 0;
    // A bad digit is -1, and the mask keeps the sum non-negative. The value is then useless, but
    // `ok` stops it from being returned.
    value = (value << 4) | (h & 15);
  }
  // All four bytes are consumed before a bad digit is reported, so the problem is placed after the
  // fourth one, whichever was wrong.
  pos_ += 4;
  if (!ok) return fail_here(problem::kInvalidEscape);
  *out = static_cast<unsigned>(value);
  return true;
}

bool JsonReader::read_unicode_escape() {
  unsigned first;
  if (!read_hex4(&first)) return false;
  // A trailing surrogate cannot come first. Together with the check on the second half this keeps
  // surrogates out of the UTF-8 output.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_here(problem::kLoneLeadingSurrogate);
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(scratch_, first);
    return true;
  }
  // A leading surrogate must be followed by \u and a trailing one.
  if (pos_ == size_) return fail_here(problem::kEofString);
  if (p_[pos_++] != '\\') return fail_here(problem::kUnexpectedEndOfHexEscape);
  if (pos_ == size_) return fail_here(problem::kEofString);
  if (p_[pos_++] != 'u') return fail_here(problem::kUnexpectedEndOfHexEscape);
  unsigned second;
  if (!read_hex4(&second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail_here(problem::kLoneLeadingSurrogate);
  append_utf8(scratch_, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
  return true;
}

bool JsonReader::skip_string() {
  for (;;) {
    const std::size_t start = pos_;
    unsigned high = 0;
    pos_ += find_string_special(reinterpret_cast<const char*>(p_) + pos_, size_ - pos_, &high);
    if (!utf8_run(start, high)) return fail_here(problem::kInvalidUtf8);
    if (pos_ == size_) return fail_here(problem::kEofString);
    const unsigned char c = p_[pos_++];
    if (c == '"') return true;
    if (c != '\\') return fail_here(problem::kControlCharacter);
    if (pos_ == size_) return fail_here(problem::kEofString);
    switch (p_[pos_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u': {
        // Skipped strings are not decoded, so any four hex digits will do.
        unsigned ignored;
        if (!read_hex4(&ignored)) return false;
        break;
      }
      default:
        return fail_here(problem::kInvalidEscape);
    }
  }
}

// --- numbers -----------------------------------------------------------------

bool JsonReader::read_number(bool positive, Number* out) {
  // With `positive` the cursor is on the first digit; otherwise the minus sign has just been
  // consumed, and start steps back over it so that the number's text includes it.
  const std::size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ == size_) return fail_here(problem::kEofValue);
  const unsigned char c = p_[pos_++];
  std::uint64_t significand;
  if (c == '0') {
    // Only one leading zero.
    if (is_digit(peek())) return fail_at_peek(problem::kInvalidNumber);
    significand = 0;
  } else if (c >= '1' && c <= '9') {
    significand = c - '0';
    while (pos_ < size_ && is_digit(p_[pos_])) {
      const std::uint64_t digit = p_[pos_] - '0';
      if (would_overflow<std::uint64_t>(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
        // Beyond 64 bits: an integer kept as its text, or a double if a
        // fraction or exponent follows.
        while (pos_ < size_ && is_digit(p_[pos_])) ++pos_;
        const int after = peek();
        // The digits began with 1 to 9, so the number is known to be non-zero.
        if (after == '.' || after == 'e' || after == 'E') return number_tail(start, positive, true, out);
        return big_integer(start, out);
      }
      ++pos_;
      significand = significand * 10 + digit;
    }
  } else {
    return fail_here(problem::kInvalidNumber);
  }
  const int next = peek();
  // A fraction or exponent makes the number a double even when its value is whole: 1e2 is kFloat,
  // not kUnsigned.
  if (next == '.' || next == 'e' || next == 'E') return number_tail(start, positive, significand != 0, out);
  if (positive) {
    out->kind = Number::Kind::kUnsigned;
    out->u = significand;
    return true;
  }
  if (significand == 0) {
    // -0 is read as a double.
    out->kind = Number::Kind::kFloat;
    out->f = -0.0;
    return true;
  }
  // Negation wraps in unsigned arithmetic. 9223372036854775808 becomes the smallest signed value
  // and is kept; 9223372036854775809 becomes a positive one, which shows that it does not fit.
  // Zero would fail this test too and so is dealt with above.
  const std::int64_t negated = static_cast<std::int64_t>(0 - significand);
  if (negated >= 0) return big_integer(start, out);  // beyond the 64-bit signed range
  {
    out->kind = Number::Kind::kNegative;
    out->i = negated;
  }
  return true;
}

// The fraction and exponent of a number whose integer digits are consumed;
// converts the whole text to a correctly rounded double.
bool JsonReader::number_tail(std::size_t start, bool positive, bool nonzero, Number* out) {
  // `nonzero` says whether any significant digit was seen so far; it matters only when the
  // exponent overflows.
  if (peek() == '.') {
    ++pos_;
    const std::size_t first = pos_;
    while (pos_ < size_ && is_digit(p_[pos_])) {
      nonzero = nonzero || p_[pos_] != '0';
      ++pos_;
    }
    if (pos_ == first) {
      // At least one digit must follow the point. "1." at the end of the text is reported as an
      // early end, "1.x" as a bad number.
      return fail_at_peek(pos_ < size_ ? problem::kInvalidNumber : problem::kEofValue);
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    bool positive_exponent = true;
    if (peek() == '+' || peek() == '-') positive_exponent = p_[pos_++] == '+';
    if (pos_ == size_) return fail_here(problem::kEofValue);
    const unsigned char c = p_[pos_++];
    if (!is_digit(c)) return fail_here(problem::kInvalidNumber);
    // The exponent is accumulated only to detect overflow; its value is not used in the
    // conversion, which reads the text again.
    std::int32_t exponent = c - '0';
    while (pos_ < size_ && is_digit(p_[pos_])) {
      const std::int32_t digit = p_[pos_++] - '0';
      if (would_overflow<std::int32_t>(exponent, digit, std::numeric_limits<std::int32_t>::max())) {
        // An exponent beyond 32 bits: infinite unless the digits are all zero
        // or the exponent is negative, which give zero.
        if (nonzero && positive_exponent) return fail_here(problem::kNumberOutOfRange);
        while (pos_ < size_ && is_digit(p_[pos_])) ++pos_;
        out->kind = Number::Kind::kFloat;
        out->f = positive ? 0.0 : -0.0;
        return true;
      }
      exponent = exponent * 10 + digit;
    }
  }
  const char* first = reinterpret_cast<const char*>(p_) + start;
  const char* last = reinterpret_cast<const char*>(p_) + pos_;
  double value = 0;
  const auto res = std::from_chars(first, last, value);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small with the same error, so the text has to tell them
    // apart: too large is a failure, too small becomes zero with the number's sign.
    if (is_huge(std::string_view(first, static_cast<std::size_t>(last - first)))) {
      return fail_here(problem::kNumberOutOfRange);
    }
    value = positive ? 0.0 : -0.0;
  } else if (res.ec != std::errc() || res.ptr != last) {
    return fail_here(problem::kInvalidNumber);  // not reached: the syntax was checked above
  }
  out->kind = Number::Kind::kFloat;
  out->f = value;
  return true;
}

// Keeps the digits, with any minus sign, as a view of the input, so nothing is rounded; the view
// is valid only as long as the input.
bool JsonReader::big_integer(std::size_t start, Number* out) {
  out->kind = Number::Kind::kBigInteger;
  out->text = std::string_view(reinterpret_cast<const char*>(p_) + start, pos_ - start);
  return true;
}

// Integers beyond 53 bits may be rounded: 9007199254740993 becomes 9007199254740992. An integer
// kept as text is parsed whole, and fails if it is beyond the range of a double.
bool JsonReader::to_double(const Number& n, double* out) {
  switch (n.kind) {
    case Number::Kind::kUnsigned: *out = static_cast<double>(n.u); return true;
    case Number::Kind::kNegative: *out = static_cast<double>(n.i); return true;
    case Number::Kind::kFloat: *out = n.f; return true;
    case Number::Kind::kBigInteger: break;
  }
  const char* first = n.text.data();
  const char* last = first + n.text.size();
  const auto res = std::from_chars(first, last, *out);
  if (res.ec == std::errc::result_out_of_range) return fail_here(problem::kNumberOutOfRange);  // no digits are tiny
  if (res.ec != std::errc() || res.ptr != last) return fail_here(problem::kInvalidNumber);  // not reached
  return true;
}

// Starts on the first digit, any minus sign being consumed. Only the syntax is checked, so 1e999
// passes here although read_number refuses it.
bool JsonReader::skip_number() {
  // The first digit, or 0 at the end of the text.
  const unsigned char c = pos_ < size_ ? p_[pos_++] : 0;
  if (c == '0') {
    if (is_digit(peek())) return fail_at_peek(problem::kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (pos_ < size_ && is_digit(p_[pos_])) ++pos_;
  } else {
    return fail_here(problem::kInvalidNumber);
  }
  if (peek() == '.') {
    ++pos_;
    const std::size_t first = pos_;
    while (pos_ < size_ && is_digit(p_[pos_])) ++pos_;
    if (pos_ == first) return fail_at_peek(problem::kInvalidNumber);
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    const unsigned char d = pos_ < size_ ? p_[pos_++] : 0;
    if (!is_digit(d)) return fail_here(problem::kInvalidNumber);
    while (pos_ < size_ && is_digit(p_[pos_])) ++pos_;
  }
  return true;
}

std::string JsonReader::describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::kUnsigned: return problem::found_integer(std::to_string(n.u));
    case Number::Kind::kNegative: return problem::found_integer(std::to_string(n.i));
    case Number::Kind::kBigInteger: return problem::found_integer(n.text);
    case Number::Kind::kFloat: break;
  }
  return problem::found_float(n.f);
}

// --- whole values ------------------------------------------------------------

bool JsonReader::skip_value() {
  // stack_ holds the brackets of the open containers outside `enclosing`.
  stack_.clear();
  // The innermost open container is kept here and its parents in stack_, instead of recursing, so
  // deep nesting costs one byte a level rather than call stack. Each pass of the loop reads one
  // value or opens one container, then works out what may come next.
  char enclosing = 0;
  for (;;) {
    const int c = skip_whitespace();
    char frame = 0;
    switch (c) {
      case -1:
        return fail_at_peek(problem::kEofValue);
      case 'n':
        eat();
        if (!expect_ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!expect_ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!expect_ident("alse")) return false;
        break;
      case '-':
        eat();
        if (!skip_number()) return false;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!skip_number()) return false;
        break;
      case '"':
        eat();
        if (!skip_string()) return false;
        break;
      case '[':
      case '{':
        // Opening a container inside another saves the parent first; it is taken back when the
        // inner one closes.
        if (enclosing != 0) stack_ += enclosing;
        enclosing = 0;
        eat();
        frame = static_cast<char>(c);
        break;
      default:
        return fail_at_peek(problem::kExpectedValue);
    }

    // After a value: a comma, or the end of one or more containers.
    bool accept_comma;
    if (frame != 0) {
      // Right after an opening bracket a comma is not allowed, so "[,1]" goes round the loop and
      // fails as a missing value.
      accept_comma = false;
    } else if (enclosing != 0) {
      accept_comma = true;
      frame = enclosing;
      enclosing = 0;
    } else if (!stack_.empty()) {
      accept_comma = true;
      frame = stack_.back();
      stack_.pop_back();
    } else {
      return true;  // a scalar at the top
    }
    for (;;) {
      const int d = skip_whitespace();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      // Only the bracket matching `frame` closes it. "[1}" fails here for want of a comma or end,
      // whereas "[}" leaves the loop and fails as a missing value.
      if (!((d == ']' && frame == '[') || (d == '}' && frame == '{'))) {
        if (d < 0) {
          return fail_at_peek(frame == '[' ? problem::kEofList : problem::kEofObject);
        }
        if (accept_comma) {
          return fail_at_peek(frame == '[' ? problem::kExpectedListCommaOrEnd
                                           : problem::kExpectedObjectCommaOrEnd);
        }
        break;  // the first element of a container just opened
      }
      eat();
      // stack_ holds only parents here, so an empty one means that the outermost container has
      // just closed and the whole value is consumed.
      if (stack_.empty()) return true;
      frame = stack_.back();
      stack_.pop_back();
      accept_comma = true;
    }

    // In an object the key and colon are consumed here, so the top of the loop sees only values.
    // This runs after an opening brace and after each comma, which is why a comma before "}"
    // fails: a key must follow.
    if (frame == '{') {
      const int k = skip_whitespace();
      if (k != '"') return fail_at_peek(k < 0 ? problem::kEofValue : problem::kKeyMustBeString);
      eat();
      if (!skip_string()) return false;
      const int colon = skip_whitespace();
      if (colon != ':') return fail_at_peek(colon < 0 ? problem::kEofObject : problem::kExpectedColon);
      eat();
    }
    if (enclosing != 0) stack_ += enclosing;
    enclosing = frame;
  }
}

// Reads the value that is there in order to name it in the message. If that value is itself
// malformed, its own syntax problem is recorded instead of the type mismatch. Always returns
// false. The cursor must already be on the value, as whitespace is not skipped.
bool JsonReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      eat();
      if (!expect_ident("ull")) return false;
      found = problem::found::kNull;
      break;
    case 't':
      eat();
      if (!expect_ident("rue")) return false;
      found = problem::found::kTrue;
      break;
    case 'f':
      eat();
      if (!expect_ident("alse")) return false;
      found = problem::found::kFalse;
      break;
    case '-': {
      eat();
      Number n;
      if (!read_number(false, &n)) return false;
      found = describe(n);
      break;
    }
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!read_number(true, &n)) return false;
      found = describe(n);
      break;
    }
    case '"': {
      eat();
      std::string_view s;
      if (!read_string(&s)) return false;
      found = problem::found_string(s);
      break;
    }
    case '[':
      // Containers are named by their bracket alone and not consumed, so the problem is placed
      // just before the bracket; for the other kinds it is placed after the value.
      found = problem::found::kSequence;
      break;
    case '{':
      found = problem::found::kMap;
      break;
    default:
      return fail_at_peek(problem::kExpectedValue);
  }
  return fail_here(problem::invalid_type(found, expected));
}

}  // namespace rz::lockfile
