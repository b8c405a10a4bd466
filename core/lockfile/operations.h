// The two lockfile operations behind the module functions: reading a
// lockfile from disk into its compact canonical text, and storing JSON text
// as the indented canonical lockfile.
//
// Failure kinds: kLockfileParse for JSON or schema problems (message
// "{problem} at line {line} column {column}"), kIo for everything else.
//
// Thread safety: plain functions; they touch only the named path (and, when
// writing, one temporary file beside its target).
#ifndef RZ_CORE_LOCKFILE_OPERATIONS_H_
#define RZ_CORE_LOCKFILE_OPERATIONS_H_

#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/memory/owned_text.h"

namespace rz::lockfile {

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// Reads the file at `path`, checks that it is UTF-8, parses it by the schema
// and returns the compact form.
Result<memory::OwnedText> read_lockfile(std::string_view path);

// Parses `json` by the schema (nothing is touched when it fails) and
// replaces the file at `path` with the indented form and one line feed.
Status write_lockfile(std::string_view path, std::string_view json);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_OPERATIONS_H_
