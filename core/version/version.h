// Version: one parsed entry of the available list, major.minor.patch with
// optional pre-release and build metadata. The pre-release and build texts
// are views into the parsed string, so parsing never allocates; a Version
// is valid only while that string is alive.
//
// Thread safety: plain value; parse_version is a pure function.
#ifndef RZ_CORE_VERSION_VERSION_H_
#define RZ_CORE_VERSION_VERSION_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace rz::version {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre;    // dot-separated identifiers after "-"; empty for a release
  std::string_view build;  // dot-separated identifiers after "+"; empty when absent
};

// Parses a whole string as a canonical version:
// major "." minor "." patch ["-" pre-release] ["+" build], nothing else.
// Returns nullopt for anything else (the caller skips such entries).
std::optional<Version> parse_version(std::string_view text);

}  // namespace rz::version

#endif  // RZ_CORE_VERSION_VERSION_H_
