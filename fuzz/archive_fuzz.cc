// libFuzzer target for archive extraction.
//
// The first input byte picks the mode: even, the rest is the compressed
// archive as given; odd, the rest is raw tar data, wrapped here in a valid
// gzip member (stored deflate blocks) so that the tar reader and the
// extraction checks are reached directly. Each input is extracted into a
// fresh directory inside a scratch directory; anything that appears beside
// it means a write escaped the destination, and aborts. The destination
// starts with three entries: a hard link "a" to a file outside it, a FIFO
// "p" with no reader and an ordinary file "o" (one link, mode 0640). A write
// through the link changes the outside file (abort); opening the FIFO for
// writing blocks (a timeout); the ordinary file is only ever rewritten in
// place, so it must still be there afterwards, the same inode with the same
// mode (abort otherwise).
#include <dirent.h>
#include <ftw.h>
#include <isa-l/crc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/archive/extract.h"

namespace {

char g_scratch[] = "/tmp/rz_archive_fuzz_XXXXXX";

const std::string& scratch_dir() {
  static const std::string dir = [] {
    if (mkdtemp(g_scratch) == nullptr) abort();
    atexit([] { ::rmdir(g_scratch); });
    return std::string(g_scratch);
  }();
  return dir;
}

char g_outside[] = "/tmp/rz_archive_fuzz_outside_XXXXXX";
constexpr char kOutsideText[] = "outside";

// A directory apart from the scratch one, holding the file "f" that the
// planted hard link points to.
const std::string& outside_file() {
  static const std::string file = [] {
    if (mkdtemp(g_outside) == nullptr) abort();
    std::string f = std::string(g_outside) + "/f";
    FILE* out = fopen(f.c_str(), "w");
    if (out == nullptr || fputs(kOutsideText, out) < 0 || fclose(out) != 0) abort();
    atexit([] {
      ::unlink((std::string(g_outside) + "/f").c_str());
      ::rmdir(g_outside);
    });
    return f;
  }();
  return file;
}

constexpr mode_t kOrdinaryMode = 0640;

// Plants the entries; returns the inode of the ordinary file.
ino_t plant_entries(const std::string& dest) {
  if (::mkdir(dest.c_str(), 0777) != 0) abort();
  if (::link(outside_file().c_str(), (dest + "/a").c_str()) != 0) abort();
  if (::mkfifo((dest + "/p").c_str(), 0666) != 0) abort();
  const std::string ordinary = dest + "/o";
  FILE* out = fopen(ordinary.c_str(), "w");
  if (out == nullptr || fputs("an older and longer text", out) < 0 || fclose(out) != 0) abort();
  struct stat st;
  if (::chmod(ordinary.c_str(), kOrdinaryMode) != 0 || ::lstat(ordinary.c_str(), &st) != 0) abort();
  return st.st_ino;
}

// Aborts unless the ordinary file is still the same regular file.
void check_ordinary_kept(const std::string& dest, ino_t inode) {
  struct stat st;
  if (::lstat((dest + "/o").c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != inode ||
      st.st_nlink != 1 || (st.st_mode & 07777) != kOrdinaryMode) {
    fprintf(stderr, "the ordinary file planted in the destination was replaced, not rewritten in place\n");
    abort();
  }
}

// Aborts if the file outside the destination changed.
void check_outside_unchanged() {
  char buf[64];
  FILE* in = fopen(outside_file().c_str(), "r");
  if (in == nullptr) abort();
  size_t n = fread(buf, 1, sizeof buf, in);
  fclose(in);
  if (n != sizeof kOutsideText - 1 || memcmp(buf, kOutsideText, n) != 0) {
    fprintf(stderr, "a write through a hard link planted in the destination\n");
    abort();
  }
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

void remove_tree(const std::string& path) { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// Aborts if the scratch directory holds anything but the destination.
void check_nothing_escaped(const std::string& scratch) {
  DIR* d = opendir(scratch.c_str());
  if (d == nullptr) abort();
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "dest") {
      fprintf(stderr, "write outside the destination: %s\n", name.c_str());
      abort();
    }
  }
  closedir(d);
}

void put_le32(std::string* s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string gzip_stored(const uint8_t* data, size_t size) {
  std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
  size_t pos = 0;
  do {
    size_t n = size - pos < 65535 ? size - pos : 65535;
    out.push_back(pos + n == size ? 1 : 0);
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(reinterpret_cast<const char*>(data) + pos, n);
    pos += n;
  } while (pos < size);
  put_le32(&out, crc32_gzip_refl(0, data, size));
  put_le32(&out, static_cast<std::uint32_t>(size));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& scratch = scratch_dir();
  const std::string dest = scratch + "/dest";
  std::string input;
  if (data[0] & 1) {
    input = gzip_stored(data + 1, size - 1);
  } else {
    input.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  const ino_t ordinary = plant_entries(dest);
  auto result = rz::archive::extract_tarball(input, dest, rz::never_interrupted);
  if (result.ok()) {
    for (const std::string& path : result.value()) {
      if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) abort();
    }
  } else if (result.failure().message.empty()) {
    abort();
  }
  check_nothing_escaped(scratch);
  check_outside_unchanged();
  check_ordinary_kept(dest, ordinary);
  remove_tree(dest);
  return 0;
}
