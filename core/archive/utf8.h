// Lossy UTF-8 decoding of member names: valid UTF-8 passes unchanged, and
// each maximal ill-formed subsequence becomes one U+FFFD, as the Unicode
// standard recommends (the same result as Python's errors="replace").
//
// Thread safety: plain functions.
#ifndef RZ_CORE_ARCHIVE_UTF8_H_
#define RZ_CORE_ARCHIVE_UTF8_H_

#include <string>
#include <string_view>

namespace rz::archive {

// Replaces `out` with the lossy decoding of `bytes`.
void utf8_lossy_into(std::string_view bytes, std::string* out);

inline std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  utf8_lossy_into(bytes, &out);
  return out;
}

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_UTF8_H_
