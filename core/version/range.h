// Range: what a version range string reads as. Either the any-version
// range ("*", "x" or "X" alone) or 1 to 32 comparators that must all hold.
// A comparator is an operator and a possibly partial version; its
// pre-release text is a view into the range string, so a Range is valid
// only while that string is alive. Parsing is one forward scan, linear in
// the text and bounded to kMaxComparators comparators; it never allocates.
//
// Thread safety: plain value; parse_range is a pure function.
#ifndef RZ_CORE_VERSION_RANGE_H_
#define RZ_CORE_VERSION_RANGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rz::version {

enum class Operator : unsigned char {
  kExact,           // =
  kGreater,         // >
  kGreaterOrEqual,  // >=
  kLess,            // <
  kLessOrEqual,     // <=
  kTilde,           // ~
  kCaret,           // ^, or no operator written
  kWildcard,        // no operator written, and a wildcard in the minor or patch
};

struct Comparator {
  Operator op = Operator::kCaret;
  bool has_minor = false;  // false when not written or written as a wildcard
  bool has_patch = false;  // likewise
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre;  // only when the patch was written as digits
};

inline constexpr std::size_t kMaxComparators = 32;

struct Range {
  bool any = false;  // the whole-range wildcard; holds no comparators
  std::size_t count = 0;
  std::array<Comparator, kMaxComparators> comparators;

  std::span<const Comparator> list() const { return {comparators.data(), count}; }
};

// Reads a range string; nullopt when it cannot be read.
std::optional<Range> parse_range(std::string_view text);

}  // namespace rz::version

#endif  // RZ_CORE_VERSION_RANGE_H_
