// Reading lockfile text into the records: one pass over the JSON text
// straight into Lockfile, LockEntry and the Permissions records, with the
// schema's rules (object and array forms of every record, required and
// optional fields, later-wins maps, unknown members skipped whatever they
// hold) and its exact problem texts.
//
// Thread safety: pure function of its argument.
#ifndef RZ_CORE_LOCKFILE_PARSE_H_
#define RZ_CORE_LOCKFILE_PARSE_H_

#include <string_view>

#include "core/failure.h"
#include "core/lockfile/records.h"

namespace rz::lockfile {

// Parses `text`, which must be exactly one JSON value (the Lockfile)
// optionally surrounded by JSON whitespace. On the first problem returns a
// failure of kind kLockfileParse whose message is
// "{problem} at line {line} column {column}". The text is taken as bytes;
// callers check that it is UTF-8 where that matters.
Result<Lockfile> parse_lockfile(std::string_view text);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_PARSE_H_
