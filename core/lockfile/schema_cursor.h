// The steps that both lockfile readers take over JSON text: the fields of a
// record in object or array form by the record table
// (core/lockfile/schema.h), the members of an object, the elements of an
// array, null or a value, numbers and booleans. The rewriter
// (core/lockfile/rewrite.cc) writes canonical text with them, the reference
// model beside the tests (tests/lockfile_model/) fills records; sharing them
// keeps every problem and its position the same in both.
//
// Every step reads at the current offset (after optional whitespace) and
// returns false once the reader holds a problem.
//
// Thread safety: one cursor per thread; it borrows the text.
#ifndef RZ_CORE_LOCKFILE_SCHEMA_CURSOR_H_
#define RZ_CORE_LOCKFILE_SCHEMA_CURSOR_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/compiler.h"
#include "core/lockfile/json_reader.h"
#include "core/lockfile/problems.h"
#include "core/lockfile/schema.h"
#include "core/text/ascii.h"

namespace rz::lockfile {

inline constexpr std::size_t kNoField = ~std::size_t{0};

// Which fields of record R the text has given so far, while the record is
// read. A name is looked for first at the field after the last one given:
// in a text that keeps declaration order, as every file this module writes
// does, that is the one.
template <const auto& R>
class FieldCursor {
 public:
  static constexpr std::size_t kCount = R.kCount;

  // The index of the field named `key`, or kNoField. Names compare
  // exactly; lengths first, so most names are told apart without a memcmp.
  std::size_t find(std::string_view key) const {
    if (next_ < kCount && names_equal(key, R.fields[next_].name)) return next_;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (names_equal(key, R.fields[i].name)) return i;
    }
    return kNoField;
  }

  bool given(std::size_t i) const { return given_[i]; }

  void give(std::size_t i) {
    given_[i] = true;
    in_order_ = in_order_ && i == next_;
    next_ = i + 1;
  }

  // Whether the fields given are the first ones, in declaration order;
  // then next() is how many there are.
  bool in_order() const { return in_order_; }
  // The field after the last one given.
  std::size_t next() const { return next_; }

 private:
  static bool names_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
  }

  bool given_[kCount] = {};
  std::size_t next_ = 0;
  bool in_order_ = true;
};

class SchemaCursor {
 public:
  explicit SchemaCursor(std::string_view text) : r_(text) {}

  // "{problem} at line {line} column {column}" for the problem held.
  std::string message() {
    r_.settle();
    return r_.message();
  }

 protected:
  // After the top-level value: only whitespace may follow.
  bool end_of_text() {
    if (r_.skip_whitespace() >= 0) return r_.fail_at_peek(problem::kTrailingCharacters);
    return true;
  }

  // The fields of a record R, by the table's rules for both forms (an
  // object or an array; anything else is an invalid type). on_field(i)
  // reads the value of field i once `fields` has it given. In object form
  // members are matched by name, unknown ones skipped, a repeated field
  // refused as soon as its name is read (at its closing quote), and the
  // fields it may not leave out must be there. In array form the elements
  // are the fields in order, and it may end before those it may leave out.
  // A missing field or a short array is placed after the closing steps
  // that follow it (whitespace and the closing bracket). skip_unknown()
  // passes over the value of a member that is not a field, as
  // JsonReader::skip_value does (the two-argument form uses that).
  template <const auto& R, class OnField, class SkipUnknown>
  bool read_fields(FieldCursor<R>& fields, OnField&& on_field, SkipUnknown&& skip_unknown) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(problem::kEofValue);
    if (c == '{') {
      r_.eat();
      return close_object_form(object_fields(fields, on_field, skip_unknown));
    }
    if (c == '[') {
      r_.eat();
      return close_array_form(array_fields(fields, on_field));
    }
    return r_.fail_invalid_type(R.name);
  }

  template <const auto& R, class OnField>
  bool read_fields(FieldCursor<R>& fields, OnField&& on_field) {
    return read_fields(fields, on_field, [this] { return r_.skip_value(); });
  }

  // Calls on_member(key) for each member of an object whose opening brace
  // has been consumed, with the offset after the member name; stops before
  // the closing brace. `first` is false when members have been read before
  // (the offset is then after one).
  template <class OnMember>
  bool visit_members(OnMember&& on_member, bool first = true) {
    for (;;) {
      int c = r_.skip_whitespace();
      if (c == '}') return true;
      if (c == ',' && !first) {
        r_.eat();
        c = r_.skip_whitespace();
      } else if (c >= 0) {
        if (!first) return r_.fail_at_peek(problem::kExpectedObjectCommaOrEnd);
        first = false;
      } else {
        return r_.fail_at_peek(problem::kEofObject);
      }
      if (c != '"') {
        if (c == '}') return r_.fail_at_peek(problem::kTrailingComma);
        return r_.fail_at_peek(c < 0 ? problem::kEofValue : problem::kKeyMustBeString);
      }
      r_.eat();
      std::string_view key;
      if (!r_.read_string(&key)) return false;
      if (!on_member(key)) return false;
    }
  }

  RZ_ALWAYS_INLINE bool colon() {
    const int c = r_.skip_whitespace();
    if (c == ':') {
      r_.eat();
      return true;
    }
    return r_.fail_at_peek(c < 0 ? problem::kEofObject : problem::kExpectedColon);
  }

  RZ_ALWAYS_INLINE bool end_object() {
    const int c = r_.skip_whitespace();
    if (c == '}') {
      r_.eat();
      return true;
    }
    if (c == ',') return r_.fail_at_peek(problem::kTrailingComma);
    return r_.fail_at_peek(c < 0 ? problem::kEofObject : problem::kTrailingCharacters);
  }

  // Whether another element follows in an array whose opening bracket has
  // been consumed: 1 yes, 0 at the closing bracket, -1 on a problem.
  RZ_ALWAYS_INLINE int next_element(bool* first) {
    const int c = r_.skip_whitespace();
    if (c < 0) return problem_at_peek(problem::kEofList);
    if (c == ']') return 0;
    if (*first) {
      *first = false;
      return 1;
    }
    if (c != ',') return problem_at_peek(problem::kExpectedListCommaOrEnd);
    r_.eat();
    const int d = r_.skip_whitespace();
    if (d == ']') return problem_at_peek(problem::kTrailingComma);
    if (d < 0) return problem_at_peek(problem::kEofValue);
    return 1;
  }

  RZ_ALWAYS_INLINE bool end_array() {
    const int c = r_.skip_whitespace();
    if (c == ']') {
      r_.eat();
      return true;
    }
    if (c == ',') {
      r_.eat();
      return r_.fail_at_peek(r_.skip_whitespace() == ']' ? problem::kTrailingComma : problem::kTrailingCharacters);
    }
    return r_.fail_at_peek(c < 0 ? problem::kEofList : problem::kTrailingCharacters);
  }

  // null (consumed, true in *is_null) or the start of another value.
  RZ_ALWAYS_INLINE bool null_or_value(bool* is_null) {
    *is_null = false;
    if (r_.skip_whitespace() != 'n') return true;
    r_.eat();
    if (!r_.expect_ident("ull")) return false;
    *is_null = true;
    return true;
  }

  // The opening quote of a string value, consumed; anything else is an
  // invalid type.
  RZ_ALWAYS_INLINE bool string_start() {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(problem::kEofValue);
    if (c != '"') return r_.fail_invalid_type(problem::expected::kString);
    r_.eat();
    return true;
  }

  // The opening bracket (`[` or `{`) of a list or map, consumed.
  RZ_ALWAYS_INLINE bool container_start(char bracket) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(problem::kEofValue);
    if (c != bracket) {
      return r_.fail_invalid_type(bracket == '[' ? problem::expected::kSequence : problem::expected::kMap);
    }
    r_.eat();
    return true;
  }

  bool read_u32(std::uint32_t* out) {
    Number n;
    if (!read_number(problem::expected::kU32, &n)) return false;
    switch (n.kind) {
      case Number::Kind::kUnsigned:
        if (n.u <= std::numeric_limits<std::uint32_t>::max()) {
          *out = static_cast<std::uint32_t>(n.u);
          return true;
        }
        break;
      case Number::Kind::kNegative:
      case Number::Kind::kBigInteger:
        break;
      case Number::Kind::kFloat:
        return r_.fail_here(problem::invalid_type(JsonReader::describe(n), problem::expected::kU32));
    }
    return r_.fail_here(problem::invalid_value(JsonReader::describe(n), problem::expected::kU32));
  }

  bool read_f64(double* out) {
    Number n;
    if (!read_number(problem::expected::kF64, &n)) return false;
    return r_.to_double(n, out);
  }

  bool read_bool(bool* out) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(problem::kEofValue);
    if (c == 't') {
      r_.eat();
      *out = true;
      return r_.expect_ident("rue");
    }
    if (c == 'f') {
      r_.eat();
      *out = false;
      return r_.expect_ident("alse");
    }
    return r_.fail_invalid_type(problem::expected::kBoolean);
  }

  JsonReader r_;

 private:
  int problem_at_peek(std::string_view problem) {
    r_.fail_at_peek(problem);
    return -1;
  }

  bool read_number(std::string_view expected, Number* n) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(problem::kEofValue);
    if (c == '-') {
      r_.eat();
      return r_.read_number(false, n);
    }
    if (text::is_digit(c)) return r_.read_number(true, n);
    return r_.fail_invalid_type(expected);
  }

  // The members of a record in object form, up to its closing brace.
  template <const auto& R, class OnField, class SkipUnknown>
  bool object_fields(FieldCursor<R>& fields, OnField& on_field, SkipUnknown& skip_unknown) {
    const bool ok = visit_members([&](std::string_view key) {
      const std::size_t i = fields.find(key);
      // Placed where the repeated name ends, before what follows it.
      if (i != kNoField && fields.given(i)) return r_.fail_here(problem::duplicate_field(R.fields[i].name));
      if (!colon()) return false;
      if (i == kNoField) return skip_unknown();
      fields.give(i);
      return on_field(i);
    });
    if (!ok) return false;
    for (std::size_t i = 0; i < R.kCount; ++i) {
      if (R.fields[i].presence == schema::Presence::kRequired && !fields.given(i)) {
        return r_.fail_pending(problem::missing_field(R.fields[i].name));
      }
    }
    return true;
  }

  // The elements of a record in array form, up to its closing bracket.
  template <const auto& R, class OnField>
  bool array_fields(FieldCursor<R>& fields, OnField& on_field) {
    bool first = true;
    for (std::size_t i = 0; i < R.kCount; ++i) {
      const int has = next_element(&first);
      if (has < 0) return false;
      if (has == 0) {
        if (R.fields[i].presence == schema::Presence::kOptional) return true;
        return r_.fail_pending(problem::invalid_length(i, R.name, R.kCount));
      }
      fields.give(i);
      if (!on_field(i)) return false;
    }
    return true;
  }

  // The closing brace of a record whose members were read (`read`), or
  // the place of a problem left pending: after the whitespace and the
  // closing brace that follow, if one does.
  bool close_object_form(bool read) {
    if (read) return end_object();
    if (r_.is_pending()) {
      if (r_.skip_whitespace() == '}') r_.eat();
      r_.settle();
    }
    return false;
  }

  // The same for the array form: after the whitespace and a closing
  // bracket, or a comma and the whitespace after it.
  bool close_array_form(bool read) {
    if (read) return end_array();
    if (r_.is_pending()) {
      const int d = r_.skip_whitespace();
      if (d == ']') {
        r_.eat();
      } else if (d == ',') {
        r_.eat();
        r_.skip_whitespace();
      }
      r_.settle();
    }
    return false;
  }
};

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_SCHEMA_CURSOR_H_
