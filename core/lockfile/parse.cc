#include "core/lockfile/parse.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "core/lockfile/schema_cursor.h"

namespace rz::lockfile {
namespace {

// The schema rules on top of the shared steps, filling the records.
class SchemaReader : public SchemaCursor {
 public:
  explicit SchemaReader(std::string_view text) : SchemaCursor(text) {}

  bool read_document(Lockfile* out) { return read_lockfile(out) && end_of_text(); }

 private:
  bool read_string(std::string* out) {
    if (!string_start("a string")) return false;
    std::string_view s;
    if (!r_.read_string(&s)) return false;
    *out = std::string(s);  // an exact allocation, then a move
    return true;
  }

  // --- lists and maps --------------------------------------------------------

  // Lists are gathered in a scratch vector and moved into one allocation
  // of the exact size, so that no list grows step by step.
  bool read_text_list(TextVector* out) {
    if (!container_start('[', "a sequence")) return false;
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
    if (!container_start('{', "a map")) return false;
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
  // refused as soon as its name is read (at its closing quote), and the
  // first `required` fields must be present. In array form the elements are
  // the fields in order, of which the last `array_optional` may be left out.
  // read_field(i) reads the value of field i.
  template <std::size_t N, class ReadField>
  bool read_fields(std::string_view name, std::string_view array_name, const std::string_view (&fields)[N],
                   std::size_t required, std::size_t array_optional, ReadField&& read_field) {
    bool seen[N] = {};
    return record_fields(name, array_name, fields, required, array_optional, seen, N, read_field);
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
