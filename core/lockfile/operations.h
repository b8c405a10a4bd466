// The two lockfile operations behind the module functions: reading a
// lockfile from disk into its compact canonical text, and storing JSON text
// as the indented canonical lockfile.
//
// Failure kinds: kLockfileParse for JSON or schema problems (message
// "{problem} at line {line} column {column}"), kIo for everything else.
//
// A signal that interrupts a blocking open, read or write (a FIFO at the
// path) goes to the caller's check (core/interrupt.h), which may stop the
// call with a kInterrupted failure.
//
// Thread safety: plain functions; they touch only the named path.
#ifndef RZ_CORE_LOCKFILE_OPERATIONS_H_
#define RZ_CORE_LOCKFILE_OPERATIONS_H_

#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/interrupt.h"
#include "core/memory/owned_text.h"

namespace rz::lockfile {

// Reads the file at `path`, checks that it is UTF-8 (problem::kInvalidUtf8
// otherwise, kind kIo), and rewrites it by the schema into the compact form.
Result<memory::OwnedText> read_lockfile(std::string_view path, InterruptCheck interrupted);

// Rewrites `json` by the schema into the indented form and one line feed
// (nothing is touched when that fails) and writes it in place as the new
// contents of the file at `path` (core/fs/write_file.h).
Status write_lockfile(std::string_view path, std::string_view json, InterruptCheck interrupted);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_OPERATIONS_H_
