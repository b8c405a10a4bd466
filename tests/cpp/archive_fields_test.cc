// Member-name decoding and tar header fields.
#include <cstring>
#include <string>

#include "core/archive/tar_header.h"
#include "tests/cpp/check.h"

using rz::archive::TarBlock;

namespace {

// Builds a 512-byte header with a matching checksum, so a test can vary just the name, magic and
// prefix. A non-null magic8 must point to 8 bytes; null leaves that field zero. The prefix is
// copied without a limit and has to fit its field.
TarBlock make_block(const std::string& name, const char* magic8, const std::string& prefix) {
  TarBlock b;
  std::memset(b.bytes, 0, sizeof b.bytes);
  // A 100-byte name fills the field and leaves no NUL after it.
  std::memcpy(b.bytes, name.data(), name.size() < 100 ? name.size() : 100);
  if (magic8 != nullptr) std::memcpy(b.bytes + 257, magic8, 8);
  std::memcpy(b.bytes + 345, prefix.data(), prefix.size());
  std::memcpy(b.bytes + 124, "00000000005", 12);
  b.bytes[156] = '0';
  // The checksum counts its own 8 bytes as spaces, so the sum starts at 8 * 32 = 256 and the loop
  // skips bytes 148 to 155.
  unsigned sum = 8 * ' ';
  for (int i = 0; i < 512; ++i) {
    if (i < 148 || i >= 156) sum += b.bytes[i];
  }
  // Six octal digits and a NUL take bytes 148 to 154; the space goes into 155 afterwards.
  std::snprintf(reinterpret_cast<char*>(b.bytes) + 148, 8, "%06o", sum);
  b.bytes[155] = ' ';
  return b;
}

}  // namespace

// Octal text and binary fields go through the same parser. "17" is 1 * 8 + 7 = 15; a first byte
// with the 0x80 bit set marks a big-endian binary number, so a tail of 01 02 gives 0x102. Explicit
// string lengths keep the embedded NULs in the field.
TEST(numeric_fields) {
  struct Case {
    std::string field;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {std::string("00000000017\0", 12), true, 15},
      {std::string("  17  \0\0\0\0\0\0", 12), true, 15},
      {std::string("+17\0", 4), true, 15},
      {"777777777777", true, 0777777777777},  // no NUL: taken whole
      {std::string("\0\0\0\0", 4), false, 0},
      {"    ", false, 0},
      {"0018", false, 0},
      {"-1", false, 0},
      {"++1", false, 0},
      {"1777777777777777777777", true, 0xFFFFFFFFFFFFFFFFull},  // 64 bits exactly
      {"2000000000000000000000", false, 0},                      // overflow
      {std::string("\x80\0\0\0\0\0\0\0\0\0\x01\x02", 12), true, 0x102},
      {std::string("\x80\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12), true, 0xFFFFFFFFFFFFFFFFull},
      // Bits above the low 64 (marker byte included) or a negative value:
      // not a number, never the low bits alone.
      {std::string("\xFF\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B", 12), false, 0},
      {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12), false, 0},
      {std::string("\x8B\0\0\0\0\0\0\0\0\0\x01\xFF", 12), false, 0},
      {std::string("\x80\0\0\x01\0\0\0\0\0\0\0\0", 12), false, 0},
      {std::string("\x81\0\0\0\0\0\0\x05", 8), true, (1ull << 56) + 5},  // eight bytes: marker bit dropped
  };
  for (const Case& c : cases) {
    // The starting value matches no case, so a parser that reports success without storing a
    // number is caught.
    std::uint64_t v = 12345;
    bool ok = rz::archive::parse_numeric(c.field, &v);
    CHECK_EQ(ok, c.ok);
    if (c.ok) CHECK_EQ(v, c.value);
  }
}

// The prefix is joined to the name for the ustar form only; the "junk" in the other two must not
// show up in the path. The magic literal is split before "00" because otherwise the digits would
// join the \0 escape.
TEST(header_paths_and_forms) {
  TarBlock ustar = make_block("name", "ustar\0" "00", "pre/fix");
  CHECK(ustar.form() == rz::archive::HeaderForm::kUstar);
  CHECK_EQ(rz::archive::header_path(ustar), std::string("pre/fix/name"));
  TarBlock gnu = make_block("name", "ustar  \0", "junk");
  CHECK(gnu.form() == rz::archive::HeaderForm::kGnu);
  CHECK_EQ(rz::archive::header_path(gnu), std::string("name"));
  TarBlock old = make_block("name", nullptr, "junk");
  CHECK(old.form() == rz::archive::HeaderForm::kOld);
  CHECK_EQ(rz::archive::header_path(old), std::string("name"));
  TarBlock full = make_block(std::string(100, 'n'), "ustar\0" "00", "");
  CHECK_EQ(rz::archive::header_path(full), std::string(100, 'n'));  // no NUL: whole field
}

TEST(header_checksum) {
  TarBlock b = make_block("pkg/a", "ustar\0" "00", "");
  CHECK(rz::archive::verify_checksum(b).ok());
  // Turns "p" into "q", which shifts the sum by one while the stored checksum stays the same.
  b.bytes[0] ^= 1;
  rz::Status bad = rz::archive::verify_checksum(b);
  CHECK(!bad.ok());
  if (!bad.ok()) CHECK_EQ(bad.failure().message, std::string("archive header checksum mismatch"));
  // The message quotes the field up to its NUL, and the name reads "qkg/a" because the flipped
  // byte is still in place.
  std::memcpy(b.bytes + 148, "zz\0     ", 8);
  rz::Status not_number = rz::archive::verify_checksum(b);
  CHECK(!not_number.ok());
  if (!not_number.ok()) {
    CHECK_EQ(not_number.failure().message,
             std::string("numeric field was not a number: zz when getting cksum for qkg/a"));
  }
  CHECK(!make_block("x", nullptr, "").all_zero());
  TarBlock zero;
  std::memset(zero.bytes, 0, sizeof zero.bytes);
  CHECK(zero.all_zero());
}

int main() { return RUN_ALL_TESTS(); }
