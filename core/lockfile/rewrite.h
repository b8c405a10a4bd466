// Rewriting lockfile text into its canonical form in one pass: the text is
// read by the schema (the steps of core/lockfile/schema_cursor.h, so every
// problem and position is the record reader's) and each value is written
// out as soon as it is read, straight from the text; no record is built and
// no string is copied except a name or value that holds escapes.
//
// Fields come out in declaration order and skills in byte order of their
// names whatever order the text gives them: each record's fields and each
// map's members are written where they are met, with their places noted,
// and a record or map whose text order differs from the canonical one (or
// that leaves out a field before one it gives) is put in order afterwards
// by copying those pieces. Text already in canonical order, such as a file
// this module wrote, is never moved.
//
// The result is byte for byte what to_compact_json or to_pretty_json
// (core/lockfile/render.h) writes for the records that parse_lockfile
// (core/lockfile/parse.h) reads from the same text.
//
// Thread safety: pure function of its arguments.
#ifndef RZ_CORE_LOCKFILE_REWRITE_H_
#define RZ_CORE_LOCKFILE_REWRITE_H_

#include <cstddef>
#include <string_view>

#include "core/failure.h"
#include "core/memory/owned_text.h"

namespace rz::lockfile {

enum class Layout : unsigned char { kCompact, kIndented };

// The canonical text of the lockfile `text` in `layout`, followed by
// `trailer`; or a failure of kind kLockfileParse with the message
// "{problem} at line {line} column {column}", exactly as parse_lockfile
// reports it. `size_hint` is the expected length of the result.
Result<memory::OwnedText> rewrite_lockfile(std::string_view text, Layout layout, std::size_t size_hint,
                                   std::string_view trailer = {});

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_REWRITE_H_
