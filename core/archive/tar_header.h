// One 512-byte tar header block: its layout (old, POSIX ustar and GNU forms),
// the checksum, the numeric fields (octal text or base-256 binary) and the
// path that the block itself stores.
//
// Thread safety: plain functions over caller-owned blocks.
#ifndef RZ_CORE_ARCHIVE_TAR_HEADER_H_
#define RZ_CORE_ARCHIVE_TAR_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace rz::archive {

inline constexpr std::size_t kBlockSize = 512;

// Field offsets and lengths.
namespace tar_field {
inline constexpr std::size_t kName = 0, kNameLen = 100;
inline constexpr std::size_t kSize = 124, kSizeLen = 12;
inline constexpr std::size_t kChecksum = 148, kChecksumLen = 8;
inline constexpr std::size_t kTypeflag = 156;
inline constexpr std::size_t kMagic = 257;  // 6 bytes, then the 2-byte version
inline constexpr std::size_t kPrefix = 345, kPrefixLen = 155;
// GNU sparse members: the "more maps follow" flag after the header's four
// (offset, length) pairs, and the file's real size.
inline constexpr std::size_t kGnuIsExtended = 482;
inline constexpr std::size_t kGnuRealSize = 483, kGnuRealSizeLen = 12;
// A GNU sparse extension block: its own "more follow" flag after 21 pairs.
inline constexpr std::size_t kGnuExtIsExtended = 504;
}  // namespace tar_field

enum class HeaderForm { kOld, kUstar, kGnu };

struct TarBlock {
  unsigned char bytes[kBlockSize];

  std::string_view field(std::size_t offset, std::size_t length) const {
    return std::string_view(reinterpret_cast<const char*>(bytes) + offset, length);
  }
  bool all_zero() const;
  HeaderForm form() const;
  char typeflag() const { return static_cast<char>(bytes[tar_field::kTypeflag]); }
};

// The field up to its first NUL, or whole if it has none.
std::string_view until_nul(std::string_view field);

// A numeric field: base-256 binary when the high bit of its first byte is
// set, else octal text up to the first NUL, surrounding white space and one
// leading '+' ignored. False if the value does not fit in 64 bits (base-256
// bits set before the last eight bytes, a negative base-256 value) or the
// text is not an octal number.
bool parse_numeric(std::string_view field, std::uint64_t* value);

// The failure for a numeric field that parse_numeric refused: "numeric field
// was not a number: {text} when getting {what} for {member path}".
Failure numeric_field_failure(std::string_view field, std::string_view what, const TarBlock& header);

// The path bytes that the block stores: prefix + "/" + name for a ustar
// block with a prefix, else the name field.
std::string header_path(const TarBlock& block);

// Checks the block's checksum field against the sum of its bytes (the field
// itself counted as spaces). Fails with "archive header checksum mismatch",
// or a numeric-field failure when the checksum field is not a number.
Status verify_checksum(const TarBlock& block);

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_TAR_HEADER_H_
