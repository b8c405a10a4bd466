/*
 * Inflates one gzip member held in memory, one output buffer at a time. Each refill() advances a
 * phase machine: the header is parsed, the body is inflated by inflate_more(), and check_trailer()
 * compares the running CRC and length with the stored ones. Success with out_end_ still 0 means
 * the stream has ended. A failure is kept and returned again by later refills.
 */
#include "core/archive/gzip_stream.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <limits>

#include "core/archive/gzip_header.h"
#include "core/archive/package_error.h"

namespace rz::archive {

GzipStream::GzipStream(std::string_view data) : data_(data) {}

GzipStream::~GzipStream() = default;

Status GzipStream::fail(std::string_view text) {
  phase_ = Phase::kFailed;
  failure_ = reader_failure(text);
  return *failure_;
}

// Discards whatever is left in the output buffer, so the previous chunk must be used up before the
// call.
Status GzipStream::refill() {
  out_pos_ = out_end_ = 0;
  switch (phase_) {
    case Phase::kHeader: {
      Result<std::size_t> header = parse_gzip_header(data_);
      if (!header.ok()) {
        phase_ = Phase::kFailed;
        failure_ = header.failure();
        return *failure_;
      }
      input_pos_ = header.value();
      state_ = std::make_unique<inflate_state>();
      isal_inflate_init(state_.get());
      state_->crc_flag = ISAL_DEFLATE;  // raw deflate; the trailer is checked here
      // The inflater and its buffer are allocated only once the header has proved valid.
      out_.reset(new unsigned char[kOutputSize]);
      phase_ = Phase::kBody;
      return inflate_more();
    }
    case Phase::kBody:
      return inflate_more();
    case Phase::kTrailer:
      return check_trailer();
    case Phase::kEnded:
      return Status::Ok();
    case Phase::kFailed:
      return *failure_;
  }
  return RZ_INTERNAL_FAULT("unknown gzip stream phase");
}

Status GzipStream::inflate_more() {
  inflate_state* st = state_.get();
  for (;;) {
    if (st->avail_in == 0 && input_pos_ < data_.size()) {
      // Hand the inflater the rest of the input in place, in pieces that fit
      // its 32-bit counter.
      std::size_t n = data_.size() - input_pos_;
      // With 5 GiB left, the first piece is 4294967295 bytes and the second 1073741825.
      if (n > std::numeric_limits<std::uint32_t>::max()) n = std::numeric_limits<std::uint32_t>::max();
      st->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data_.data() + input_pos_));
      st->avail_in = static_cast<std::uint32_t>(n);
      input_pos_ += n;
    }
    const std::uint32_t in_before = st->avail_in;
    st->next_out = out_.get();
    st->avail_out = static_cast<std::uint32_t>(kOutputSize);
    const int rc = isal_inflate(st);
    const std::size_t produced = kOutputSize - st->avail_out;
    if (produced > 0) {
      crc_ = crc32_gzip_refl(crc_, out_.get(), produced);
      // Wraps modulo 2^32, which is how the gzip trailer stores the length.
      length_ += static_cast<std::uint32_t>(produced);
      out_end_ = produced;
    }
    if (rc < 0) {
      // Hand out what was inflated before the fault; the fault comes next.
      Status s = fail(kGzipCorruptDeflate);
      return produced > 0 ? Status::Ok() : s;
    }
    if (st->block_state == ISAL_BLOCK_FINISH) {
      // The body has ended. The inflater may hold whole bytes past its end
      // in its bit buffer; the trailer starts where those begin.
      const std::size_t unread_bits = st->read_in_length > 0 ? static_cast<std::size_t>(st->read_in_length) : 0;
      const std::size_t given_up_to = input_pos_ - st->avail_in;
      // With input_pos_ 100, avail_in 20 and 19 unread bits, the inflater was given bytes up to 80
      // and holds 2 whole ones, so the trailer starts at 78. The 3 odd bits are padding in the
      // body's last byte.
      trailer_pos_ = given_up_to - unread_bits / 8;
      phase_ = Phase::kTrailer;
      return produced > 0 ? Status::Ok() : check_trailer();
    }
    if (produced > 0) return Status::Ok();
    // Tested after the output, so bytes inflated from a truncated body are handed out before the
    // error.
    if (st->avail_in == 0 && input_pos_ == data_.size()) return fail(kGzipEndOfFile);
    if (st->avail_in == in_before) return fail(kGzipCorruptDeflate);  // no progress at all
  }
}

Status GzipStream::check_trailer() {
  // trailer_pos_ never exceeds the data size, so the subtraction cannot wrap. Bytes after the 8 of
  // the trailer are not looked at.
  if (data_.size() - trailer_pos_ < 8) return fail(kGzipEndOfFile);
  const auto* t = reinterpret_cast<const unsigned char*>(data_.data() + trailer_pos_);
  auto le32 = [](const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
  };
  if (le32(t) != crc_ || le32(t + 4) != length_) return fail(kGzipBadChecksum);
  phase_ = Phase::kEnded;
  state_.reset();
  out_.reset();
  return Status::Ok();
}

}  // namespace rz::archive
