// Reading a whole file into memory: one buffer sized
// from the file's reported length (without initialising it), grown if the
// file turns out longer, interrupted opens and reads made again unless the
// caller's check stops them.
//
// Thread safety: plain function.
#ifndef RZ_CORE_FS_READ_FILE_H_
#define RZ_CORE_FS_READ_FILE_H_

#include <string_view>

#include "core/failure.h"
#include "core/interrupt.h"
#include "core/memory/owned_text.h"

namespace rz::fs {

inline constexpr std::string_view kOutOfMemory = "out of memory";

// Opens `path` read-only (close-on-exec, following symbolic links) and reads
// it to the end. Failures (kind kIo): the NUL-byte message for a path with a
// NUL, "{description} (os error {code})" for open and read errors (a
// directory fails at its first read with error 21), "out of memory" when the
// buffer cannot be had; kind kInterrupted when `interrupted` stopped a
// blocked open or read (a FIFO).
Result<memory::OwnedText> read_file(std::string_view path, InterruptCheck interrupted);

}  // namespace rz::fs

#endif  // RZ_CORE_FS_READ_FILE_H_
