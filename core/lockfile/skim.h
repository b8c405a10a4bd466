// Passing over a well-formed JSON value in one tight loop: the members of a
// lockfile that are not fields (what other tools keep beside them) are
// skipped this way by the rewriter. Only a value that is well formed and
// nested at most kSkimDepth deep is passed over; for anything else the
// skimmer gives up, and the caller takes the reader's own road
// (JsonReader::skip_value), which reads the same value again from its
// first byte, finds its problem and places it. So the skimmer decides no
// problem and no position: a value it passes over is exactly one that
// skip_value accepts, ending at the same byte.
//
// Thread safety: pure function.
#ifndef RZ_CORE_LOCKFILE_SKIM_H_
#define RZ_CORE_LOCKFILE_SKIM_H_

#include <cstddef>

namespace rz::lockfile {

// The deepest nesting of arrays and objects that the skimmer follows.
inline constexpr std::size_t kSkimDepth = 64;

// The length of the JSON value that starts at p[0] (no whitespace before
// it), when it is well formed and lies within p[0, n); 0 when it is not, or
// when it nests deeper than kSkimDepth.
std::size_t skim_value(const char* p, std::size_t n);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_SKIM_H_
