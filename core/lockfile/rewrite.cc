#include "core/lockfile/rewrite.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/lockfile/json_text.h"
#include "core/lockfile/scan.h"
#include "core/lockfile/schema.h"
#include "core/lockfile/schema_cursor.h"
#include "core/lockfile/skim.h"
#include "core/memory/output_buffer.h"
#include "core/text/ascii.h"

namespace rz::lockfile {
namespace {

// A member of a map as written: its name (decoded) and the bytes of the
// output that hold it, from its quoted name to the end of its value.
struct Member {
  const char* name;
  std::size_t name_size;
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
  return compare_names(a.name, a.name_size, b.name, b.name_size);
}

// A member's place in name order: the first sixteen bytes of its name as
// two big-endian numbers (zero-padded), which decide nearly every
// comparison without touching the name, and its index among the members.
struct SortKey {
  std::uint64_t high;
  std::uint64_t low;
  std::size_t index;

  bool same_key(const SortKey& other) const { return high == other.high && low == other.low; }
};

inline std::uint64_t load_big_endian(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Fills `keys` with the members' keys in name order; members of equal names
// stay in their order of the text.
void sort_by_name(const std::vector<Member>& members, std::vector<SortKey>& keys) {
  keys.resize(members.size());
  for (std::size_t k = 0; k < members.size(); ++k) {
    unsigned char head[16] = {};
    std::memcpy(head, members[k].name, std::min<std::size_t>(members[k].name_size, sizeof head));
    keys[k] = SortKey{load_big_endian(head), load_big_endian(head + 8), k};
  }
  std::sort(keys.begin(), keys.end(), [&members](const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    const int c = compare_names(members[a.index], members[b.index]);
    return c != 0 ? c < 0 : a.index < b.index;
  });
}

// How many members ahead the copy into name order asks for the bytes it
// will read: far enough to hide a cache miss behind the copying of the
// members before it.
constexpr std::size_t kPrefetchAhead = 4;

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
  Rewriter(std::string_view text, std::size_t size_hint) : SchemaCursor(text), out_(size_hint) {}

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
  void field_prefix(std::size_t index, const FieldText& text) {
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
    const std::size_t run = copy_plain_run(p, left, o + 1);
    if (run != kNoSpecial && p[run] == '"') {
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
    ShortDecimal d;
    double v;
    const int c = r_.skip_whitespace();
    const int kind = (c == '-' || text::is_digit(c)) ? r_.read_plain_decimal(&d, &v) : 0;
    if (kind == 1) {
      out_.reserve_more(kNumberChars);
      if (d.negative) out_.put_unchecked('-');
      if (d.zero) {
        out_.put_unchecked(std::string_view("0.0"));
      } else {
        out_.advance(format_digits(d.digits, d.n, d.exponent, out_.cursor()));
      }
      return true;
    }
    if (kind == 0 && !read_f64(&v)) return false;
    char buf[kNumberChars];
    static_assert(kNumberChars >= memory::OutputBuffer::kPadded);
    out_.put_padded(buf, format_number(v, buf));
    return true;
  }

  bool bool_value() {
    bool b = false;
    if (!read_bool(&b)) return false;
    static constexpr Piece kTrue = make_piece("true", "", "");
    static constexpr Piece kFalse = make_piece("false", "", "");
    const Piece& piece = b ? kTrue : kFalse;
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
    const std::size_t n = skim_value(r_.rest(), r_.rest_size());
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

  // A map from names to values that `Value` reads and writes. Members are
  // written as met; if their names are not strictly ascending they are put
  // in order afterwards, the last of equal names kept.
  template <bool (Rewriter::*Value)()>
  bool map(std::vector<Member>& members) {
    if (!container_start('{')) return false;
    open('{');
    members.clear();
    const std::size_t start = out_.size();
    bool ordered = true;
    const bool ok = visit_members([&](std::string_view key) {
      separator(members.size());
      const std::size_t begin = out_.size();
      put_string(key);
      out_.put(kIndented ? std::string_view(": ") : std::string_view(":"));
      const std::string_view name = keep_name(key);
      if (!colon() || !(this->*Value)()) return false;
      const Member member{name.data(), name.size(), begin, out_.size()};
      if (ordered && !members.empty() && compare_names(members.back(), member) >= 0) ordered = false;
      members.push_back(member);
      return true;
    });
    if (!ok || !end_object()) return false;
    if (!ordered) put_in_order(members, start);
    close('}', members.empty());
    return true;
  }

  // Rewrites the members written since `start` in name order, dropping
  // every member that a later one of the same name replaces.
  void put_in_order(std::vector<Member>& members, std::size_t start) {
    if (members.size() <= 16) {
      put_few_in_order(members, start);
      return;
    }
    // Many members (skills): their order is found from sort keys, and they
    // are copied once, in that order, into the other output buffer, which
    // then takes over.
    sort_by_name(members, order_);
    if (!spare_) spare_.emplace(out_.size() + r_.rest_size() + 64);
    memory::OutputBuffer& to = *spare_;
    to.truncate(0);
    to.reserve_more(out_.size() + 64);
    to.put_unchecked(out_.view().substr(0, start));
    to.swap(out_);
    const char* text = spare_->view().data();  // what was written, in text order
    std::size_t written = 0;
    for (std::size_t k = 0; k < order_.size(); ++k) {
      const Member& m = members[order_[k].index];
      // A later member of the same name replaces this one.
      if (k + 1 < order_.size() && order_[k].same_key(order_[k + 1]) &&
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

  memory::OutputBuffer out_;
  // A large map put in order is copied here, and the two buffers change
  // places.
  std::optional<memory::OutputBuffer> spare_;
  std::vector<SortKey> order_;  // a large map being put in order
  std::size_t depth_ = 0;
  std::vector<Member> skills_;
  std::vector<Member> dependencies_;  // dependency maps do not nest
  std::deque<std::string> decoded_names_;
  std::string scratch_;  // a record or map being put in order
};

template <Layout kLayout>
Result<memory::OwnedText> rewrite(std::string_view text, std::size_t size_hint, std::string_view trailer) {
  Rewriter<kLayout> rewriter(text, size_hint);
  if (!rewriter.read_document()) return Failure{FailureKind::kLockfileParse, rewriter.message()};
  memory::OutputBuffer& out = rewriter.output();
  if (!trailer.empty()) out.put(trailer);
  return out.take();
}

}  // namespace

Result<memory::OwnedText> rewrite_lockfile(std::string_view text, Layout layout, std::size_t size_hint,
                                           std::string_view trailer) {
  if (layout == Layout::kCompact) return rewrite<Layout::kCompact>(text, size_hint, trailer);
  return rewrite<Layout::kIndented>(text, size_hint, trailer);
}

}  // namespace rz::lockfile
