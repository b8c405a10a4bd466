#include "core/archive/gzip_header.h"

#include <isa-l/crc.h>

#include <cstdint>
#include <cstring>

#include "core/archive/package_error.h"

namespace rz::archive {

namespace {

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagReserved = 0xE0;

// Passes over a NUL-terminated field starting at *pos.
Status skip_zero_terminated(std::string_view data, std::size_t* pos) {
  std::size_t available = data.size() - *pos;
  std::size_t scan = available < kGzipMaxHeaderField + 1 ? available : kGzipMaxHeaderField + 1;
  const void* nul = std::memchr(data.data() + *pos, 0, scan);
  if (nul == nullptr) {
    // No NUL among the first kGzipMaxHeaderField + 1 bytes: the field is
    // too long if that many bytes are there, else the data ended inside it.
    return reader_failure(scan > kGzipMaxHeaderField ? kGzipFieldTooLong : kGzipEndOfFile);
  }
  *pos = static_cast<std::size_t>(static_cast<const char*>(nul) - data.data()) + 1;
  return Status::Ok();
}

}  // namespace

Result<std::size_t> parse_gzip_header(std::string_view data) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // The magic, the method and the flag byte are each judged as soon as they
  // are there: data that already is not gzip is a bad header however short
  // it is, and only a true beginning of a header has ended too soon.
  static constexpr unsigned char kLead[3] = {0x1F, 0x8B, 8};
  for (std::size_t i = 0; i < sizeof kLead && i < data.size(); ++i) {
    if (bytes[i] != kLead[i]) return reader_failure(kGzipBadHeader);
  }
  if (data.size() > 3 && (bytes[3] & kFlagReserved) != 0) return reader_failure(kGzipBadHeader);
  if (data.size() < 10) return reader_failure(kGzipEndOfFile);
  const unsigned char flags = bytes[3];
  std::size_t pos = 10;
  if (flags & kFlagExtra) {
    if (data.size() - pos < 2) return reader_failure(kGzipEndOfFile);
    std::size_t extra_length = bytes[pos] | (std::size_t{bytes[pos + 1]} << 8);
    pos += 2;
    if (data.size() - pos < extra_length) return reader_failure(kGzipEndOfFile);
    pos += extra_length;
  }
  if (flags & kFlagName) {
    Status s = skip_zero_terminated(data, &pos);
    if (!s.ok()) return s.take_failure();
  }
  if (flags & kFlagComment) {
    Status s = skip_zero_terminated(data, &pos);
    if (!s.ok()) return s.take_failure();
  }
  if (flags & kFlagHeaderCrc) {
    if (data.size() - pos < 2) return reader_failure(kGzipEndOfFile);
    // The stored value is the low 16 bits of the CRC-32 of the header bytes
    // before it.
    std::uint32_t crc = crc32_gzip_refl(0, bytes, pos);
    std::uint32_t stored = bytes[pos] | (std::uint32_t{bytes[pos + 1]} << 8);
    if ((crc & 0xFFFF) != stored) return reader_failure(kGzipBadChecksum);
    pos += 2;
  }
  return pos;
}

}  // namespace rz::archive
