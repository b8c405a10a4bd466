// The JSON reader under the lockfile schema: a cursor over UTF-8 text that
// skips whitespace, reads strings (decoding escapes), numbers and literals,
// skips whole values of any shape, and records the first problem met with
// its position. The schema steps (core/lockfile/schema_cursor.h) drive it;
// it builds no tree. Its problem texts are those of core/lockfile/problems.h.
//
// Positions: the reader keeps the offset of the next unread byte. A problem
// is placed either "here" (at the offset: the last consumed byte) or "at the
// peek" (one byte further: the byte just looked at), and is reported as
// "{problem} at line {line} column {column}", the column being the 1-based
// byte position of that byte within its line (0 when none of the line was
// reached); a line feed that was examined counts, so a problem found on it
// is at column 0 of the next line. A missing field or a short array is
// first left "pending" and placed by settle() once the record has finished
// its closing steps (whitespace and its closing bracket, if that comes
// next); a repeated field is placed at once, at its name's closing quote.
// A value of the wrong type is read whole before it is reported, except an
// array or an object, which is recognised by its first byte without
// consuming it, so that problem is placed at the byte before the bracket.
//
// Skipping never recurses: nested arrays and objects are tracked on an
// explicit stack of one byte per level, so nesting depth costs at most the
// text's own size in memory and nothing on the call stack.
//
// Thread safety: one reader per thread; it borrows the text.
#ifndef RZ_CORE_LOCKFILE_JSON_READER_H_
#define RZ_CORE_LOCKFILE_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/compiler.h"
#include "core/lockfile/problems.h"
#include "core/lockfile/scan.h"

namespace rz::lockfile {

// A JSON number as read: an unsigned integer, a negative integer, an
// integer beyond 64 bits (kept as its text, converted only where a double
// is wanted), or a double (a fraction or exponent was written, or it is -0).
struct Number {
  enum class Kind : unsigned char { kUnsigned, kNegative, kBigInteger, kFloat };
  Kind kind = Kind::kUnsigned;
  std::uint64_t u = 0;   // kUnsigned
  std::int64_t i = 0;    // kNegative
  double f = 0;          // kFloat
  std::string_view text; // kBigInteger: the literal as written, minus sign included
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()) {}
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // The next byte, or -1 at the end of the text.
  int peek() const { return pos_ < size_ ? p_[pos_] : -1; }
  void eat() { ++pos_; }
  // Skips space, tab, line feed and carriage return; returns peek().
  RZ_ALWAYS_INLINE int skip_whitespace() {
    // The common cases inline: no whitespace, or one space.
    if (pos_ + 1 < size_) {
      if (p_[pos_] > ' ') return p_[pos_];
      if (p_[pos_] == ' ' && p_[pos_ + 1] > ' ') return p_[++pos_];
    }
    return skip_whitespace_run();
  }

  // From now on, the bytes of every string read or skipped must be UTF-8
  // (the text is not known to be); a string whose bytes are not fails with
  // problem::kInvalidUtf8, which the caller, having found the text not to
  // be UTF-8, replaces with its own failure.
  void check_utf8() { check_utf8_ = true; }

  // --- problems: each returns false so that callers can `return fail...`.
  bool fail_here(std::string_view problem);     // at the last consumed byte
  bool fail_at_peek(std::string_view problem);  // at the byte after it
  bool fail_pending(std::string problem);       // placed later by settle()
  bool is_pending() const { return state_ == State::kPending; }
  void settle();
  bool failed() const { return state_ != State::kNone; }
  // "{problem} at line {line} column {column}".
  std::string message() const;

  // The rest of a literal whose first byte was consumed ("ull", "rue", "alse").
  bool expect_ident(std::string_view rest);

  // A string whose opening quote was consumed, with its escapes decoded.
  // The view points into the text or into the reader's scratch buffer and
  // stays valid until the next string is read.
  RZ_ALWAYS_INLINE bool read_string(std::string_view* out) {
    // The common case inline: no escape before the closing quote (and
    // nothing to check for UTF-8).
    const char* start = reinterpret_cast<const char*>(p_) + pos_;
    unsigned high = 0;
    const std::size_t run = find_string_special(start, size_ - pos_, &high);
    if (run < size_ - pos_ && start[run] == '"' && (high == 0 || !check_utf8_)) {
      *out = std::string_view(start, run);
      pos_ += run + 1;
      return true;
    }
    return read_string_slow(out);
  }

  // The unread rest of the text, and consuming `n` bytes of it (for a
  // caller that has checked them itself).
  const char* rest() const { return reinterpret_cast<const char*>(p_) + pos_; }
  std::size_t rest_size() const { return size_ - pos_; }
  void consume(std::size_t n) { pos_ += n; }

  // The offset of the next unread byte, and going back to an offset taken
  // earlier (for a caller that read ahead without meeting a problem).
  std::size_t offset() const { return pos_; }
  void rewind(std::size_t offset) { pos_ = offset; }

  // A string whose opening quote was consumed, checked but not decoded.
  bool skip_string();

  // A number. For a positive number the offset is at its first digit; for
  // a negative one the minus sign has been consumed.
  bool read_number(bool positive, Number* out);

  // Skips one whole value of any kind without decoding it.
  bool skip_value();

  // Reads the value at the offset and fails with "invalid type: {found},
  // expected {expected}" (or with the syntax problem met while reading it).
  // An array or object is described from its first byte alone.
  bool fail_invalid_type(std::string_view expected);

  // The value of a number as a double; an integer beyond 64 bits is
  // converted here and fails with "number out of range" beyond the range
  // of a double, placed at the number's last byte (the offset must not
  // have moved since the number was read).
  bool to_double(const Number& n, double* out);

  // "integer `{n}`" (digits as written for an integer beyond 64 bits),
  // "floating point `{x}`" for a number.
  static std::string describe(const Number& n);

  // Whether `s` lies in the text itself: a string read without escapes,
  // which therefore holds no byte that the string rule escapes.
  bool borrows(std::string_view s) const {
    return s.data() >= reinterpret_cast<const char*>(p_) && s.data() <= reinterpret_cast<const char*>(p_) + size_;
  }

 private:
  enum class State : unsigned char { kNone, kPending, kPlaced };

  int skip_whitespace_run();
  bool read_string_slow(std::string_view* out);
  // Whether the run of a string from `start` to the offset may be read: it
  // holds no byte of 0x80 or above (`high` is 0), the text need not be
  // checked, or the run is UTF-8.
  bool utf8_run(std::size_t start, unsigned high) const;
  bool read_escape();
  bool read_unicode_escape();
  bool read_hex4(unsigned* out);
  bool skip_number();
  bool big_integer(std::size_t start, Number* out);
  bool number_tail(std::size_t start, bool positive, bool nonzero, Number* out);

  const unsigned char* p_;
  std::size_t size_;
  std::size_t pos_ = 0;
  State state_ = State::kNone;
  bool check_utf8_ = false;
  std::size_t at_ = 0;      // where the problem is placed: the bytes before it count
  std::string problem_;
  std::string scratch_;     // decoded strings that held escapes
  std::string stack_;       // open brackets while skipping
};

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_JSON_READER_H_
