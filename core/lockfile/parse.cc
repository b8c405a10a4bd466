#include "core/lockfile/parse.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "core/lockfile/json_reader.h"

namespace rz::lockfile {
namespace {

namespace p = problem;

constexpr std::size_t kNoField = ~std::size_t{0};

// The index of `key` in `fields`, or kNoField. Names compare exactly; the
// length is compared first, so most names are told apart without a memcmp.
template <std::size_t N>
inline std::size_t field_index(std::string_view key, const std::string_view (&fields)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (key.size() == fields[i].size() && std::memcmp(key.data(), fields[i].data(), fields[i].size()) == 0) {
      return i;
    }
  }
  return kNoField;
}

std::string duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}

std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// The schema rules on top of the reader. Each read_* function reads one
// value at the current offset (after optional whitespace) and returns false
// once the reader holds a problem.
class SchemaReader {
 public:
  explicit SchemaReader(std::string_view text) : r_(text) {}

  bool read_document(Lockfile* out) {
    if (!read_lockfile(out)) return false;
    if (r_.skip_whitespace() >= 0) return r_.fail_at_peek(p::kTrailingCharacters);
    return true;
  }

  std::string message() {
    r_.settle();
    return r_.message();
  }

 private:
  // --- containers ------------------------------------------------------------

  // A record: an object or an array, anything else an invalid type. A
  // record-level problem raised while visiting is placed after the closing
  // steps that follow it (whitespace and the closing bracket).
  template <class VisitObject, class VisitArray>
  bool read_record(std::string_view expected, VisitObject&& visit_object, VisitArray&& visit_array) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(p::kEofValue);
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
        if (!first) return r_.fail_at_peek(p::kExpectedObjectCommaOrEnd);
        first = false;
      } else {
        return r_.fail_at_peek(p::kEofObject);
      }
      if (c != '"') {
        if (c == '}') return r_.fail_at_peek(p::kTrailingComma);
        return r_.fail_at_peek(c < 0 ? p::kEofValue : p::kKeyMustBeString);
      }
      r_.eat();
      std::string_view key;
      if (!r_.read_string(&key)) return false;
      if (!on_member(key)) return false;
    }
  }

  bool colon() {
    const int c = r_.skip_whitespace();
    if (c == ':') {
      r_.eat();
      return true;
    }
    return r_.fail_at_peek(c < 0 ? p::kEofObject : p::kExpectedColon);
  }

  bool end_object() {
    const int c = r_.skip_whitespace();
    if (c == '}') {
      r_.eat();
      return true;
    }
    if (c == ',') return r_.fail_at_peek(p::kTrailingComma);
    return r_.fail_at_peek(c < 0 ? p::kEofObject : p::kTrailingCharacters);
  }

  // Whether another element follows in an array whose opening bracket has
  // been consumed: 1 yes, 0 at the closing bracket, -1 on a problem.
  int next_element(bool* first) {
    const int c = r_.skip_whitespace();
    if (c < 0) return problem_at_peek(p::kEofList);
    if (c == ']') return 0;
    if (*first) {
      *first = false;
      return 1;
    }
    if (c != ',') return problem_at_peek(p::kExpectedListCommaOrEnd);
    r_.eat();
    const int d = r_.skip_whitespace();
    if (d == ']') return problem_at_peek(p::kTrailingComma);
    if (d < 0) return problem_at_peek(p::kEofValue);
    return 1;
  }

  int problem_at_peek(std::string_view problem) {
    r_.fail_at_peek(problem);
    return -1;
  }

  bool end_array() {
    const int c = r_.skip_whitespace();
    if (c == ']') {
      r_.eat();
      return true;
    }
    if (c == ',') {
      r_.eat();
      return r_.fail_at_peek(r_.skip_whitespace() == ']' ? p::kTrailingComma : p::kTrailingCharacters);
    }
    return r_.fail_at_peek(c < 0 ? p::kEofList : p::kTrailingCharacters);
  }

  // An element of a record in array form: false with `*present` false when
  // the array has ended (the caller decides whether that is a problem).
  bool element(bool* first, bool* present) {
    const int has = next_element(first);
    *present = has == 1;
    return has >= 0;
  }

  // null (consumed, true in *is_null) or the start of another value.
  bool null_or_value(bool* is_null) {
    *is_null = false;
    if (r_.skip_whitespace() != 'n') return true;
    r_.eat();
    if (!r_.expect_ident("ull")) return false;
    *is_null = true;
    return true;
  }

  // --- scalars ---------------------------------------------------------------

  bool read_number(std::string_view expected, Number* n) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(p::kEofValue);
    if (c == '-') {
      r_.eat();
      return r_.read_number(false, n);
    }
    if (c >= '0' && c <= '9') return r_.read_number(true, n);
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
        return r_.fail_here("invalid value: " + JsonReader::describe(n) + ", expected u32");
      case Number::Kind::kNegative:
        return r_.fail_here("invalid value: " + JsonReader::describe(n) + ", expected u32");
      case Number::Kind::kFloat:
        break;
    }
    return r_.fail_here("invalid type: " + JsonReader::describe(n) + ", expected u32");
  }

  bool read_f64(double* out) {
    Number n;
    if (!read_number("f64", &n)) return false;
    switch (n.kind) {
      case Number::Kind::kUnsigned: *out = static_cast<double>(n.u); break;
      case Number::Kind::kNegative: *out = static_cast<double>(n.i); break;
      case Number::Kind::kFloat: *out = n.f; break;
    }
    return true;
  }

  bool read_string(std::string* out) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(p::kEofValue);
    if (c != '"') return r_.fail_invalid_type("a string");
    r_.eat();
    std::string_view s;
    if (!r_.read_string(&s)) return false;
    *out = std::string(s);  // an exact allocation, then a move
    return true;
  }

  bool read_bool(bool* out) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(p::kEofValue);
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

  // --- lists and maps --------------------------------------------------------

  // Lists are gathered in a scratch vector and moved into one allocation
  // of the exact size, so that no list grows step by step.
  bool read_text_list(TextVector* out) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(p::kEofValue);
    if (c != '[') return r_.fail_invalid_type("a sequence");
    r_.eat();
    list_scratch_.clear();
    bool first = true;
    for (;;) {
      const int has = next_element(&first);
      if (has < 0) return false;
      if (has == 0) break;
      if (!read_string(&list_scratch_.emplace_back())) return false;
    }
    if (!end_array()) return false;
    out->assign(std::make_move_iterator(list_scratch_.begin()), std::make_move_iterator(list_scratch_.end()));
    return true;
  }

  // A map from text to values read by read_value(V*); a repeated name
  // replaces the earlier member.
  template <class V, class ReadValue>
  bool read_map(NameMap<V>* out, ReadValue&& read_value) {
    const int c = r_.skip_whitespace();
    if (c < 0) return r_.fail_at_peek(p::kEofValue);
    if (c != '{') return r_.fail_invalid_type("a map");
    r_.eat();
    const bool ok = visit_members([&](std::string_view key) {
      auto& member = out->emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>());
      if (!colon()) return false;
      return read_value(&member.second);
    });
    if (!ok || !end_object()) return false;
    sort_later_wins(*out);
    return true;
  }

  bool read_dependencies(Dependencies* out) {
    deps_scratch_.clear();
    if (!read_map(&deps_scratch_, [&](std::string* v) { return read_string(v); })) return false;
    out->assign(std::make_move_iterator(deps_scratch_.begin()), std::make_move_iterator(deps_scratch_.end()));
    return true;
  }

  // --- records ---------------------------------------------------------------

  // A record whose fields are `fields`, in declaration order. In object form
  // members are matched by name, unknown ones skipped, a repeated field
  // refused as soon as its name is read, and the first `required` fields
  // must be present. In array form the elements are the fields in order, of
  // which the last `array_optional` may be left out. read_field(i) reads the
  // value of field i.
  template <std::size_t N, class ReadField>
  bool read_fields(std::string_view name, std::string_view array_name, const std::string_view (&fields)[N],
                   std::size_t required, std::size_t array_optional, ReadField&& read_field) {
    bool seen[N] = {};
    auto read = [&](std::size_t i) {
      seen[i] = true;
      return read_field(i);
    };
    return read_record(
        name,
        [&] {
          const bool ok = visit_members([&](std::string_view key) {
            const std::size_t i = field_index(key, fields);
            if (i != kNoField && seen[i]) return r_.fail_pending(duplicate_field(fields[i]));
            if (!colon()) return false;
            return i == kNoField ? r_.skip_value() : read(i);
          });
          if (!ok) return false;
          for (std::size_t i = 0; i < required; ++i) {
            if (!seen[i]) return r_.fail_pending(missing_field(fields[i]));
          }
          return true;
        },
        [&] {
          bool first = true;
          for (std::size_t i = 0; i < N; ++i) {
            bool present;
            if (!element(&first, &present)) return false;
            if (!present) {
              if (i >= N - array_optional) return true;
              return r_.fail_pending(invalid_length(i, array_name));
            }
            if (!read(i)) return false;
          }
          return true;
        });
  }

  bool read_lockfile(Lockfile* out) {
    static constexpr std::string_view kFields[] = {"lockfileVersion", "skills"};
    return read_fields("struct Lockfile", "struct Lockfile with 2 elements", kFields, 2, 0, [&](std::size_t i) {
      if (i == 0) return read_u32(&out->lockfile_version);
      return read_map(&out->skills, [&](LockEntry* entry) { return read_entry(entry); });
    });
  }

  bool read_entry(LockEntry* out) {
    static constexpr std::string_view kFields[] = {"resolved", "integrity", "permissions", "audit_score",
                                                   "dependencies"};
    // audit_score and dependencies are optional; only dependencies may be
    // left out of the array form.
    return read_fields("struct LockEntry", "struct LockEntry with 5 elements", kFields, 3, 1, [&](std::size_t i) {
      switch (i) {
        case 0: return read_string(&out->resolved);
        case 1: return read_string(&out->integrity);
        case 2: return read_permissions(&out->permissions);
        case 3: return read_optional(&out->audit_score, [&](double* v) { return read_f64(v); });
        default: return read_dependencies(&out->dependencies);
      }
    });
  }

  bool read_permissions(Permissions* out) {
    static constexpr std::string_view kFields[] = {"network", "filesystem", "subprocess"};
    return read_fields("struct Permissions", "struct Permissions with 3 elements", kFields, 0, 0, [&](std::size_t i) {
      switch (i) {
        case 0:
          return read_optional(&out->network, [&](NetworkPermissions* n) { return read_network(n); });
        case 1:
          return read_optional(&out->filesystem, [&](FilesystemPermissions* f) { return read_filesystem(f); });
        default:
          return read_optional(&out->subprocess, [&](bool* v) { return read_bool(v); });
      }
    });
  }

  bool read_network(NetworkPermissions* out) {
    static constexpr std::string_view kFields[] = {"outbound"};
    return read_fields("struct NetworkPermissions", "struct NetworkPermissions with 1 element", kFields, 0, 0,
                       [&](std::size_t) { return read_optional_text_list(&out->outbound); });
  }

  bool read_filesystem(FilesystemPermissions* out) {
    static constexpr std::string_view kFields[] = {"read", "write"};
    return read_fields("struct FilesystemPermissions", "struct FilesystemPermissions with 2 elements", kFields, 0, 0,
                       [&](std::size_t i) { return read_optional_text_list(i == 0 ? &out->read : &out->write); });
  }

  // null for an absent value, else the value as `read` reads it.
  template <class T, class Read>
  bool read_optional(std::optional<T>* out, Read&& read) {
    bool is_null;
    if (!null_or_value(&is_null)) return false;
    if (is_null) {
      out->reset();
      return true;
    }
    out->emplace();
    return read(&**out);
  }

  bool read_optional_text_list(std::optional<TextVector>* out) {
    return read_optional(out, [&](TextVector* list) { return read_text_list(list); });
  }

  JsonReader r_;
  TextVector list_scratch_;     // lists do not nest, so one scratch serves all
  Dependencies deps_scratch_;   // nor do dependency maps
};

}  // namespace

Result<Lockfile> parse_lockfile(std::string_view text) {
  SchemaReader reader(text);
  Lockfile lockfile;
  if (!reader.read_document(&lockfile)) {
    return Failure{FailureKind::kLockfileParse, reader.message()};
  }
  return lockfile;
}

}  // namespace rz::lockfile
