// The reference model of the lockfile: its records, the top-level Lockfile
// and one LockEntry per installed skill, as plain values. The module never
// builds them (it rewrites the text in one pass, core/lockfile/rewrite.h);
// the C++ tests and the fuzz target read texts into them (parse.h), write
// them out (render.h) and hold the rewriter to the same bytes and problems.
// An entry's permissions are the shared Permissions record
// (core/permissions/record.h), the same type a Python Permissions object
// holds.
//
// The two maps, `skills` and `dependencies`, are NameMaps: vectors of
// (name, value) members sorted by name in ascending byte order (std::string
// compares as unsigned bytes, so a prefix sorts first), each name once. The
// reader builds them in text order and then calls sort_later_wins, which
// keeps the last member of each name. `skills` must iterate in this order;
// `dependencies` promises no order, and is sorted only so that writing it
// is deterministic.
//
// Thread safety: plain values; concurrent reads are safe.
#ifndef RZ_TESTS_LOCKFILE_MODEL_RECORDS_H_
#define RZ_TESTS_LOCKFILE_MODEL_RECORDS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/lockfile/schema.h"
#include "core/permissions/record.h"

namespace rz::lockfile::model {

template <class V>
using NameMap = std::vector<std::pair<std::string, V>>;

using Dependencies = NameMap<std::string>;

struct LockEntry {
  std::string resolved;
  std::string integrity;
  Permissions permissions;
  std::optional<double> audit_score;  // absent when null or left out
  Dependencies dependencies;          // empty when left out
};

using SkillMap = NameMap<LockEntry>;

struct Lockfile {
  std::uint32_t lockfile_version = 0;
  SkillMap skills;
};

// The members that hold a record's fields, in the order of the record's
// row in the record table (core/lockfile/schema.h): the one place that ties
// the table to the structs, for the reader and the writers alike.
template <class T>
struct Fields;

template <>
struct Fields<Lockfile> {
  static constexpr const auto& kRecord = schema::kLockfile;
  static constexpr std::tuple kMembers{&Lockfile::lockfile_version, &Lockfile::skills};
};

template <>
struct Fields<LockEntry> {
  static constexpr const auto& kRecord = schema::kLockEntry;
  static constexpr std::tuple kMembers{&LockEntry::resolved, &LockEntry::integrity, &LockEntry::permissions,
                                       &LockEntry::audit_score, &LockEntry::dependencies};
};

template <>
struct Fields<Permissions> {
  static constexpr const auto& kRecord = schema::kPermissions;
  static constexpr std::tuple kMembers{&Permissions::network, &Permissions::filesystem, &Permissions::subprocess};
};

template <>
struct Fields<NetworkPermissions> {
  static constexpr const auto& kRecord = schema::kNetworkPermissions;
  static constexpr std::tuple kMembers{&NetworkPermissions::outbound};
};

template <>
struct Fields<FilesystemPermissions> {
  static constexpr const auto& kRecord = schema::kFilesystemPermissions;
  static constexpr std::tuple kMembers{&FilesystemPermissions::read, &FilesystemPermissions::write};
};

template <class T>
concept RecordType = requires { Fields<T>::kMembers; };

// Calls use(member) with the member pointer of field i of record T and
// returns what it returns.
template <RecordType T, class Use>
bool with_member(std::size_t i, Use&& use) {
  constexpr const auto& members = Fields<T>::kMembers;
  constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(members)>>;
  static_assert(kCount == Fields<T>::kRecord.kCount, "one member for each field of the table");
  bool result = false;
  auto call = [&](auto member) {
    result = use(member);
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((i == I && call(std::get<I>(members))) || ...);
  }(std::make_index_sequence<kCount>{});
  return result;
}

namespace detail {

// A member's place in the sort: the first eight bytes of its name
// (big-endian, zero-padded), which settle most comparisons without touching
// the names, and its position in the text.
struct SortKey {
  std::uint64_t head;
  std::size_t index;
};

inline std::uint64_t name_head(const std::string& name) {
  if (name.size() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data(), 8);
    return __builtin_bswap64(word);  // the first byte most significant
  }
  std::uint64_t head = 0;
  for (std::size_t b = 0; b < 8; ++b) {
    head = (head << 8) | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0u);
  }
  return head;
}

// Sorts keys[0, n) by name, equal names in text order, then moves the
// members into that order in place and drops every member that an equal
// later one follows. `state` has room for n flags.
template <class V>
void apply_sorted_order(NameMap<V>& map, SortKey* keys, unsigned char* state, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) keys[i] = SortKey{name_head(map[i].first), i};
  std::sort(keys, keys + n, [&map](const SortKey& a, const SortKey& b) {
    if (a.head != b.head) return a.head < b.head;
    const int c = map[a.index].first.compare(map[b.index].first);
    return c != 0 ? c < 0 : a.index < b.index;
  });
  // The survivors, in order: the last of each run of equal names. Position
  // p of the result takes the member now at from[p] (keys[p].index).
  std::size_t kept = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const bool followed = k + 1 < n && keys[k + 1].head == keys[k].head &&
                          map[keys[k + 1].index].first == map[keys[k].index].first;
    if (!followed) keys[kept++].index = keys[k].index;
  }
  constexpr unsigned char kSource = 1;  // the member here moves to some position
  constexpr unsigned char kFilled = 2;  // this position holds its final member
  std::fill(state, state + n, 0);
  for (std::size_t p = 0; p < kept; ++p) state[keys[p].index] |= kSource;
  // Chains that start at a position whose member is dropped: fill along the
  // chain until it takes from the tail, which is cut off below.
  for (std::size_t head = 0; head < kept; ++head) {
    if (state[head] & kSource) continue;
    for (std::size_t p = head;;) {
      const std::size_t from = keys[p].index;
      map[p] = std::move(map[from]);
      state[p] |= kFilled;
      if (from >= kept) break;
      p = from;
    }
  }
  // What remains are cycles: rotate each through one held member.
  for (std::size_t start = 0; start < kept; ++start) {
    if ((state[start] & kFilled) || keys[start].index == start) continue;
    std::pair<std::string, V> held = std::move(map[start]);
    for (std::size_t p = start;;) {
      const std::size_t from = keys[p].index;
      state[p] |= kFilled;
      if (from == start) {
        map[p] = std::move(held);
        break;
      }
      map[p] = std::move(map[from]);
      p = from;
    }
  }
  map.erase(map.begin() + static_cast<std::ptrdiff_t>(kept), map.end());
}

}  // namespace detail

// Sorts `map` by name and drops every member whose name occurs again later
// in the vector, so that the later member wins. Linear when the members are
// already in order with unique names, as in a file this module wrote; no
// allocation for small maps.
template <class V>
void sort_later_wins(NameMap<V>& map) {
  const std::size_t n = map.size();
  bool in_order = true;
  for (std::size_t i = 1; i < n && in_order; ++i) in_order = map[i - 1].first < map[i].first;
  if (in_order) return;
  constexpr std::size_t kSmall = 32;
  if (n <= kSmall) {
    detail::SortKey keys[kSmall];
    unsigned char state[kSmall];
    detail::apply_sorted_order(map, keys, state, n);
  } else {
    std::vector<detail::SortKey> keys(n);
    std::vector<unsigned char> state(n);
    detail::apply_sorted_order(map, keys.data(), state.data(), n);
  }
}

}  // namespace rz::lockfile::model

#endif  // RZ_TESTS_LOCKFILE_MODEL_RECORDS_H_
