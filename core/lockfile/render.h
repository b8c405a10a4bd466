// Writing the records as JSON text: the compact form (no whitespace at all)
// and the indented form (two spaces per level, one member or element per
// line, empty containers as {} and []). Every field is written, in
// declaration order, absent ones as null; skills in byte order of their
// names; strings by the string rule and audit_score by the number rule
// (core/lockfile/json_text.h).
//
// Thread safety: pure functions of their argument.
#ifndef RZ_CORE_LOCKFILE_RENDER_H_
#define RZ_CORE_LOCKFILE_RENDER_H_

#include <string>

#include "core/lockfile/records.h"

namespace rz::lockfile {

// The compact form, without a trailing line feed.
std::string to_compact_json(const Lockfile& lockfile);

// The indented form, without a trailing line feed.
std::string to_pretty_json(const Lockfile& lockfile);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_RENDER_H_
