// The steps that both lockfile readers take over JSON text: a record in
// object or array form, the members of an object, the elements of an array,
// null or a value, numbers, booleans, and the schema's problem texts. The
// record reader (core/lockfile/parse.cc) fills records with them, the
// rewriter (core/lockfile/rewrite.cc) writes canonical text; sharing them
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
#include "core/text/ascii.h"

namespace rz::lockfile {

inline constexpr std::size_t kNoField = ~std::size_t{0};

// The index of `key` in `fields`, or kNoField. Names compare exactly; the
// length is compared first, so most names are told apart without a memcmp.
// `likely` (the field that follows the last one met, in a text that keeps
// declaration order) is tried first.
template <std::size_t N>
inline std::size_t field_index(std::string_view key, const std::string_view (&fields)[N], std::size_t likely = N) {
  if (likely < N && key.size() == fields[likely].size() &&
      std::memcmp(key.data(), fields[likely].data(), key.size()) == 0) {
    return likely;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (key.size() == fields[i].size() && std::memcmp(key.data(), fields[i].data(), fields[i].size()) == 0) {
      return i;
    }
  }
  return kNoField;
}

inline std::string duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}

inline std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

inline std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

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

  // A record: an object or an array, anything else an invalid type. A
  // record-level problem left pending while visiting (a missing field, a
  // short array) is placed after the closing steps that follow it
  // (whitespace and the closing bracket).
  template <class VisitObject, class VisitArray>
  bool read_record(std::string_view expected, VisitObject&& visit_object, VisitArray&& visit_array) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(problem::kEofValue);
    if (c == '{') {
      r_.eat();
      if (!visit_object()) {
        if (r_.is_pending()) {
          if (r_.skip_whitespace() == '}') r_.eat();
          r_.settle();
        }
        return false;
      }
      return end_object();
    }
    if (c == '[') {
      r_.eat();
      if (!visit_array()) {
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
      return end_array();
    }
    return r_.fail_invalid_type(expected);
  }

  // Calls on_member(key) for each member of an object whose opening brace
  // has been consumed, with the offset after the member name; stops before
  // the closing brace.
  template <class OnMember>
  bool visit_members(OnMember&& on_member) {
    bool first = true;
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

  int problem_at_peek(std::string_view problem) {
    r_.fail_at_peek(problem);
    return -1;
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

  // An element of a record in array form: false with `*present` false when
  // the array has ended (the caller decides whether that is a problem).
  bool element(bool* first, bool* present) {
    const int has = next_element(first);
    *present = has == 1;
    return has >= 0;
  }

  // The fields of a record, by the schema's rules for both forms. In object
  // form members are matched by name (field `likely` tried first), unknown
  // ones skipped, a repeated field refused as soon as its name is read (at
  // its closing quote), and
  // the first `required` fields must be present. In array form the elements
  // are the fields in order, of which the last `array_optional` may be left
  // out. on_field(i) reads the value of field i once seen[i] is set.
  template <std::size_t N, class OnField>
  bool record_fields(std::string_view name, std::string_view array_name, const std::string_view (&names)[N],
                     std::size_t required, std::size_t array_optional, bool (&seen)[N], const std::size_t& likely,
                     OnField&& on_field) {
    auto field = [&](std::size_t i) {
      seen[i] = true;
      return on_field(i);
    };
    return read_record(
        name,
        [&] {
          const bool ok = visit_members([&](std::string_view key) {
            const std::size_t i = field_index(key, names, likely);
            // Placed where the repeated name ends, before what follows it.
            if (i != kNoField && seen[i]) return r_.fail_here(duplicate_field(names[i]));
            if (!colon()) return false;
            return i == kNoField ? r_.skip_value() : field(i);
          });
          if (!ok) return false;
          for (std::size_t i = 0; i < required; ++i) {
            if (!seen[i]) return r_.fail_pending(missing_field(names[i]));
          }
          return true;
        },
        [&] {
          bool first = true;
          for (std::size_t i = 0; i < N; ++i) {
            bool present;
            if (!element(&first, &present)) return false;
            if (!present) {
              if (i < N - array_optional) return r_.fail_pending(invalid_length(i, array_name));
              return true;
            }
            if (!field(i)) return false;
          }
          return true;
        });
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
  // invalid type for `expected`.
  RZ_ALWAYS_INLINE bool string_start(std::string_view expected) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(problem::kEofValue);
    if (c != '"') return r_.fail_invalid_type(expected);
    r_.eat();
    return true;
  }

  // The opening bracket (`[` or `{`) of a list or map, consumed.
  RZ_ALWAYS_INLINE bool container_start(char bracket, std::string_view expected) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(problem::kEofValue);
    if (c != bracket) return r_.fail_invalid_type(expected);
    r_.eat();
    return true;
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

  bool read_u32(std::uint32_t* out) {
    Number n;
    if (!read_number("u32", &n)) return false;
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
        return r_.fail_here("invalid type: " + JsonReader::describe(n) + ", expected u32");
    }
    return r_.fail_here("invalid value: " + JsonReader::describe(n) + ", expected u32");
  }

  bool read_f64(double* out) {
    Number n;
    if (!read_number("f64", &n)) return false;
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
    return r_.fail_invalid_type("a boolean");
  }

  JsonReader r_;
};

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_SCHEMA_CURSOR_H_
