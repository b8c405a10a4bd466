// The tar reader: which member types carry data records, so that the header
// read after each member is the one that every other tar reader reads too.
#include <cstdio>
#include <string>
#include <vector>

#include "core/archive/gzip_stream.h"
#include "core/archive/tar_reader.h"
#include "tests/cpp/check.h"
#include "tests/cpp/gzip_fixture.h"

using rz::archive::GzipStream;
using rz::archive::TarMember;
using rz::archive::TarReader;

namespace {

constexpr char kUstarMagic[] = "ustar\0" "00";

// A header block declaring `size` bytes, with the 8 bytes of magic and
// version `magic` (ustar by default).
std::string header(const std::string& name, std::uint64_t size, char type, const char* magic = kUstarMagic) {
  std::string b(512, '\0');
  b.replace(0, name.size(), name);
  b.replace(100, 8, std::string("0000644\0", 8));
  b.replace(108, 8, std::string("0000000\0", 8));
  b.replace(116, 8, std::string("0000000\0", 8));
  char field[16];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  b.replace(124, 12, std::string(field, 11) + '\0');
  b.replace(136, 12, std::string("00000000000\0", 12));
  b[156] = type;
  b.replace(257, 8, std::string(magic, 8));
  b.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  std::snprintf(field, sizeof field, "%06o", sum);
  b.replace(148, 8, std::string(field, 6) + '\0' + ' ');
  return b;
}

// The member paths that the reader yields, then "end" or "error: {text}".
std::vector<std::string> list(const std::string& tar) {
  const std::string gz = rz::test::gzip_member(tar);
  GzipStream stream(gz);
  TarReader reader(&stream);
  std::vector<std::string> out;
  TarMember member;
  for (;;) {
    rz::Result<bool> next = reader.next(&member);
    if (!next.ok()) {
      out.push_back("error: " + next.failure().message);
      return out;
    }
    if (!next.value()) {
      out.push_back("end");
      return out;
    }
    out.push_back(member.path);
  }
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " | ") + x;
  return s;
}

}  // namespace

TEST(links_and_directories_carry_no_data_records) {
  // The member declares one block of data; the block after its header is
  // itself a header. For '1', '2' and '5' it is read as the next member;
  // for every other type it is that member's data and passed over.
  const std::string end(1024, '\0');
  struct Case {
    char type;
    const char* expected;
  } cases[] = {
      {'1', "pkg/m | pkg/after | pkg/last | end"},
      {'2', "pkg/m | pkg/after | pkg/last | end"},
      {'5', "pkg/m | pkg/after | pkg/last | end"},
      {'0', "pkg/m | pkg/last | end"},
      {'\0', "pkg/m | pkg/last | end"},
      {'3', "pkg/m | pkg/last | end"},
      {'4', "pkg/m | pkg/last | end"},
      {'6', "pkg/m | pkg/last | end"},
      {'7', "pkg/m | pkg/last | end"},
      {'g', "pkg/m | pkg/last | end"},
      {'Z', "pkg/m | pkg/last | end"},
  };
  for (const Case& c : cases) {
    const std::string tar = header("pkg/m", 512, c.type) + header("pkg/after", 0, '0') + header("pkg/last", 0, '0') + end;
    CHECK_EQ(joined(list(tar)), std::string(c.expected));
  }
}

TEST(no_data_types_ignore_huge_and_pax_sizes) {
  const std::string end(1024, '\0');
  // A size field that would overflow when rounded up to whole blocks.
  std::string dir = header("pkg/d/", 0, '5');
  dir.replace(124, 12, std::string("\x80\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12));
  dir.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : dir) sum += c;
  char field[16];
  std::snprintf(field, sizeof field, "%06o", sum);
  dir.replace(148, 8, std::string(field, 6) + '\0' + ' ');
  CHECK_EQ(joined(list(dir + header("pkg/a", 0, '0') + end)), std::string("pkg/d/ | pkg/a | end"));

  // A pax size record does not give a directory data either.
  const std::string records = "13 size=1024\n";
  std::string pax = header("pkg/PaxHeaders/d", records.size(), 'x') + records;
  pax.resize(pax.size() + (512 - records.size() % 512) % 512, '\0');
  CHECK_EQ(joined(list(pax + header("pkg/d/", 0, '5') + header("pkg/a", 0, '0') + end)),
           std::string("pkg/d/ | pkg/a | end"));
  // ...while a regular file takes the pax size as its data length.
  CHECK_EQ(joined(list(pax + header("pkg/f", 0, '0') + header("pkg/a", 0, '0') + std::string(512, 'x') + end)),
           std::string("pkg/f | end"));
}

TEST(name_records_apply_in_every_header_form) {
  // Long-name, long-link and pax records are known by their type flag; the
  // magic of their header does not matter. A sparse type outside a GNU
  // header is an ordinary member whose data is passed over.
  const std::string end(1024, '\0');
  auto record = [](const char* magic, char type, const std::string& body) {
    std::string r = header("././@LongLink", body.size(), type, magic) + body;
    r.resize(r.size() + (512 - body.size() % 512) % 512, '\0');
    return r;
  };
  const char* magics[] = {"\0\0\0\0\0\0\0\0", "ustar\0\0\0", "ustar  \0", kUstarMagic};
  for (const char* magic : magics) {
    const std::string decoy = header("pkg/decoy", 0, '0', magic);
    CHECK_EQ(joined(list(record(magic, 'L', std::string("pkg/renamed.txt\0", 16)) + decoy + end)),
             std::string("pkg/renamed.txt | end"));
    CHECK_EQ(joined(list(record(magic, 'K', "target") + decoy + end)), std::string("pkg/decoy | end"));
    CHECK_EQ(joined(list(record(magic, 'x', "24 path=pkg/renamed.txt\n") + decoy + end)),
             std::string("pkg/renamed.txt | end"));
    CHECK(list(record(magic, 'x', "8 path=\n") + decoy + end) == std::vector<std::string>({"", "end"}));
    if (std::string(magic, 8) != std::string("ustar  \0", 8)) {
      CHECK_EQ(joined(list(header("pkg/s", 600, 'S', magic) + std::string(1024, 's') + decoy + end)),
               std::string("pkg/s | pkg/decoy | end"));
    }
  }
}

int main() { return RUN_ALL_TESTS(); }
