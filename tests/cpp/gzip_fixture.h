// Gzip members built by hand for the archive tests: stored (uncompressed)
// deflate blocks, so that every byte of the member is known.
#ifndef RZ_TESTS_CPP_GZIP_FIXTURE_H_
#define RZ_TESTS_CPP_GZIP_FIXTURE_H_

#include <isa-l/crc.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace rz::test {

inline void put_le32(std::string* s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::uint32_t crc_of(const std::string& s) {
  return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Raw deflate made of stored blocks.
inline std::string stored_deflate(const std::string& data) {
  std::string out;
  std::size_t pos = 0;
  do {
    std::size_t n = data.size() - pos < 65535 ? data.size() - pos : 65535;
    bool final = pos + n == data.size();
    out.push_back(final ? 1 : 0);
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(data, pos, n);
    pos += n;
  } while (pos < data.size());
  return out;
}

// A gzip header with flag byte `flags`, followed by the optional `fields`.
inline std::string gzip_header(unsigned char flags = 0, const std::string& fields = "") {
  std::string h("\x1F\x8B\x08", 3);
  h.push_back(static_cast<char>(flags));
  h.append(std::string("\0\0\0\0\0\xFF", 6));
  return h + fields;
}

// A whole gzip member holding `data`.
inline std::string gzip_member(const std::string& data) {
  std::string g = gzip_header() + stored_deflate(data);
  put_le32(&g, crc_of(data));
  put_le32(&g, static_cast<std::uint32_t>(data.size()));
  return g;
}

}  // namespace rz::test

#endif  // RZ_TESTS_CPP_GZIP_FIXTURE_H_
