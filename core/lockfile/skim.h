// Passing over a well-formed JSON value in one tight loop: the members of a
// lockfile that are not fields (what other tools keep beside them) are
// skipped this way by the rewriter. Only a value that is well formed, nested
// at most kSkimDepth deep and not within a few bytes of the end of the text
// is passed over; for anything else the skimmer gives up, and the caller
// takes the reader's own road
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

// How far before the end of the text every token must start: the words
// true, false and null and the byte after each token are read without
// checking the end.
inline constexpr std::size_t kSkimSlack = 8;

// The length of the JSON value that starts at p[0] (no whitespace before
// it), when it is well formed and lies within p[0, n); 0 when it is not,
// when it nests deeper than kSkimDepth, or when one of its tokens starts
// within kSkimSlack bytes of p[n] (or an escape within six).
// With `check_utf8`, a value whose strings hold bytes that are not UTF-8
// is refused too.
std::size_t skim_value(const char* p, std::size_t n, bool check_utf8);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_SKIM_H_
