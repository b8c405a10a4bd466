// Writing the records as JSON text: the compact form (no whitespace at all)
// and the indented form (two spaces per level, one member or element per
// line, empty containers as {} and []). Every field is written, in
// declaration order, absent ones as null; skills in byte order of their
// names; strings by the string rule and audit_score by the number rule
// (core/lockfile/json_text.h). The module functions write the same bytes
// straight from the text instead (core/lockfile/rewrite.h).
//
// Thread safety: pure functions of their arguments.
#ifndef RZ_CORE_LOCKFILE_RENDER_H_
#define RZ_CORE_LOCKFILE_RENDER_H_

#include <cstddef>
#include <string_view>

#include "core/memory/owned_text.h"
#include "core/lockfile/records.h"
#include "core/memory/output_buffer.h"

namespace rz::lockfile {

// The compact form, without a trailing line feed. `size_hint` is the
// expected length (the length of the text the records were read from
// serves); the text grows past it as needed.
memory::OwnedText to_compact_json(const Lockfile& lockfile, std::size_t size_hint = 0);

// The indented form, followed by `trailer` (the stored file ends with a
// line feed).
memory::OwnedText to_pretty_json(const Lockfile& lockfile, std::size_t size_hint = 0, std::string_view trailer = {});

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_RENDER_H_
