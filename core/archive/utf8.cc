#include "core/archive/utf8.h"

#include <cstddef>

namespace rz::archive {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void utf8_lossy_into(std::string_view bytes, std::string* out) {
  out->clear();
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t copied = 0;  // bytes before this offset are already in *out
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Sequence length and the range allowed for the second byte.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    // Count how many bytes of a well-formed sequence are present.
    std::size_t good = 1;
    if (length != 0 && i + 1 < n && s[i + 1] >= low && s[i + 1] <= high) {
      good = 2;
      while (good < length && i + good < n && s[i + good] >= 0x80 && s[i + good] <= 0xBF) ++good;
    }
    if (length != 0 && good == length) {
      i += length;
      continue;
    }
    // An ill-formed subsequence: the lead byte plus the valid continuation
    // bytes that followed it.
    out->append(bytes.data() + copied, i - copied);
    out->append(kReplacement);
    i += good;
    copied = i;
  }
  if (copied == 0) {
    out->assign(bytes);
  } else {
    out->append(bytes.data() + copied, n - copied);
  }
}

}  // namespace rz::archive
