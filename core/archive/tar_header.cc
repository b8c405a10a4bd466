#include "core/archive/tar_header.h"

#include <cstring>

#include "core/archive/package_error.h"
#include "core/text/utf8.h"

namespace rz::archive {

bool TarBlock::all_zero() const {
  static const unsigned char kZero[kBlockSize] = {};
  return std::memcmp(bytes, kZero, kBlockSize) == 0;
}

HeaderForm TarBlock::form() const {
  std::string_view magic = field(tar_field::kMagic, 8);
  if (magic == std::string_view("ustar\0" "00", 8)) return HeaderForm::kUstar;
  if (magic == std::string_view("ustar  \0", 8)) return HeaderForm::kGnu;
  return HeaderForm::kOld;
}

std::string_view until_nul(std::string_view field) {
  std::size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool parse_numeric(std::string_view field, std::uint64_t* value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
  std::uint64_t v = 0;
  if (!field.empty() && (bytes[0] & 0x80) != 0) {
    // Base-256: big-endian binary, the marker bit dropped. In a field longer
    // than eight bytes, everything before the last eight must be zero: a
    // value beyond 64 bits (or a negative one, marked 0xFF) is not a size,
    // and every other reader refuses it rather than taking its low bits.
    std::size_t start = 0;
    if (field.size() <= 8) {
      v = bytes[0] & 0x7F;
      start = 1;
    } else {
      start = field.size() - 8;
      if ((bytes[0] & 0x7F) != 0) return false;
      for (std::size_t i = 1; i < start; ++i) {
        if (bytes[i] != 0) return false;
      }
    }
    for (std::size_t i = start; i < field.size(); ++i) v = (v << 8) | bytes[i];
    *value = v;
    return true;
  }
  std::string_view text = until_nul(field);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '7' || (v >> 61) != 0) return false;
    v = (v << 3) | static_cast<std::uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

Failure numeric_field_failure(std::string_view field, std::string_view what, const TarBlock& header) {
  std::string message = "numeric field was not a number: ";
  message += text::utf8_lossy(until_nul(field));
  message += " when getting ";
  message += what;
  message += " for ";
  message += text::utf8_lossy(header_path(header));
  return reader_failure(message);
}

std::string header_path(const TarBlock& block) {
  std::string_view name = until_nul(block.field(tar_field::kName, tar_field::kNameLen));
  if (block.form() == HeaderForm::kUstar) {
    std::string_view prefix = until_nul(block.field(tar_field::kPrefix, tar_field::kPrefixLen));
    if (!prefix.empty()) {
      std::string path;
      path.reserve(prefix.size() + 1 + name.size());
      path.append(prefix).append(1, '/').append(name);
      return path;
    }
  }
  return std::string(name);
}

Status verify_checksum(const TarBlock& block) {
  std::string_view field = block.field(tar_field::kChecksum, tar_field::kChecksumLen);
  std::uint64_t stored = 0;
  if (!parse_numeric(field, &stored)) return numeric_field_failure(field, "cksum", block);
  std::uint64_t sum = 8 * ' ';
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    if (i < tar_field::kChecksum || i >= tar_field::kChecksum + tar_field::kChecksumLen) sum += block.bytes[i];
  }
  if (sum != stored) return reader_failure("archive header checksum mismatch");
  return Status::Ok();
}

}  // namespace rz::archive
