// The gzip member header (RFC 1952): the fixed ten bytes, then the optional
// extra field, file name, comment and header checksum that the flag byte
// announces. The header is read in place from the compressed bytes.
//
// Thread safety: plain functions.
#ifndef RZ_CORE_ARCHIVE_GZIP_HEADER_H_
#define RZ_CORE_ARCHIVE_GZIP_HEADER_H_

#include <cstddef>
#include <string_view>

#include "core/failure.h"

namespace rz::archive {

inline constexpr std::string_view kGzipEndOfFile = "unexpected end of file";
inline constexpr std::string_view kGzipBadHeader = "invalid gzip header";
inline constexpr std::string_view kGzipBadChecksum = "corrupt gzip stream does not have a matching checksum";
inline constexpr std::string_view kGzipFieldTooLong = "gzip header field too long";
inline constexpr std::string_view kGzipCorruptDeflate = "corrupt deflate stream";

// Longest file name or comment accepted in a header, its NUL not counted.
inline constexpr std::size_t kGzipMaxHeaderField = 65535;

// Parses the header at the start of `data` and returns its length, that is,
// the offset of the deflate body. Fails (kIo, bare text) with
// kGzipBadHeader for a wrong magic, method or reserved flag bit (even in data
// that ends before the rest of the header), kGzipEndOfFile when `data` ends
// inside a header that is right so far, kGzipFieldTooLong for a name or
// comment over kGzipMaxHeaderField bytes and kGzipBadChecksum when the
// header's CRC-16 does not match.
Result<std::size_t> parse_gzip_header(std::string_view data);

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_GZIP_HEADER_H_
