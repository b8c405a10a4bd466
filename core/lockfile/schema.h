// The lockfile's records, field by field, as one table: for each record the
// name a problem gives it ("struct LockEntry") and its fields in declaration
// order, each with its name, the forms that may leave it out, and the value
// written for it when it is left out. The rewriter's schema steps
// (core/lockfile/schema_cursor.h, core/lockfile/rewrite.cc) and the
// reference model beside the tests (tests/lockfile_model/) read their
// fields from here; what value a field holds is each reader's own rule,
// chosen by the field's index (Record::index("name")).
//
// Forms: a record is an object, whose members name its fields in any
// order, or an array, whose elements are its fields in declaration order.
// The array may end early only before fields that it may leave out, so
// those come last; a field that the object form needs, the array form
// needs too.
//
// Adding a field: one row here and its value rule in each reader.
//
// Thread safety: constants.
#ifndef RZ_CORE_LOCKFILE_SCHEMA_H_
#define RZ_CORE_LOCKFILE_SCHEMA_H_

#include <cstddef>
#include <string_view>

namespace rz::lockfile::schema {

enum class Presence : unsigned char {
  kRequired,        // in both forms
  kObjectOptional,  // may be left out of the object form; the array form holds it
  kOptional,        // may be left out of either form
};

struct Field {
  std::string_view name;
  Presence presence;
  std::string_view absent;  // the value written for it when left out; "" if required
};

template <std::size_t N>
struct Record {
  static constexpr std::size_t kCount = N;

  std::string_view name;  // what a problem says was expected
  Field fields[N];

  // The index of the field `field`; a name that is not a field does not
  // compile.
  consteval std::size_t index(std::string_view field) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name == field) return i;
    }
    throw "no such field";
  }
};

// A record whose table is well formed: the fields that the array form may
// leave out come last, and exactly the fields that may be left out have a
// value to be written in their place. Anything else does not compile.
template <std::size_t N>
consteval Record<N> record(std::string_view name, const Field (&fields)[N]) {
  Record<N> r{name, {}};
  bool array_may_end = false;
  for (std::size_t i = 0; i < N; ++i) {
    const Field& f = fields[i];
    if (f.presence == Presence::kOptional) {
      array_may_end = true;
    } else if (array_may_end) {
      throw "a field that the array form needs follows one it may leave out";
    }
    if ((f.presence == Presence::kRequired) != f.absent.empty()) {
      throw "a field has a value for its absence exactly when it may be left out";
    }
    r.fields[i] = f;
  }
  return r;
}

using enum Presence;

inline constexpr auto kNetworkPermissions = record("struct NetworkPermissions", {
    {"outbound", kObjectOptional, "null"},
});

inline constexpr auto kFilesystemPermissions = record("struct FilesystemPermissions", {
    {"read", kObjectOptional, "null"},
    {"write", kObjectOptional, "null"},
});

inline constexpr auto kPermissions = record("struct Permissions", {
    {"network", kObjectOptional, "null"},
    {"filesystem", kObjectOptional, "null"},
    {"subprocess", kObjectOptional, "null"},
});

inline constexpr auto kLockEntry = record("struct LockEntry", {
    {"resolved", kRequired, ""},
    {"integrity", kRequired, ""},
    {"permissions", kRequired, ""},
    {"audit_score", kObjectOptional, "null"},
    {"dependencies", kOptional, "{}"},
});

inline constexpr auto kLockfile = record("struct Lockfile", {
    {"lockfileVersion", kRequired, ""},
    {"skills", kRequired, ""},
});

}  // namespace rz::lockfile::schema

#endif  // RZ_CORE_LOCKFILE_SCHEMA_H_
