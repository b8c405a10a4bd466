#include "core/text/utf8.h"

#include <cstddef>
#include <cstdint>

#include "core/text/block16.h"

namespace rz::text {

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
#if defined(RZ_BLOCK16)
    namespace b16 = block16;
    // Skip ASCII sixty-four bytes at a time, then sixteen.
    while (i + 64 <= n) {
      const b16::Block any = b16::either(b16::either(b16::load(s + i), b16::load(s + i + 16)),
                                         b16::either(b16::load(s + i + 32), b16::load(s + i + 48)));
      if (b16::high(any) != 0) break;
      i += 64;
    }
    while (i + 16 <= n) {
      const b16::Mask mask = b16::high(b16::load(s + i));
      if (mask != 0) {
        i += b16::first_set(mask);
        break;
      }
      i += 16;
    }
    if (i >= n) break;
#endif
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Utf8Lead lead = utf8_lead(c);
    const std::size_t len = lead.length;
    if (len == 0) return false;
    if (n - i < len) return false;
    if (s[i + 1] < lead.low || s[i + 1] > lead.high) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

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
    // Count how many bytes of a well-formed sequence are present.
    const Utf8Lead lead = utf8_lead(b);
    // For E2 82 41, good ends at 2: one replacement covers E2 82 and the scan resumes at 41. For
    // F0 80, the second byte is below 0x90, so good stays 1 and 80 is replaced on its own.
    std::size_t good = 1;
    if (lead.length != 0 && i + 1 < n && s[i + 1] >= lead.low && s[i + 1] <= lead.high) {
      good = 2;
      while (good < lead.length && i + good < n && s[i + good] >= 0x80 && s[i + good] <= 0xBF) ++good;
    }
    if (lead.length != 0 && good == lead.length) {
      i += lead.length;
      continue;
    }
    // An ill-formed subsequence: the lead byte plus the valid continuation
    // bytes that followed it.
    out->append(bytes.data() + copied, i - copied);
    out->append(kReplacement);
    i += good;
    copied = i;
  }
  // Zero means nothing was replaced, since a replacement leaves copied at 1 or more.
  if (copied == 0) {
    out->assign(bytes);
  } else {
    out->append(bytes.data() + copied, n - copied);
  }
}

}  // namespace rz::text
