// Rewriting lockfile text into its canonical form in one pass, which is all
// that read_lockfile and write_lockfile do with their text: the text is
// read by the schema (the steps of core/lockfile/schema_cursor.h over the
// record table of core/lockfile/schema.h) and each value is written out as
// soon as it is read, straight from the text; no record is built and no
// string is copied except a name or value that holds escapes.
//
// Entries that take no detour (fields in declaration order, strings free of
// escapes, plain decimals) are read by a fast road (core/lockfile/fast_road.h),
// and members that are not fields are skimmed (core/lockfile/skim.h); the
// schema steps read everything else, and every entry the fast road gives
// up on.
//
// Fields come out in declaration order and skills in byte order of their
// names whatever order the text gives them: each record's fields and each
// map's members are written where they are met, with their places noted,
// and a record or map whose text order differs from the canonical one (or
// that leaves out a field before one it gives) is put in order afterwards
// by copying those pieces (many skills by the keys of
// core/lockfile/name_order.h). Text already in canonical order, such as a
// file this module wrote, is never moved.
//
// The result is byte for byte what the reference model beside the tests
// (tests/lockfile_model/) writes for the records that it reads from the
// same text, and every problem is the model's; the C++ tests and the fuzz
// target hold the two to that.
//
// Thread safety: pure function of its arguments.
#ifndef RZ_CORE_LOCKFILE_REWRITE_H_
#define RZ_CORE_LOCKFILE_REWRITE_H_

#include <cstddef>
#include <string_view>

#include "core/failure.h"
#include "core/memory/owned_text.h"

namespace rz::lockfile {

// The two canonical layouts: compact (no whitespace at all), and indented
// (two spaces per level, one member or element per line, empty containers
// as {} and []).
enum class Layout : unsigned char { kCompact, kIndented };

// Whether the text is known to be UTF-8 (text from Python is), or must be
// found to be. A text that must be is checked as it is read, string by
// string: bytes outside strings must be ASCII anyway, so a text that is
// rewritten is UTF-8, and no pass over the text is spent on the check.
enum class Utf8 : unsigned char { kKnown, kChecked };

// The canonical text of the lockfile `text` in `layout`, followed by
// `trailer`; or a failure of kind kLockfileParse with the message
// "{problem} at line {line} column {column}". `size_hint` is the expected
// length of the result. With Utf8::kChecked, a text that is not UTF-8
// fails too, with whatever problem was met first (problem::kInvalidUtf8
// where a string is not UTF-8); a caller that must tell the two apart
// checks a failed text whole.
Result<memory::OwnedText> rewrite_lockfile(std::string_view text, Layout layout, std::size_t size_hint,
                                           std::string_view trailer = {}, Utf8 utf8 = Utf8::kKnown);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_REWRITE_H_
