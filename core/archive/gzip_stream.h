// A streaming reader of one gzip member held in memory: the header is parsed
// in place, the deflate body is inflated with ISA-L into a fixed output
// buffer, and the trailer's CRC-32 and length are checked when a read reaches
// the end of the decompressed data. Bytes after the member are ignored.
//
// The compressed bytes are never copied; memory use is the inflater's state
// and one output buffer, whatever the size of the data.
//
// Thread safety: a GzipStream is used by one thread at a time.
#ifndef RZ_CORE_ARCHIVE_GZIP_STREAM_H_
#define RZ_CORE_ARCHIVE_GZIP_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/failure.h"

struct inflate_state;

namespace rz::archive {

class GzipStream {
 public:
  // Size of the buffer that decompressed bytes are pulled from.
  static constexpr std::size_t kOutputSize = 64 * 1024;

  // Reads `data`, which must stay alive and unchanged while the stream is used.
  explicit GzipStream(std::string_view data);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // The next decompressed bytes, at most `max` (> 0) of them, as a view into
  // the stream's buffer that stays valid until the next call. An empty view
  // means the member has ended and its trailer matched; later calls return
  // it again. A failure (kIo, bare text: the header's messages, "unexpected
  // end of file", "corrupt deflate stream", the checksum message) is also
  // returned again by every later call. Bytes inflated before a failure are
  // handed out before it.
  Result<std::string_view> read(std::size_t max) {
    if (out_pos_ == out_end_) {
      Status s = refill();
      if (!s.ok()) return s.failure();
    }
    std::size_t n = out_end_ - out_pos_;
    if (n > max) n = max;
    std::string_view chunk(reinterpret_cast<const char*>(out_.get()) + out_pos_, n);
    out_pos_ += n;
    return chunk;
  }

 private:
  enum class Phase { kHeader, kBody, kTrailer, kEnded, kFailed };

  // Makes the next decompressed bytes available, or sets the end or a failure.
  Status refill();
  Status inflate_more();
  Status check_trailer();
  Status fail(std::string_view text);

  std::string_view data_;
  Phase phase_ = Phase::kHeader;
  std::optional<Failure> failure_;
  std::size_t input_pos_ = 0;     // next compressed byte not yet given to the inflater
  std::size_t trailer_pos_ = 0;   // offset of the trailer, once the body has ended
  std::uint32_t crc_ = 0;         // CRC-32 of the bytes inflated so far
  std::uint32_t length_ = 0;      // their count, modulo 2^32
  std::unique_ptr<inflate_state> state_;
  std::unique_ptr<unsigned char[]> out_;
  std::size_t out_pos_ = 0;
  std::size_t out_end_ = 0;
};

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_GZIP_STREAM_H_
