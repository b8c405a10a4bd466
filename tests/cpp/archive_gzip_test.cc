// The gzip member reader: header fields, streaming in pieces of any size,
// the trailer check at the end of the data, and failures that stick.
#include <string>

#include "core/archive/gzip_header.h"
#include "core/archive/gzip_stream.h"
#include "tests/cpp/check.h"
#include "tests/cpp/gzip_fixture.h"

using rz::archive::GzipStream;

namespace {

using rz::test::crc_of;
using rz::test::put_le32;

// Without arguments this is the bare 10-byte header; fields holds the raw bytes of whatever
// optional parts the flags announce.
std::string header(unsigned char flags = 0, const std::string& fields = "") {
  return rz::test::gzip_header(flags, fields);
}

std::string member(const std::string& data) { return rz::test::gzip_member(data); }

// Reads everything in pieces of `piece` bytes; *error gets the failure text.
std::string drain(GzipStream& s, std::size_t piece, std::string* error) {
  // An empty piece means the end. On failure the data read so far is still returned, and on
  // success *error is left untouched, so callers that reuse it clear it first.
  std::string out;
  for (;;) {
    rz::Result<std::string_view> r = s.read(piece);
    if (!r.ok()) {
      *error = r.failure().message;
      return out;
    }
    if (r.value().empty()) return out;
    out.append(r.value());
  }
}

// Folds both outcomes into one string, "ok:" with the header length or the failure text, so a
// single comparison covers either.
std::string header_error(const std::string& data) {
  auto r = rz::archive::parse_gzip_header(data);
  return r.ok() ? "ok:" + std::to_string(r.value()) : r.failure().message;
}

}  // namespace

// Lengths add up from the fixed 10 bytes: the extra field adds a 2-byte length and 3 bytes of data
// (15), name and comment with their NULs add 5 + 8 (23), and the header checksum adds 2 (12).
TEST(header_fields) {
  std::string extra("\x03\x00" "abc", 5);
  CHECK_EQ(header_error(header()), std::string("ok:10"));
  CHECK_EQ(header_error(header(0x04, extra)), std::string("ok:15"));
  CHECK_EQ(header_error(header(0x08 | 0x10, std::string("name\0comment\0", 13))), std::string("ok:23"));
  std::string with_crc = header(0x02);
  // The header checksum is the low 16 bits of the CRC-32 over the bytes before it, stored low byte
  // first.
  std::uint32_t c = crc_of(with_crc);
  with_crc.push_back(static_cast<char>(c & 0xFF));
  with_crc.push_back(static_cast<char>((c >> 8) & 0xFF));
  CHECK_EQ(header_error(with_crc), std::string("ok:12"));
  with_crc[11] ^= 1;
  CHECK_EQ(header_error(with_crc), std::string(rz::archive::kGzipBadChecksum));

  // Short data: a true beginning of a header has ended too soon; anything
  // else is already not gzip.
  struct Short {
    std::string data, error;
  } shorts[] = {
      {"", "unexpected end of file"},
      {"\x1F", "unexpected end of file"},
      {"\x1F\x8B\x08", "unexpected end of file"},
      {header(0x1F).substr(0, 4), "unexpected end of file"},
      {header().substr(0, 9), "unexpected end of file"},
      {"P", "invalid gzip header"},
      {"PK", "invalid gzip header"},
      {"\x1F\x8C", "invalid gzip header"},
      {"\x1F\x8B\x07", "invalid gzip header"},
      {header(0x20).substr(0, 4), "invalid gzip header"},
      {header(0xFF).substr(0, 9), "invalid gzip header"},
  };
  for (const Short& c : shorts) CHECK_EQ(header_error(c.data), c.error);
  CHECK_EQ(header_error("not a gzip header"), std::string("invalid gzip header"));
  std::string method = header();
  method[2] = 7;
  CHECK_EQ(header_error(method), std::string("invalid gzip header"));
  CHECK_EQ(header_error(header(0x80)), std::string("invalid gzip header"));
  // The extra field announces 5 bytes but only 2 follow.
  CHECK_EQ(header_error(header(0x04, std::string("\x05\x00" "ab", 4))), std::string("unexpected end of file"));
  CHECK_EQ(header_error(header(0x02)), std::string("unexpected end of file"));

  // The limit counts the terminating NUL: 65535 characters plus NUL pass, one more character
  // fails. 65536 bytes without a NUL are refused at once, while 65535 could still be completed by
  // the next byte and so count as cut short.
  std::string longest(65535, 'n');
  CHECK_EQ(header_error(header(0x08, longest + '\0')), "ok:" + std::to_string(10 + 65536));
  CHECK_EQ(header_error(header(0x08, longest + "n" + '\0')), std::string("gzip header field too long"));
  CHECK_EQ(header_error(header(0x10, longest + "n")), std::string("gzip header field too long"));
  CHECK_EQ(header_error(header(0x08, longest)), std::string("unexpected end of file"));
}

TEST(streams_in_pieces_of_any_size) {
  std::string data;
  // The varying bytes make a lost, repeated or reordered piece show up in the comparison. The
  // product stays below 2^32 for all 300000 values.
  for (unsigned i = 0; i < 300000; ++i) data.push_back(static_cast<char>((i * 7919u) >> 3));
  // The sizes run from single bytes to a piece larger than the whole data.
  for (std::size_t piece : {1u, 511u, 512u, 8192u, 1000000u}) {
    const std::string input = member(data) + "trailing bytes are ignored";
    GzipStream s(input);
    std::string error;
    CHECK_EQ(drain(s, piece, &error), data);
    CHECK_EQ(error, std::string());
    auto again = s.read(10);  // the end repeats
    CHECK(again.ok() && again.value().empty());
  }
  const std::string empty_member = member("");
  GzipStream empty(empty_member);
  std::string error;
  CHECK_EQ(drain(empty, 512, &error), std::string());
  CHECK_EQ(error, std::string());
}

// The trailer is 8 bytes, the CRC-32 and then the data length, both little-endian. The cases drop
// it, cut its last byte, zero the length and zero the CRC.
TEST(trailer_checked_when_the_data_ends) {
  std::string data(100000, 'x');
  std::string good = member(data);
  struct Case {
    std::string input, error;
  } cases[] = {
      {good.substr(0, good.size() - 8), "unexpected end of file"},
      {good.substr(0, good.size() - 1), "unexpected end of file"},
      {good.substr(0, good.size() - 4) + std::string("\0\0\0\0", 4), rz::archive::kGzipBadChecksum.data()},
      {good.substr(0, good.size() - 8) + std::string("\0\0\0\0", 4) + good.substr(good.size() - 4),
       rz::archive::kGzipBadChecksum.data()},
  };
  for (const Case& c : cases) {
    GzipStream s(c.input);
    std::string error;
    CHECK_EQ(drain(s, 4096, &error), data);  // all data first, then the failure
    CHECK_EQ(error, c.error);
    // A further read must repeat the same failure and not report a normal end.
    auto again = s.read(1);
    CHECK(!again.ok() && again.failure().message == c.error);
  }
}

TEST(truncated_and_corrupt_bodies) {
  std::string data(200000, 'y');
  std::string good = member(data);
  // This cuts inside the data only while the member is longer than 100000 bytes, so the fixture
  // must not shrink the 200000 repeated bytes.
  const std::string cut_input = good.substr(0, 100000);
  GzipStream cut(cut_input);
  std::string error;
  std::string got = drain(cut, 8192, &error);
  CHECK_EQ(error, std::string("unexpected end of file"));
  // What came out before the failure has to be a strict prefix of the data.
  CHECK(got.size() < data.size() && data.compare(0, got.size(), got) == 0);

  // 0x07 is binary 111: the lowest bit marks the final block and the next two give type 3.
  const std::string bad_input = header() + std::string("\x07\x00\x00\x00", 4);  // block type 3 is reserved
  GzipStream bad(bad_input);
  error.clear();
  CHECK_EQ(drain(bad, 512, &error), std::string());
  CHECK_EQ(error, std::string("corrupt deflate stream"));

  // Construction reports nothing; the bad header surfaces at the first read.
  GzipStream bad_header("plain text, not gzip");
  error.clear();
  drain(bad_header, 512, &error);
  CHECK_EQ(error, std::string("invalid gzip header"));
}

int main() { return RUN_ALL_TESTS(); }
