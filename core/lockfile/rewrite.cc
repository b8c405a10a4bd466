#include "core/lockfile/rewrite.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/lockfile/json_text.h"
#include "core/lockfile/plain_decimal.h"
#include "core/lockfile/scan.h"
#include "core/lockfile/schema.h"
#include "core/lockfile/schema_cursor.h"
#include "core/lockfile/skim.h"
#include "core/memory/output_buffer.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace rz::lockfile {
namespace {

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

// Fills `keys` with the members' keys in name order; members of equal names
// stay in their order of the text. `spare` and `counts` are working memory.
void sort_by_name(const std::vector<Member>& members, std::vector<SortKey>& keys, std::vector<SortKey>& spare,
                  std::vector<std::uint32_t>& counts) {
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
    radix_sort(keys, spare, counts);
  }
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && keys[j].key == keys[i].key) ++j;
    if (j - i > 1) std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(j), by_name);
    i = j;
  }
}

// How many members ahead the copy into name order asks for the bytes it
// will read: far enough to hide a cache miss behind the copying of the
// members before it.
constexpr std::size_t kPrefetchAhead = 8;

// A short fixed text (what precedes a field's value) padded so that it is
// written with one fixed-size move.
struct Piece {
  char text[memory::OutputBuffer::kPadded] = {};
  std::size_t size = 0;
};

constexpr Piece make_piece(std::string_view a, std::string_view b, std::string_view c) {
  Piece piece;
  for (char ch : a) piece.text[piece.size++] = ch;
  for (char ch : b) piece.text[piece.size++] = ch;
  for (char ch : c) piece.text[piece.size++] = ch;
  return piece;
}

// The prefixes of a field: as the first field and as a later one in the
// compact layout, and after the line break in the indented layout.
struct FieldText {
  Piece first;     // "name":
  Piece later;     // ,"name":
  Piece indented;  // "name":<space>
};

// The prefixes of the fields of record R, in declaration order.
template <const auto& R>
constexpr auto kFieldTexts = [] {
  std::array<FieldText, R.kCount> texts{};
  for (std::size_t i = 0; i < R.kCount; ++i) {
    const std::string_view name = R.fields[i].name;
    texts[i] = FieldText{make_piece("\"", name, "\":"), make_piece(",\"", name, "\":"),
                         make_piece("\"", name, "\": ")};
  }
  return texts;
}();

// A field's name in its quotes and the colon after it, as two words of the
// text and the masks of the bytes that they cover: whether the text at the
// offset holds that name and colon is told by two comparisons of words.
// Names too long for that (16 bytes with the quotes and the colon) have
// size 0 and are never matched this way.
struct QuotedName {
  std::uint64_t words[2] = {};
  std::uint64_t masks[2] = {};
  std::size_t size = 0;
};

constexpr QuotedName make_quoted_name(std::string_view name) {
  QuotedName q;
  if (name.size() + 3 > 16) return q;
  q.size = name.size() + 3;
  for (std::size_t k = 0; k < q.size; ++k) {
    const char c = k == q.size - 1 ? ':' : (k == 0 || k == q.size - 2 ? '"' : name[k - 1]);
    const unsigned shift = std::endian::native == std::endian::little ? 8 * (k % 8) : 8 * (7 - k % 8);
    q.words[k / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
    q.masks[k / 8] |= std::uint64_t{0xFF} << shift;
  }
  return q;
}

// The quoted names of the fields of record R, in declaration order.
template <const auto& R>
constexpr auto kQuotedNames = [] {
  std::array<QuotedName, R.kCount> names{};
  for (std::size_t i = 0; i < R.kCount; ++i) names[i] = make_quoted_name(R.fields[i].name);
  return names;
}();

inline std::uint64_t load_word(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr Piece kTrueText = make_piece("true", "", "");
constexpr Piece kFalseText = make_piece("false", "", "");
constexpr Piece kNullText = make_piece("null", "", "");

// Writes a plain decimal read by scan_plain_decimal by the number rule and
// returns the length (at most kNumberChars).
std::size_t write_plain_decimal(PlainDecimal kind, const ShortDecimal& d, double value, char* out) {
  if (kind == PlainDecimal::kValue) {
    char buf[kNumberChars];
    const std::size_t n = format_number_general(value, buf);
    std::memcpy(out, buf, n);
    return n;
  }
  char* o = out;
  if (d.negative) *o++ = '-';
  if (d.zero) {
    std::memcpy(o, "0.0", 3);
    return static_cast<std::size_t>(o + 3 - out);
  }
  return static_cast<std::size_t>(o - out) + format_digits(d.digits, d.n, d.exponent, o);
}

// Calls fn(std::integral_constant<std::size_t, I>{}) for the I below N that
// equals i and returns what it returns (false when i is N or more): fn sees
// the index as a constant.
template <std::size_t N, class Fn>
RZ_ALWAYS_INLINE bool with_constant(std::size_t i, Fn&& fn) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) RZ_INLINE_LAMBDA {
    bool result = false;
    (void)((i == I && (result = fn(std::integral_constant<std::size_t, I>{}), true)) || ...);
    return result;
  }(std::make_index_sequence<N>{});
}

// Spaces for the indentation of the deepest line a lockfile has (the
// elements of a permission list sit at depth 6), padded for put_padded.
constexpr char kSpaces[memory::OutputBuffer::kPadded + 1] = "                                ";

// Where a field given by the text was written: from its separator to the
// end of its value.
struct Written {
  std::size_t begin;
  std::size_t end;
};

template <Layout kLayout>
class Rewriter : public SchemaCursor {
 public:
  Rewriter(std::string_view text, std::size_t size_hint, Utf8 utf8)
      : SchemaCursor(text), out_(size_hint), check_utf8_(utf8 == Utf8::kChecked) {
    if (check_utf8_) r_.check_utf8();
  }

  bool read_document() { return lockfile_record() && end_of_text(); }

  // The text written (after read_document() has succeeded).
  memory::OutputBuffer& output() { return out_; }

 private:
  // --- output ----------------------------------------------------------------

  static constexpr bool kIndented = kLayout == Layout::kIndented;

  // A line feed and the indentation of the current depth (indented layout).
  void newline() {
    if constexpr (kIndented) {
      const std::size_t indent = 2 * depth_;
      out_.put('\n');
      if (indent <= memory::OutputBuffer::kPadded) {
        out_.put_padded(kSpaces, indent);
      } else {
        out_.reserve_more(indent);
        std::memset(out_.cursor(), ' ', indent);
        out_.advance(indent);
      }
    }
  }

  void open(char bracket) {
    out_.put(bracket);
    ++depth_;
  }

  void close(char bracket, bool empty) {
    --depth_;
    if (!empty) newline();
    out_.put(bracket);
  }

  // What comes before member or element `index` of the innermost container.
  void separator(std::size_t index) {
    if (index != 0) out_.put(',');
    newline();
  }

  // What precedes the value of field `index` of a record: the separator
  // and the name.
  RZ_ALWAYS_INLINE void field_prefix(std::size_t index, const FieldText& text) {
    if constexpr (kIndented) {
      separator(index);
      out_.put_padded(text.indented.text, text.indented.size);
    } else {
      const Piece& piece = index == 0 ? text.first : text.later;
      out_.put_padded(piece.text, piece.size);
    }
  }

  // A string by the string rule. A string read straight from the text has
  // no byte that the rule escapes, so its bytes go out as they are.
  void put_string(std::string_view s) {
    const char* text_end = r_.rest() + r_.rest_size();
    if (s.size() + 2 <= memory::OutputBuffer::kPadded && r_.borrows(s) &&
        static_cast<std::size_t>(text_end - s.data()) >= memory::OutputBuffer::kPadded) {
      // A short string with room behind it in the text: one move.
      out_.put('"');
      out_.put_padded(s.data(), s.size());
      out_.put('"');
    } else if (r_.borrows(s)) {
      out_.reserve_more(s.size() + 2);
      out_.put_unchecked('"');
      out_.put_unchecked(s);
      out_.put_unchecked('"');
    } else {
      append_quoted(out_, s);
    }
  }

  // --- values ----------------------------------------------------------------

  // A string value. A string without escapes is copied while it is
  // scanned (core/lockfile/scan.h; the room for the rest of the text is
  // made first, and bytes past the closing quote are written over later).
  // Any other string is read again by the reader, which decodes it or
  // reports it.
  bool string_value() {
    if (!string_start()) return false;
    const char* p = r_.rest();
    const std::size_t left = r_.rest_size();
    out_.reserve_more(left + 18);
    char* o = out_.cursor();
    unsigned high = 0;
    const std::size_t run = copy_plain_run(p, left, o + 1, &high);
    if (run != kNoSpecial && p[run] == '"' && (high == 0 || !check_utf8_)) {
      o[0] = '"';
      o[run + 1] = '"';
      out_.advance(run + 2);
      r_.consume(run + 1);
      return true;
    }
    std::string_view s;
    if (!r_.read_string(&s)) return false;
    put_string(s);
    return true;
  }

  bool u32_value() {
    std::uint32_t v;
    if (!read_u32(&v)) return false;
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
    return true;
  }

  // A number by the number rule. A plain decimal of few digits is written
  // from its digits, one of more digits from its value by the shortest
  // digits; other numbers take the reader's general road.
  bool f64_value() {
    r_.skip_whitespace();
    if (plain_decimal()) return true;
    double v;
    if (!read_f64(&v)) return false;
    put_number(v);
    return true;
  }

  // A plain decimal at the offset (core/lockfile/plain_decimal.h), read
  // and written; false, with nothing read, for any other text.
  bool plain_decimal() {
    ShortDecimal d;
    double v;
    std::size_t length;
    const PlainDecimal kind = scan_plain_decimal(r_.rest(), r_.rest_size(), &d, &v, &length);
    if (kind == PlainDecimal::kNone) return false;
    r_.consume(length);
    out_.reserve_more(kNumberChars);
    out_.advance(write_plain_decimal(kind, d, v, out_.cursor()));
    return true;
  }

  void put_number(double v) {
    char buf[kNumberChars];
    static_assert(kNumberChars >= memory::OutputBuffer::kPadded);
    out_.put_padded(buf, format_number(v, buf));
  }

  bool bool_value() {
    bool b = false;
    if (!read_bool(&b)) return false;
    const Piece& piece = b ? kTrueText : kFalseText;
    out_.put_padded(piece.text, piece.size);
    return true;
  }

  // null for an absent value, else the value as `Value` writes it.
  template <bool (Rewriter::*Value)()>
  bool null_or() {
    bool is_null;
    if (!null_or_value(&is_null)) return false;
    if (is_null) {
      out_.put("null");
      return true;
    }
    return (this->*Value)();
  }

  bool text_list() {
    if (!container_start('[')) return false;
    open('[');
    bool first = true;
    std::size_t count = 0;
    for (;;) {
      const int has = next_element(&first);
      if (has < 0) return false;
      if (has == 0) break;
      separator(count++);
      if (!string_value()) return false;
    }
    if (!end_array()) return false;
    close(']', count == 0);
    return true;
  }

  // The value of a member that is not a field: skimmed when it is well
  // formed (core/lockfile/skim.h), else read by the reader, which places
  // its problem.
  bool skip_unknown() {
    r_.skip_whitespace();
    const std::size_t n = skim_value(r_.rest(), r_.rest_size(), check_utf8_);
    if (n == 0) return r_.skip_value();
    r_.consume(n);
    return true;
  }

  // --- maps ------------------------------------------------------------------

  // A name that outlives the next string read: the text's own bytes, or a
  // decoded copy for a name that held escapes.
  std::string_view keep_name(std::string_view key) {
    if (r_.borrows(key)) return key;
    return decoded_names_.emplace_back(key);
  }

  // The key of a name kept by keep_name().
  NameKey key_of(std::string_view name) const {
    const char* text_end = r_.rest() + r_.rest_size();
    const std::size_t readable = r_.borrows(name) ? static_cast<std::size_t>(text_end - name.data()) : name.size();
    return name_key(name.data(), name.size(), readable);
  }

  // A map from names to values that `Value` reads and writes. Members are
  // written as met; if their names are not strictly ascending they are put
  // in order afterwards, the last of equal names kept.
  template <bool (Rewriter::*Value)()>
  bool map(std::vector<Member>& members) {
    if (!container_start('{')) return false;
    open('{');
    members.clear();
    const std::size_t start = out_.size();
    const std::size_t text_start = r_.offset();
    bool ordered = true;
    std::size_t gap = 0;
    auto add = [&](const Member& member) {
      members.push_back(member);
      if (ordered && members.size() > 1 && compare_names(members[members.size() - 2], member) >= 0) {
        ordered = false;
        if constexpr (Value == &Rewriter::entry_record) gap = open_gap(members, start, text_start);
      }
    };
    if constexpr (Value == &Rewriter::entry_record) {
      // Skills: the fast road reads the members that it can.
      if (!fast_skills(members, add)) return false;
    }
    const bool ok = visit_members(
        [&](std::string_view key) {
          separator(members.size());
          const std::size_t begin = out_.size();
          put_string(key);
          out_.put(kIndented ? std::string_view(": ") : std::string_view(":"));
          const std::string_view name = keep_name(key);
          const NameKey name_key = key_of(name);
          if (!colon() || !(this->*Value)()) return false;
          add(Member{name.data(), name.size(), name_key, begin, out_.size()});
          return true;
        },
        members.empty());
    if (!ok || !end_object()) return false;
    if (!ordered) put_in_order(members, start, gap);
    close('}', members.empty());
    return true;
  }

  // Skills that come out of order are put in order at the end: as soon as
  // one does, the members written so far are moved forward, leaving room
  // before them for all the members in name order (as much as the rest of
  // the text is likely to take, by what the map's text has taken so far),
  // so that they can be copied there in order without being moved twice.
  // Returns the size of that room.
  std::size_t open_gap(std::vector<Member>& members, std::size_t start, std::size_t text_start) {
    const std::size_t written = out_.size() - start;
    const std::size_t read = r_.offset() - text_start;
    const std::size_t rest = r_.rest_size();
    // written / read (at most a few output bytes per byte read) times what
    // is left, without overflowing.
    const std::size_t more = read == 0 ? rest : (rest / read) * written + (rest % read) * written / read;
    const std::size_t gap = written + more + more / 8 + 4096;
    out_.reserve_more(gap + written + 64);
    char* base = out_.cursor() - out_.size();
    std::memmove(base + start + gap, base + start, written);
    out_.advance(gap);
    for (Member& m : members) {
      m.begin += gap;
      m.end += gap;
    }
    return gap;
  }

  // Rewrites the members written since `start` in name order, dropping
  // every member that a later one of the same name replaces. The first
  // `gap` bytes after `start` hold no member (open_gap).
  void put_in_order(std::vector<Member>& members, std::size_t start, std::size_t gap = 0) {
    if (members.size() <= 16) {
      put_few_in_order(members, start);
      return;
    }
    // Many members (skills): their order is found from sort keys, and they
    // are copied in that order after what was written, then moved back over
    // it. (The copy stays in the one block, which the allocator hands back
    // to the next call; a second block of this size makes it give memory
    // back and fault it in afresh on every call.)
    sort_by_name(members, order_, order_spare_, radix_counts_);
    const std::size_t written_end = out_.size();
    // The members, their separators included, take no more room in order
    // than they took as written. They go into the gap before them when it
    // holds them, else after them, and are then moved back.
    const bool in_gap = written_end - start - gap <= gap;
    if (in_gap) {
      out_.truncate(start);
    } else {
      out_.reserve_more(written_end - start + 64);
    }
    const char* text = out_.cursor() - out_.size();  // what was written, in text order
    std::size_t written = 0;
    for (std::size_t k = 0; k < order_.size(); ++k) {
      const Member& m = members[order_[k].index];
      // A later member of the same name replaces this one.
      if (k + 1 < order_.size() && order_[k].key == order_[k + 1].key &&
          compare_names(m, members[order_[k + 1].index]) == 0) {
        continue;
      }
      if (k + kPrefetchAhead < order_.size()) {
        const Member& ahead = members[order_[k + kPrefetchAhead].index];
        for (std::size_t at = ahead.begin; at < ahead.end; at += 64) __builtin_prefetch(text + at);
      }
      separator(written++);
      out_.put_unchecked(std::string_view(text + m.begin, m.end - m.begin));
    }
    if (in_gap) return;
    const std::size_t sorted = out_.size() - written_end;
    char* base = out_.cursor() - out_.size();
    std::memmove(base + start, base + written_end, sorted);
    out_.truncate(start + sorted);
  }

  // The same for a few members (dependencies): sorted in place, and copied
  // back through the scratch text.
  void put_few_in_order(std::vector<Member>& members, std::size_t start) {
    auto before = [](const Member& a, const Member& b) { return compare_names(a, b) < 0; };
    for (std::size_t k = 1; k < members.size(); ++k) {
      const Member m = members[k];
      std::size_t j = k;
      for (; j > 0 && before(m, members[j - 1]); --j) members[j] = members[j - 1];
      members[j] = m;
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (k + 1 < members.size() && compare_names(members[k], members[k + 1]) == 0) continue;
      members[kept++] = members[k];
    }
    members.resize(kept);
    scratch_.assign(out_.view().substr(start));
    out_.truncate(start);
    for (std::size_t k = 0; k < kept; ++k) {
      separator(k);
      out_.put(std::string_view(scratch_).substr(members[k].begin - start, members[k].end - members[k].begin));
    }
  }

  // --- records ---------------------------------------------------------------

  // Record R, read by the schema steps (SchemaCursor::read_fields) and
  // written in declaration order; value(i) reads and writes the value of
  // field i. Each field is written as met, from its separator to the end of
  // its value. At the end, the fields left out are written with their
  // `absent` value, and if the text did not give the fields in declaration
  // order (or left out one before one it gave) the written fields are put
  // in order.
  template <const auto& R, class Value>
  bool record(Value&& value) {
    constexpr std::size_t kCount = R.kCount;
    constexpr const auto& texts = kFieldTexts<R>;
    FieldCursor<R> fields;
    Written written[kCount];
    auto write_absent = [&](std::size_t i) {
      field_prefix(i, texts[i]);
      out_.put(R.fields[i].absent);
    };
    // What is written is used only when the whole text reads, so the bracket
    // may go out before the record is known to be one.
    open('{');
    const std::size_t start = out_.size();
    const bool ok = read_fields(
        fields,
        [&](std::size_t i) {
          written[i].begin = out_.size();
          field_prefix(i, texts[i]);
          const bool read = value(i);
          written[i].end = out_.size();
          return read;
        },
        [this] { return skip_unknown(); });
    if (!ok) return false;
    if (fields.in_order()) {
      for (std::size_t i = fields.next(); i < kCount; ++i) write_absent(i);
    } else {
      scratch_.assign(out_.view().substr(start));
      out_.truncate(start);
      for (std::size_t i = 0; i < kCount; ++i) {
        if (fields.given(i)) {
          out_.put(std::string_view(scratch_).substr(written[i].begin - start, written[i].end - written[i].begin));
        } else {
          write_absent(i);
        }
      }
    }
    close('}', false);
    return true;
  }

  // The value rule of each field, by its row in the record table.

  bool lockfile_record() {
    using schema::kLockfile;
    return record<kLockfile>([this](std::size_t i) {
      switch (i) {
        case kLockfile.index("lockfileVersion"): return u32_value();
        default: return map<&Rewriter::entry_record>(skills_);  // skills
      }
    });
  }

  bool entry_record() {
    using schema::kLockEntry;
    return record<kLockEntry>([this](std::size_t i) {
      switch (i) {
        case kLockEntry.index("resolved"):
        case kLockEntry.index("integrity"): return string_value();
        case kLockEntry.index("permissions"): return permissions_record();
        case kLockEntry.index("audit_score"): return null_or<&Rewriter::f64_value>();
        default: return map<&Rewriter::string_value>(dependencies_);  // dependencies
      }
    });
  }

  bool permissions_record() {
    using schema::kPermissions;
    return record<kPermissions>([this](std::size_t i) {
      switch (i) {
        case kPermissions.index("network"): return null_or<&Rewriter::network_record>();
        case kPermissions.index("filesystem"): return null_or<&Rewriter::filesystem_record>();
        default: return null_or<&Rewriter::bool_value>();  // subprocess
      }
    });
  }

  bool network_record() {
    // outbound
    return record<schema::kNetworkPermissions>([this](std::size_t) { return null_or<&Rewriter::text_list>(); });
  }

  bool filesystem_record() {
    // read and write
    return record<schema::kFilesystemPermissions>([this](std::size_t) { return null_or<&Rewriter::text_list>(); });
  }

  // --- the fast road of an entry ---------------------------------------------
  //
  // Nearly every entry is an object whose fields come in declaration order
  // (optional ones perhaps left out, members that are not fields perhaps
  // among them), with strings free of escapes and plain decimals. The fast
  // road reads and writes such an entry in fixed steps that record no
  // problem, keeping its places in the text and in the output in locals (a
  // byte written through the output could change any member, as far as the
  // compiler can tell, so each step would load those again). At anything
  // else it gives up: nothing of the entry counts as read or written, and
  // the schema steps read it (and find its problem, if it has one). Both
  // roads write the same text.

  // The fast road's places: the next byte of the text and its end, the next
  // byte of the output and the end of the room made for the entry, and the
  // depth of the output.
  struct Fast {
    const char* s;
    const char* end;
    char* o;
    char* room;
    std::size_t depth;
    bool check_utf8;  // the strings' bytes must be found to be UTF-8
  };

  // Whether the run of a string may be read as it stands: it holds no byte
  // of 0x80 or above (`high` is 0), the text need not be checked, or the run
  // is UTF-8.
  RZ_ALWAYS_INLINE static bool fast_utf8(const Fast& f, const char* run, std::size_t size, unsigned high) {
    return high == 0 || !f.check_utf8 || text::is_valid_utf8(std::string_view(run, size));
  }

  // The room made for an entry's output; an entry that needs more takes the
  // schema steps.
  static constexpr std::size_t kFastRoom = 16384;

  // The members of the skills map from the first, each name and entry by
  // the fast road as far as it can read them, until the closing brace or a
  // member whose name, or what surrounds it, it cannot read (nothing of
  // that member is then read, and the schema steps go on from there); an
  // entry that it gives up on is read by the schema steps, and a problem
  // there ends the map (false). add(member) takes each member read.
  template <class Add>
  bool fast_skills(std::vector<Member>& members, Add&& add) {
    for (;;) {
      out_.reserve_more(kFastRoom);
      Fast f{r_.rest(), r_.rest() + r_.rest_size(), out_.cursor(), out_.cursor() + kFastRoom, depth_, check_utf8_};
      int c = fast_next(f);
      if (!members.empty()) {
        if (c != ',') return true;
        ++f.s;
        c = fast_next(f);
      }
      std::string_view key;
      if (c != '"' || !fast_name(f, &key) || !fast_separator(f, members.size())) return true;
      const std::size_t begin = out_.size() + static_cast<std::size_t>(f.o - out_.cursor());
      if (!fast_member_name(f, key) || fast_next(f) != ':') return true;
      ++f.s;
      const NameKey name_key = name_key_in_text(key, f.end);
      // The name is read; now the entry.
      r_.consume(static_cast<std::size_t>(f.s - r_.rest()));
      const std::size_t entry_begin = out_.size() + static_cast<std::size_t>(f.o - out_.cursor());
      if (fast_entry(f)) {
        r_.consume(static_cast<std::size_t>(f.s - r_.rest()));
        out_.advance(static_cast<std::size_t>(f.o - out_.cursor()));
      } else {
        out_.truncate(entry_begin);  // a reordering of dependencies may have moved the cursor
        if (!entry_record()) return false;
      }
      add(Member{key.data(), key.size(), name_key, begin, out_.size()});
    }
  }

  // A member's name free of escapes (read from the text) and its colon,
  // written: it holds no byte that the string rule escapes.
  RZ_ALWAYS_INLINE static bool fast_member_name(Fast& f, std::string_view key) {
    if (f.room - f.o < static_cast<std::ptrdiff_t>(key.size() + 4 + memory::OutputBuffer::kPadded)) return false;
    *f.o++ = '"';
    if (key.size() <= memory::OutputBuffer::kPadded &&
        f.end - key.data() >= static_cast<std::ptrdiff_t>(memory::OutputBuffer::kPadded)) {
      std::memcpy(f.o, key.data(), memory::OutputBuffer::kPadded);  // one move; the bytes past the name are written over
    } else {
      std::memcpy(f.o, key.data(), key.size());
    }
    f.o += key.size();
    *f.o++ = '"';
    *f.o++ = ':';
    if constexpr (kIndented) *f.o++ = ' ';
    return true;
  }

  // The key of a name read from the text, which ends at `end`.
  RZ_ALWAYS_INLINE static NameKey name_key_in_text(std::string_view name, const char* end) {
    return name_key(name.data(), name.size(), static_cast<std::size_t>(end - name.data()));
  }

  // The value callbacks of fast_record are given the value's first byte,
  // at the offset, and read the value from there.

  RZ_ALWAYS_INLINE bool fast_entry(Fast& f) {
    using schema::kLockEntry;
    return fast_next(f) == '{' && fast_record_at<kLockEntry>(f, [this](Fast& f, std::size_t i, int c) RZ_INLINE_LAMBDA {
      switch (i) {
        case kLockEntry.index("resolved"):
        case kLockEntry.index("integrity"): return c == '"' && fast_string_at(f);
        case kLockEntry.index("permissions"): return c == '{' && fast_permissions_at(f);
        case kLockEntry.index("audit_score"): return c == 'n' ? fast_word_at(f, kNullText) : fast_number_at(f);
        default: return c == '{' && fast_dependencies_at(f);  // dependencies
      }
    });
  }

  RZ_ALWAYS_INLINE static bool fast_permissions_at(Fast& f) {
    using schema::kPermissions;
    return fast_record_at<kPermissions>(f, [](Fast& f, std::size_t i, int c) RZ_INLINE_LAMBDA {
      if (c == 'n') return fast_word_at(f, kNullText);
      switch (i) {
        case kPermissions.index("network"):
          return c == '{' && fast_record_at<schema::kNetworkPermissions>(f, &fast_list_field);
        case kPermissions.index("filesystem"):
          return c == '{' && fast_record_at<schema::kFilesystemPermissions>(f, &fast_list_field);
        default: return fast_word_at(f, c == 't' ? kTrueText : kFalseText);  // subprocess
      }
    });
  }

  // outbound, read and write
  RZ_ALWAYS_INLINE static bool fast_list_field(Fast& f, std::size_t, int c) {
    return c == 'n' ? fast_word_at(f, kNullText) : c == '[' && fast_list_at(f);
  }

  // The next byte that is not a blank, or -1 at the end of the text.
  RZ_ALWAYS_INLINE static int fast_next(Fast& f) {
    // The common cases first: no blank, or one space.
    if (f.end - f.s >= 2) {
      if (static_cast<unsigned char>(f.s[0]) > ' ') return static_cast<unsigned char>(f.s[0]);
      if (f.s[0] == ' ' && static_cast<unsigned char>(f.s[1]) > ' ') return static_cast<unsigned char>(*++f.s);
    }
    while (f.s != f.end) {
      const unsigned char c = static_cast<unsigned char>(*f.s);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++f.s;
    }
    return -1;
  }

  // Writes the first `n` bytes of `padded`, which has kPadded readable bytes.
  RZ_ALWAYS_INLINE static bool fast_put(Fast& f, const char* padded, std::size_t n) {
    if (f.room - f.o < static_cast<std::ptrdiff_t>(memory::OutputBuffer::kPadded)) return false;
    std::memcpy(f.o, padded, memory::OutputBuffer::kPadded);
    f.o += n;
    return true;
  }

  RZ_ALWAYS_INLINE static bool fast_put(Fast& f, char c) {
    if (f.o == f.room) return false;
    *f.o++ = c;
    return true;
  }

  // A line feed and the indentation of the current depth (indented layout).
  RZ_ALWAYS_INLINE static bool fast_newline(Fast& f) {
    if constexpr (kIndented) {
      return 2 * f.depth <= memory::OutputBuffer::kPadded && fast_put(f, '\n') && fast_put(f, kSpaces, 2 * f.depth);
    }
    return true;
  }

  RZ_ALWAYS_INLINE static bool fast_separator(Fast& f, std::size_t index) {
    return (index == 0 || fast_put(f, ',')) && fast_newline(f);
  }

  RZ_ALWAYS_INLINE static bool fast_open(Fast& f, char bracket) {
    ++f.depth;
    return fast_put(f, bracket);
  }

  RZ_ALWAYS_INLINE static bool fast_close(Fast& f, char bracket, bool empty) {
    --f.depth;
    return (empty || fast_newline(f)) && fast_put(f, bracket);
  }

  RZ_ALWAYS_INLINE static bool fast_field_prefix(Fast& f, std::size_t index, const FieldText& text) {
    if constexpr (kIndented) {
      return fast_separator(f, index) && fast_put(f, text.indented.text, text.indented.size);
    } else {
      const Piece& piece = index == 0 ? text.first : text.later;
      return fast_put(f, piece.text, piece.size);
    }
  }

  // Record R in object form, its fields in declaration order, from its
  // opening brace; value(f, i, c) reads and writes the value of field i,
  // whose first byte is c.
  template <const auto& R, class Value>
  RZ_ALWAYS_INLINE static bool fast_record_at(Fast& f, Value&& value) {
    constexpr const auto& texts = kFieldTexts<R>;
    constexpr const auto& names = kQuotedNames<R>;
    static_assert(std::ranges::all_of(names, [](const QuotedName& q) { return q.size != 0; }));
    ++f.s;  // the opening brace
    if (!fast_open(f, '{')) return false;
    std::size_t next = 0;  // the fields before it are written
    if (!fast_fields_in_order<R, 0>(f, value, next)) return false;
    for (bool first = next == 0;; first = false) {
      int c = fast_next(f);
      if (c == '}') break;
      if (!first) {
        if (c != ',') return false;
        ++f.s;
        c = fast_next(f);
      }
      if (c != '"') return false;
      std::size_t i = next;
      if (!with_constant<R.kCount>(next, [&f](auto k) RZ_INLINE_LAMBDA { return fast_at_name(f, names[k]); })) {
        std::string_view key;
        if (!fast_name(f, &key)) return false;
        i = find_field_from<R>(key, next);
        if (i == kBeforeNext || fast_next(f) != ':') return false;
        ++f.s;
      }
      if (i == kNoField) {
        if (!fast_skip(f)) return false;
        continue;
      }
      for (; next < i; ++next) {
        if (!fast_absent<R>(f, next)) return false;
      }
      if (!with_constant<R.kCount>(i, [&f, &value](auto k) RZ_INLINE_LAMBDA {
            return fast_field_prefix(f, k, texts[k]) && value(f, k, fast_next(f));
          })) {
        return false;
      }
      next = i + 1;
    }
    ++f.s;
    for (; next < R.kCount; ++next) {
      if (!fast_absent<R>(f, next)) return false;
    }
    return fast_close(f, '}', false);
  }

  // Fields I, I + 1, ... of record R, each read as long as it is the next
  // member of the text, by steps in which its index is a constant (the
  // common case: a text that keeps declaration order). `next` ends at the
  // first field that is not next, of which nothing is read; fast_record_at
  // goes on from there. False when a field's value cannot be read.
  template <const auto& R, std::size_t I, class Value>
  RZ_ALWAYS_INLINE static bool fast_fields_in_order(Fast& f, Value& value, std::size_t& next) {
    if constexpr (I == R.kCount) {
      return true;
    } else {
      const char* const mark = f.s;
      int c = fast_next(f);
      if constexpr (I != 0) {
        if (c != ',') {
          f.s = mark;
          return true;
        }
        ++f.s;
        c = fast_next(f);
      }
      if (c != '"' || !fast_at_name(f, kQuotedNames<R>[I])) {
        f.s = mark;
        return true;
      }
      if (!fast_field_prefix(f, I, kFieldTexts<R>[I]) || !value(f, I, fast_next(f))) return false;
      next = I + 1;
      return fast_fields_in_order<R, I + 1>(f, value, next);
    }
  }

  // What find_field_from gives for a field that comes before `next`: one
  // given twice, or out of declaration order.
  static constexpr std::size_t kBeforeNext = kNoField - 1;

  // The index of the field named `key` if it is `next` or a later one;
  // kBeforeNext for an earlier one; kNoField for a name that is no field.
  template <const auto& R>
  static std::size_t find_field_from(std::string_view key, std::size_t next) {
    for (std::size_t i = next; i < R.kCount; ++i) {
      if (key == R.fields[i].name) return i;
    }
    for (std::size_t i = 0; i < next; ++i) {
      if (key == R.fields[i].name) return kBeforeNext;
    }
    return kNoField;
  }

  // Field i of R left out: its absent value, if it may be left out.
  template <const auto& R>
  RZ_ALWAYS_INLINE static bool fast_absent(Fast& f, std::size_t i) {
    return with_constant<R.kCount>(i, [&f](auto k) RZ_INLINE_LAMBDA {
      if constexpr (R.fields[k].presence == schema::Presence::kRequired) {
        return false;
      } else {
        constexpr std::string_view absent = R.fields[k].absent;
        if (!fast_field_prefix(f, k, kFieldTexts<R>[k]) || f.room - f.o < static_cast<std::ptrdiff_t>(absent.size())) {
          return false;
        }
        std::memcpy(f.o, absent.data(), absent.size());
        f.o += absent.size();
        return true;
      }
    });
  }

  // Whether the text at the offset is the quoted name and colon `q`; they
  // are read if so. (The names of the records that the fast road reads all
  // fit.)
  RZ_ALWAYS_INLINE static bool fast_at_name(Fast& f, const QuotedName& q) {
    if (f.end - f.s < 16) return false;
    if ((((load_word(f.s) ^ q.words[0]) & q.masks[0]) | ((load_word(f.s + 8) ^ q.words[1]) & q.masks[1])) != 0) {
      return false;
    }
    f.s += q.size;
    return true;
  }

  // A name free of escapes at the offset (its opening quote), read.
  RZ_ALWAYS_INLINE static bool fast_name(Fast& f, std::string_view* name) {
    const char* p = f.s + 1;
    const std::size_t left = static_cast<std::size_t>(f.end - p);
    unsigned high = 0;
    const std::size_t run = find_string_special(p, left, &high);
    if (run == left || p[run] != '"' || !fast_utf8(f, p, run, high)) return false;
    *name = std::string_view(p, run);
    f.s = p + run + 1;
    return true;
  }

  // A word of the text (true, false, null) at the offset, read and written.
  RZ_ALWAYS_INLINE static bool fast_word_at(Fast& f, const Piece& word) {
    // Four bytes at once, and a fifth for false.
    std::uint32_t have;
    std::uint32_t want;
    if (f.end - f.s < 5) return false;
    std::memcpy(&have, f.s, 4);
    std::memcpy(&want, word.text, 4);
    if (have != want || (word.size == 5 && f.s[4] != word.text[4])) return false;
    f.s += word.size;
    return fast_put(f, word.text, word.size);
  }

  // A string value free of escapes at the offset (its opening quote),
  // copied while it is scanned.
  RZ_ALWAYS_INLINE static bool fast_string_at(Fast& f) {
    if (f.room - f.o < 2) return false;
    const char* p = f.s + 1;
    const std::size_t left = std::min(static_cast<std::size_t>(f.end - p), static_cast<std::size_t>(f.room - f.o) - 2);
    unsigned high = 0;
    const std::size_t run = copy_plain_run(p, left, f.o + 1, &high);
    if (run == kNoSpecial || p[run] != '"' || !fast_utf8(f, p, run, high)) return false;
    f.o[0] = '"';
    f.o[run + 1] = '"';
    f.o += run + 2;
    f.s = p + run + 1;
    return true;
  }

  // A list of strings at the offset (its opening bracket).
  RZ_ALWAYS_INLINE static bool fast_list_at(Fast& f) {
    ++f.s;
    if (!fast_open(f, '[')) return false;
    std::size_t count = 0;
    for (;;) {
      const int c = fast_next(f);
      if (c == ']') break;
      if (count != 0) {
        if (c != ',') return false;
        ++f.s;
      }
      if (!fast_separator(f, count++) || fast_next(f) != '"' || !fast_string_at(f)) return false;
    }
    ++f.s;
    return fast_close(f, ']', count == 0);
  }

  // A plain decimal (core/lockfile/plain_decimal.h) at the offset, read and
  // written.
  RZ_ALWAYS_INLINE static bool fast_number_at(Fast& f) {
    if (f.room - f.o < static_cast<std::ptrdiff_t>(kNumberChars)) return false;
    ShortDecimal d;
    double v;
    std::size_t length;
    const PlainDecimal kind = scan_plain_decimal(f.s, static_cast<std::size_t>(f.end - f.s), &d, &v, &length);
    if (kind == PlainDecimal::kNone) return false;
    f.s += length;
    f.o += write_plain_decimal(kind, d, v, f.o);
    return true;
  }

  // A member that is not a field, skimmed.
  RZ_ALWAYS_INLINE static bool fast_skip(Fast& f) {
    fast_next(f);
    const std::size_t n = skim_value(f.s, static_cast<std::size_t>(f.end - f.s), f.check_utf8);
    f.s += n;
    return n != 0;
  }

  // Dependencies at the offset (their opening brace): names and values free
  // of escapes, put in order as the schema steps do (map()).
  RZ_ALWAYS_INLINE bool fast_dependencies_at(Fast& f) {
    ++f.s;  // the opening brace
    if (!fast_open(f, '{')) return false;
    std::vector<Member>& members = dependencies_;
    members.clear();
    char* const base = out_.cursor() - out_.size();  // offsets in the output, as map() keeps them
    const std::size_t start = static_cast<std::size_t>(f.o - base);
    bool ordered = true;
    for (;;) {
      int c = fast_next(f);
      if (c == '}') break;
      if (!members.empty()) {
        if (c != ',') return false;
        ++f.s;
        c = fast_next(f);
      }
      std::string_view key;
      if (c != '"' || !fast_name(f, &key) || !fast_separator(f, members.size())) return false;
      const std::size_t begin = static_cast<std::size_t>(f.o - base);
      if (!fast_member_name(f, key) || fast_next(f) != ':') return false;
      ++f.s;
      if (fast_next(f) != '"' || !fast_string_at(f)) return false;
      const Member member{key.data(), key.size(), name_key_in_text(key, f.end), begin, static_cast<std::size_t>(f.o - base)};
      if (ordered && !members.empty() && compare_names(members.back(), member) >= 0) ordered = false;
      members.push_back(member);
    }
    ++f.s;
    if (!ordered) {
      // Put in order by the schema steps' own code, on the output itself.
      out_.advance(static_cast<std::size_t>(f.o - out_.cursor()));
      const std::size_t depth = depth_;
      depth_ = f.depth;
      put_in_order(members, start);
      depth_ = depth;
      out_.reserve_more(kFastRoom);
      f.o = out_.cursor();
      f.room = f.o + kFastRoom;
    }
    return fast_close(f, '}', members.empty());
  }

  memory::OutputBuffer out_;
  const bool check_utf8_;  // the text must be found to be UTF-8
  std::vector<SortKey> order_;  // a large map being put in order
  std::vector<SortKey> order_spare_;
  std::vector<std::uint32_t> radix_counts_;
  std::size_t depth_ = 0;
  std::vector<Member> skills_;
  std::vector<Member> dependencies_;  // dependency maps do not nest
  std::deque<std::string> decoded_names_;
  std::string scratch_;  // a record or map being put in order
};

template <Layout kLayout>
Result<memory::OwnedText> rewrite(std::string_view text, std::size_t size_hint, std::string_view trailer, Utf8 utf8) {
  Rewriter<kLayout> rewriter(text, size_hint, utf8);
  if (!rewriter.read_document()) return Failure{FailureKind::kLockfileParse, rewriter.message()};
  memory::OutputBuffer& out = rewriter.output();
  if (!trailer.empty()) out.put(trailer);
  return out.take();
}

}  // namespace

Result<memory::OwnedText> rewrite_lockfile(std::string_view text, Layout layout, std::size_t size_hint,
                                           std::string_view trailer, Utf8 utf8) {
  if (layout == Layout::kCompact) return rewrite<Layout::kCompact>(text, size_hint, trailer, utf8);
  return rewrite<Layout::kIndented>(text, size_hint, trailer, utf8);
}

}  // namespace rz::lockfile
