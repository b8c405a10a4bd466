// The reference model's writers: the records (records.h) as JSON text in
// the two layouts of core/lockfile/rewrite.h, compact and indented. Every
// field is written, in the declaration order of the record table
// (core/lockfile/schema.h), absent ones as null; skills in byte order of
// their names; strings by the string rule and audit_score by the number
// rule (core/lockfile/json_text.h). The module writes the same bytes
// straight from the text instead (core/lockfile/rewrite.h).
//
// Thread safety: pure functions of their arguments.
#ifndef RZ_TESTS_LOCKFILE_MODEL_RENDER_H_
#define RZ_TESTS_LOCKFILE_MODEL_RENDER_H_

#include <cstddef>
#include <string_view>

#include "core/memory/owned_text.h"
#include "tests/lockfile_model/records.h"

namespace rz::lockfile::model {

// The compact layout, without a trailing line feed. `size_hint` is the
// expected length; the text grows past it as needed.
memory::OwnedText to_compact_json(const Lockfile& lockfile, std::size_t size_hint = 0);

// The indented layout, followed by `trailer` (the stored file ends with a
// line feed).
memory::OwnedText to_pretty_json(const Lockfile& lockfile, std::size_t size_hint = 0, std::string_view trailer = {});

}  // namespace rz::lockfile::model

#endif  // RZ_TESTS_LOCKFILE_MODEL_RENDER_H_
