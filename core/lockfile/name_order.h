// The order of a map's members by name (byte order, a prefix first): each
// name's first sixteen bytes as a key of two big-endian numbers, taken when
// the name is read, so that comparing two names rarely reads them again;
// and many members sorted by those keys, by their bits rather than by
// comparisons whose outcomes cannot be foreseen. The rewriter puts the
// skills of a lockfile in order with them (core/lockfile/rewrite.cc).
//
// Thread safety: pure functions; the working memory is the caller's.
#ifndef RZ_CORE_LOCKFILE_NAME_ORDER_H_
#define RZ_CORE_LOCKFILE_NAME_ORDER_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/compiler.h"

namespace rz::lockfile {

inline std::uint64_t load_big_endian(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The first sixteen bytes of a name as two big-endian numbers, zero-padded:
// comparing keys compares those bytes in byte order, so keys decide nearly
// every comparison of names without reading the names again.
struct NameKey {
  std::uint64_t high;
  std::uint64_t low;

  bool operator==(const NameKey&) const = default;
};

// The key of the `size` bytes at `name`, of which `readable` bytes may be
// read (at least `size`).
RZ_ALWAYS_INLINE NameKey name_key(const char* name, std::size_t size, std::size_t readable) {
  if (readable < 16) {
    char head[16] = {};
    std::memcpy(head, name, std::min<std::size_t>(size, 16));
    return NameKey{load_big_endian(head), load_big_endian(head + 8)};
  }
  NameKey key{load_big_endian(name), load_big_endian(name + 8)};
  if (size < 16) {
    // Only the name's own bytes count; the rest is zero.
    const std::size_t bits = 8 * (16 - size);  // 8 to 128
    if (bits >= 64) {
      key.low = 0;
      key.high = bits == 128 ? 0 : key.high & (~std::uint64_t{0} << (bits - 64));
    } else {
      key.low &= ~std::uint64_t{0} << bits;
    }
  }
  return key;
}

// A member of a map as written: its name (decoded) with its key, and the
// bytes of the output that hold it, from its quoted name to the end of its
// value.
struct Member {
  const char* name;
  std::size_t name_size;
  NameKey key;
  std::size_t begin;
  std::size_t end;
};

// Byte order of names, a prefix first.
inline int compare_names(const char* a, std::size_t a_size, const char* b, std::size_t b_size) {
  const int c = std::memcmp(a, b, std::min(a_size, b_size));
  if (c != 0) return c;
  return a_size < b_size ? -1 : (a_size > b_size ? 1 : 0);
}

inline int compare_names(const Member& a, const Member& b) {
  if (a.key.high != b.key.high) return a.key.high < b.key.high ? -1 : 1;
  if (a.key.low != b.key.low) return a.key.low < b.key.low ? -1 : 1;
  return compare_names(a.name, a.name_size, b.name, b.name_size);
}

// A member's place in name order: its name's key and its index among the
// members.
struct SortKey {
  NameKey key;
  std::size_t index;
};

// The working memory of sort_by_name, kept by its caller from one map to
// the next.
struct NameSortMemory {
  std::vector<SortKey> spare;
  std::vector<std::uint32_t> counts;
};

// Fills `keys` with the members' keys in name order; members of equal names
// stay in their order of the text.
void sort_by_name(const std::vector<Member>& members, std::vector<SortKey>& keys, NameSortMemory& memory);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_NAME_ORDER_H_
