// UTF-8 validation of file contents: the shortest forms only, no surrogate
// code points, nothing above U+10FFFF. Runs of ASCII are checked sixty-four
// bytes at a time.
//
// Thread safety: pure function.
#ifndef RZ_CORE_LOCKFILE_UTF8_H_
#define RZ_CORE_LOCKFILE_UTF8_H_

#include <string_view>

namespace rz::lockfile {

bool is_valid_utf8(std::string_view bytes);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_UTF8_H_
