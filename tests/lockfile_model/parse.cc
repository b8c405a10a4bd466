#include "tests/lockfile_model/parse.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/lockfile/schema_cursor.h"

namespace rz::lockfile::model {
namespace {

// The schema steps, filling the records: one read_value per type of value.
class ModelReader : public SchemaCursor {
 public:
  explicit ModelReader(std::string_view text) : SchemaCursor(text) {}

  bool read_document(Lockfile* out) { return read_value(out) && end_of_text(); }

 private:
  // --- plain values, lists and maps ------------------------------------------

  bool read_value(std::string* out) {
    if (!string_start()) return false;
    std::string_view s;
    if (!r_.read_string(&s)) return false;
    out->assign(s);
    return true;
  }

  bool read_value(std::uint32_t* out) { return read_u32(out); }
  bool read_value(double* out) { return read_f64(out); }
  bool read_value(bool* out) { return read_bool(out); }

  bool read_value(TextVector* out) {
    if (!container_start('[')) return false;
    bool first = true;
    for (;;) {
      const int has = next_element(&first);
      if (has < 0) return false;
      if (has == 0) break;
      if (!read_value(&out->emplace_back())) return false;
    }
    return end_array();
  }

  // null for an absent value.
  template <class T>
  bool read_value(std::optional<T>* out) {
    bool is_null;
    if (!null_or_value(&is_null)) return false;
    if (is_null) {
      out->reset();
      return true;
    }
    return read_value(&out->emplace());
  }

  // A map from text to values; a repeated name replaces the earlier member.
  template <class V>
  bool read_value(NameMap<V>* out) {
    if (!container_start('{')) return false;
    const bool ok = visit_members([&](std::string_view key) {
      auto& member = out->emplace_back(std::string(key), V());
      return colon() && read_value(&member.second);
    });
    if (!ok || !end_object()) return false;
    sort_later_wins(*out);
    return true;
  }

  // --- records: each field into its member (Fields in records.h) ------------

  template <RecordType T>
  bool read_value(T* out) {
    FieldCursor<Fields<T>::kRecord> fields;
    return read_fields(fields, [&](std::size_t i) {
      return with_member<T>(i, [&](auto member) { return read_value(&(out->*member)); });
    });
  }
};

}  // namespace

Result<Lockfile> parse_lockfile(std::string_view text) {
  ModelReader reader(text);
  Lockfile lockfile;
  if (!reader.read_document(&lockfile)) return Failure{FailureKind::kLockfileParse, reader.message()};
  return lockfile;
}

}  // namespace rz::lockfile::model
