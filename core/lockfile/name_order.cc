#include "core/lockfile/name_order.h"

#include <limits>

namespace rz::lockfile {
namespace {

// Sorting keys by their bits, eleven at a time from the lowest (twelve
// stable passes over the 128 bits): for many members this costs less than
// comparing them, whose outcomes cannot be foreseen.
constexpr unsigned kRadixBits = 11;
constexpr std::size_t kRadixSize = std::size_t{1} << kRadixBits;
constexpr unsigned kRadixPasses = (128 + kRadixBits - 1) / kRadixBits;
// Below this many members, comparing is cheaper.
constexpr std::size_t kRadixMin = 256;

inline std::size_t radix_digit(const NameKey& key, unsigned pass) {
  const unsigned bit = pass * kRadixBits;
  std::uint64_t d;
  if (bit >= 64) {
    d = key.high >> (bit - 64);
  } else if (bit + kRadixBits <= 64) {
    d = key.low >> bit;
  } else {
    d = (key.low >> bit) | (key.high << (64 - bit));
  }
  return static_cast<std::size_t>(d & (kRadixSize - 1));
}

// Sorts `keys` by key, keeping the order of equal keys; `spare` and
// `counts` are working memory.
void radix_sort(std::vector<SortKey>& keys, std::vector<SortKey>& spare, std::vector<std::uint32_t>& counts) {
  const std::size_t n = keys.size();
  counts.assign(kRadixPasses * kRadixSize, 0);
  for (const SortKey& k : keys) {
    for (unsigned pass = 0; pass < kRadixPasses; ++pass) ++counts[pass * kRadixSize + radix_digit(k.key, pass)];
  }
  spare.resize(n);
  for (unsigned pass = 0; pass < kRadixPasses; ++pass) {
    std::uint32_t* next = &counts[pass * kRadixSize];
    // Each digit's first place; a pass where all keys share a digit is left out.
    std::uint32_t place = 0;
    bool moves = true;
    for (std::size_t d = 0; d < kRadixSize; ++d) {
      const std::uint32_t count = next[d];
      if (count == n) {
        moves = false;
        break;
      }
      next[d] = place;
      place += count;
    }
    if (!moves) continue;
    for (const SortKey& k : keys) spare[next[radix_digit(k.key, pass)]++] = k;
    keys.swap(spare);
  }
}

}  // namespace

void sort_by_name(const std::vector<Member>& members, std::vector<SortKey>& keys, NameSortMemory& memory) {
  const std::size_t n = members.size();
  keys.resize(n);
  for (std::size_t k = 0; k < n; ++k) keys[k] = SortKey{members[k].key, k};
  // Names of equal keys: by their bytes after the key, then by their index.
  auto by_name = [&members](const SortKey& a, const SortKey& b) {
    const Member& x = members[a.index];
    const Member& y = members[b.index];
    const int c = compare_names(x.name, x.name_size, y.name, y.name_size);
    return c != 0 ? c < 0 : a.index < b.index;
  };
  // Keys in reverse order need only be turned round, and keys nearly in
  // either order are sorted faster by comparing.
  std::size_t ascents = 0;
  std::size_t descents = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const NameKey& a = keys[k - 1].key;
    const NameKey& b = keys[k].key;
    ascents += a.high < b.high || (a.high == b.high && a.low < b.low);
    descents += a.high > b.high || (a.high == b.high && a.low > b.low);
  }
  const bool reversed = ascents == 0;
  if (!reversed && (n < kRadixMin || std::min(ascents, descents) < n / 16 ||
                    n > std::numeric_limits<std::uint32_t>::max())) {
    std::sort(keys.begin(), keys.end(), [&by_name](const SortKey& a, const SortKey& b) {
      if (a.key.high != b.key.high) return a.key.high < b.key.high;
      if (a.key.low != b.key.low) return a.key.low < b.key.low;
      return by_name(a, b);
    });
    return;
  }
  if (reversed) {
    std::reverse(keys.begin(), keys.end());
  } else {
    radix_sort(keys, memory.spare, memory.counts);
  }
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && keys[j].key == keys[i].key) ++j;
    if (j - i > 1) {
      std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(j), by_name);
    }
    i = j;
  }
}

}  // namespace rz::lockfile
