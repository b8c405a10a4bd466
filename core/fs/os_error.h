// Texts for operating-system errors: "{description} (os error {code})", the
// system's own description of an error number followed by the number.
//
// Thread safety: safe from any thread (uses the reentrant strerror_r).
#ifndef RZ_CORE_FS_OS_ERROR_H_
#define RZ_CORE_FS_OS_ERROR_H_

#include <string>

namespace rz::fs {

// "{description} (os error {code})" for the error number `code`.
std::string os_error_text(int code);

}  // namespace rz::fs

#endif  // RZ_CORE_FS_OS_ERROR_H_
