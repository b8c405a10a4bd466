// The reference model's reader: lockfile text into the records
// (records.h), by the schema steps the rewriter takes
// (core/lockfile/schema_cursor.h) over the record table
// (core/lockfile/schema.h): object and array forms of every record,
// required and optional fields, later-wins maps, unknown members skipped
// whatever they hold, and the exact problem texts.
//
// Thread safety: pure function of its argument.
#ifndef RZ_TESTS_LOCKFILE_MODEL_PARSE_H_
#define RZ_TESTS_LOCKFILE_MODEL_PARSE_H_

#include <string_view>

#include "core/failure.h"
#include "tests/lockfile_model/records.h"

namespace rz::lockfile::model {

// Parses `text`, which must be exactly one JSON value (the Lockfile)
// optionally surrounded by JSON whitespace. On the first problem returns a
// failure of kind kLockfileParse whose message is
// "{problem} at line {line} column {column}". The text is taken as bytes.
Result<Lockfile> parse_lockfile(std::string_view text);

}  // namespace rz::lockfile::model

#endif  // RZ_TESTS_LOCKFILE_MODEL_PARSE_H_
