#include "core/archive/tar_reader.h"

#include <cstring>
#include <limits>

#include "core/archive/package_error.h"

namespace rz::archive {

namespace {

constexpr std::size_t kSkipPiece = 64 * 1024;

bool parse_decimal(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

bool has_no_data(char type) { return type == '1' || type == '2' || type == '5'; }

}  // namespace

Result<bool> TarReader::read_block(TarBlock* block) {
  std::size_t got = 0;
  while (got < kBlockSize) {
    Result<std::string_view> chunk = stream_->read(kBlockSize - got);
    if (!chunk.ok()) return chunk.failure();
    if (chunk.value().empty()) {
      if (got == 0) return false;
      return reader_failure("failed to read entire block");
    }
    std::memcpy(block->bytes + got, chunk.value().data(), chunk.value().size());
    got += chunk.value().size();
  }
  return true;
}

Status TarReader::skip(std::uint64_t amount) {
  while (amount > 0) {
    Result<std::string_view> chunk = stream_->read(amount < kSkipPiece ? static_cast<std::size_t>(amount) : kSkipPiece);
    if (!chunk.ok()) return chunk.failure();
    if (chunk.value().empty()) return reader_failure("unexpected EOF during skip");
    amount -= chunk.value().size();
  }
  return Status::Ok();
}

Status TarReader::read_record(std::string* out) {
  if (data_left_ > kMaxRecordSize) {
    return reader_failure("long name or pax record of " + std::to_string(data_left_) +
                          " bytes exceeds the limit of " + std::to_string(kMaxRecordSize) + " bytes");
  }
  if (out != nullptr) {
    out->clear();
    while (data_left_ > 0) {
      Result<std::string_view> chunk = read_data(kSkipPiece);
      if (!chunk.ok()) return chunk.failure();
      if (chunk.value().empty()) break;
      out->append(chunk.value());
    }
  }
  // Pass over the padding now (and over the data of a record that is not
  // kept), so that a record cut short fails here, before it is used.
  Status s = skip(data_left_ + pad_left_);
  data_left_ = pad_left_ = 0;
  return s;
}

Status TarReader::apply_pax(std::string_view records) {
  // Records are "{length} {key}={value}\n", the length counting the whole
  // record in decimal. An empty path is a path (the member then has no
  // relative path and is skipped); an empty size removes the key.
  const Failure malformed = reader_failure("malformed pax extension");
  std::size_t pos = 0;
  while (pos < records.size()) {
    std::string_view rest = records.substr(pos);
    std::size_t space = rest.find(' ');
    std::uint64_t length = 0;
    if (space == std::string_view::npos || !parse_decimal(rest.substr(0, space), &length) ||
        length < space + 2 || length > rest.size() || rest[length - 1] != '\n') {
      return malformed;
    }
    std::string_view body = rest.substr(space + 1, length - space - 2);
    std::size_t equals = body.find('=');
    if (equals == std::string_view::npos) return malformed;
    std::string_view key = body.substr(0, equals);
    std::string_view value = body.substr(equals + 1);
    if (key == "path") {
      has_pax_path_ = true;
      pax_path_.assign(value);
    } else if (key == "size") {
      has_pax_size_ = !value.empty();
      if (has_pax_size_ && !parse_decimal(value, &pax_size_)) return malformed;
    }
    pos += length;
  }
  return Status::Ok();
}

Status TarReader::pass_sparse_maps(const TarBlock& header, TarMember* member) {
  std::string_view real_size = header.field(tar_field::kGnuRealSize, tar_field::kGnuRealSizeLen);
  if (!parse_numeric(real_size, &member->size)) return numeric_field_failure(real_size, "real size", header);
  // Extension blocks with further maps sit between the header and the data.
  bool more = header.bytes[tar_field::kGnuIsExtended] != 0;
  TarBlock extension;
  while (more) {
    Result<bool> got = read_block(&extension);
    if (!got.ok()) return got.take_failure();
    if (!got.value()) return reader_failure("failed to read extension");
    more = extension.bytes[tar_field::kGnuExtIsExtended] != 0;
  }
  return Status::Ok();
}

Result<bool> TarReader::next(TarMember* member) {
  bool long_name = false, long_link = false, pax = false;
  has_pax_path_ = has_pax_size_ = false;
  for (;;) {
    Status passed = skip(data_left_ + pad_left_);
    data_left_ = pad_left_ = 0;
    if (!passed.ok()) return passed.take_failure();

    Result<bool> got = read_block(&block_);
    if (!got.ok()) return got.take_failure();
    if (!got.value() || block_.all_zero()) {
      if (long_name || long_link) {
        return reader_failure("members found describing a future member but no future member found");
      }
      return false;
    }
    Status checksum = verify_checksum(block_);
    if (!checksum.ok()) return checksum.take_failure();

    std::uint64_t header_size = 0;
    std::string_view size_field = block_.field(tar_field::kSize, tar_field::kSizeLen);
    if (!parse_numeric(size_field, &header_size)) return numeric_field_failure(size_field, "size", block_);
    // A pax size describes the member the records lead to; a long-name or
    // long-link record between them keeps the length its own header states.
    const char type = block_.typeflag();
    const bool record = type == 'L' || type == 'K' || type == 'x';
    const std::uint64_t size = has_pax_size_ && !record ? pax_size_ : header_size;

    // Hard links, symbolic links and directories store no data records,
    // whatever their size field says: the next header follows at once.
    if (!has_no_data(type)) {
      if (size > std::numeric_limits<std::uint64_t>::max() - (kBlockSize - 1)) return reader_failure("size overflow");
      data_left_ = size;
      pad_left_ = (kBlockSize - size % kBlockSize) % kBlockSize;
    }

    if (type == 'L' || type == 'K') {
      bool& seen = type == 'L' ? long_name : long_link;
      if (seen) return reader_failure("two long name entries describing the same member");
      seen = true;
      Status s = read_record(type == 'L' ? &long_name_ : nullptr);
      if (!s.ok()) return s.take_failure();
      continue;
    }
    if (type == 'x') {
      if (pax) return reader_failure("two pax extensions entries describing the same member");
      pax = true;
      Status s = read_record(&pax_);
      if (!s.ok()) return s.take_failure();
      s = apply_pax(pax_);
      if (!s.ok()) return s.take_failure();
      continue;
    }

    member->type = type;
    member->size = size;
    member->header_size = header_size;
    if (type == 'S' && block_.form() == HeaderForm::kGnu) {
      Status s = pass_sparse_maps(block_, member);
      if (!s.ok()) return s.take_failure();
    }
    if (long_name) {
      std::string_view name = long_name_;
      if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
      member->path.assign(name);
    } else if (has_pax_path_) {
      member->path.assign(pax_path_);
    } else {
      member->path = header_path(block_);
    }
    return true;
  }
}

}  // namespace rz::archive
