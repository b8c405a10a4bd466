// A streaming tar reader over a GzipStream: old, POSIX ustar and GNU headers,
// octal and base-256 numbers, GNU long-name ('L') and long-link ('K')
// records, pax extended headers ('x': the path and size keys) and GNU sparse
// members, whose maps are passed over. Long-name, long-link and pax records
// are known by their type flag alone, whatever the header's magic says; they
// apply to the member that follows and are never members themselves. A
// sparse type flag ('S') outside a GNU header has no map and is a member like
// any other type. Hard links ('1'), symbolic links ('2') and directories
// ('5') carry no data records whatever their size field says, so the next
// header is read right after theirs; every other member's declared size is
// passed over. The archive ends at the first all-zero header block or at an
// end of data that falls on a block boundary; nothing after that is read.
//
// Long-name, long-link and pax records are read whole, up to
// kMaxRecordSize bytes each; member data is handed out in pieces and never
// held whole.
//
// Thread safety: a TarReader is used by one thread at a time.
#ifndef RZ_CORE_ARCHIVE_TAR_READER_H_
#define RZ_CORE_ARCHIVE_TAR_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/archive/gzip_stream.h"
#include "core/archive/tar_header.h"
#include "core/failure.h"

namespace rz::archive {

// Largest long-name, long-link or pax record accepted.
inline constexpr std::uint64_t kMaxRecordSize = 1024 * 1024;

struct TarMember {
  std::string path;    // member path bytes: long name, else pax path (even empty), else the header's
  char type = '0';     // typeflag byte of the member's own header block
  std::uint64_t size = 0;  // data length: the pax size, else header_size (the real size for GNU sparse members)
  std::uint64_t header_size = 0;  // the size field of the member's own header block, as it states it
};

class TarReader {
 public:
  // Reads from `stream`, which must outlive the reader.
  explicit TarReader(GzipStream* stream) : stream_(stream) {}

  // Passes over what is left of the current member and reads the next one
  // into *member. True for a member, false at the end of the archive; a
  // failure is a kIo failure with the reader's bare text.
  Result<bool> next(TarMember* member);

  // The next bytes of the current member's data, at most `max` (> 0), as a
  // view valid until the next call. Empty at the end of the data, and also
  // when the decompressed stream ends early (next() then reports it).
  Result<std::string_view> read_data(std::size_t max) {
    if (data_left_ == 0) return std::string_view();
    Result<std::string_view> chunk = stream_->read(data_left_ < max ? static_cast<std::size_t>(data_left_) : max);
    if (chunk.ok()) data_left_ -= chunk.value().size();
    return chunk;
  }

 private:
  // Reads one block: true if read, false at a clean end of data.
  Result<bool> read_block(TarBlock* block);
  Status skip(std::uint64_t amount);
  Status read_record(std::string* out);
  Status apply_pax(std::string_view records);
  // The real size and the extension blocks of a sparse member in a GNU header.
  Status pass_sparse_maps(const TarBlock& header, TarMember* member);

  GzipStream* stream_;
  std::uint64_t data_left_ = 0;  // data of the current entry not yet read
  std::uint64_t pad_left_ = 0;   // padding after it
  TarBlock block_;
  std::string long_name_;
  std::string pax_;
  std::string pax_path_;
  bool has_pax_path_ = false;
  bool has_pax_size_ = false;
  std::uint64_t pax_size_ = 0;
};

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_TAR_READER_H_
