#include "core/lockfile/rewrite.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/lockfile/fast_road.h"
#include "core/lockfile/json_text.h"
#include "core/lockfile/layout_text.h"
#include "core/lockfile/name_order.h"
#include "core/lockfile/plain_decimal.h"
#include "core/lockfile/scan.h"
#include "core/lockfile/schema.h"
#include "core/lockfile/schema_cursor.h"
#include "core/lockfile/skim.h"
#include "core/memory/output_buffer.h"

namespace rz::lockfile {
namespace {

// How many members ahead the copy into name order asks for the bytes it
// will read: far enough to hide a cache miss behind the copying of the
// members before it.
constexpr std::size_t kPrefetchAhead = 8;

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
    std::uint32_t v = 0;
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
    // What is left of the text times what the map has written so far per
    // byte read, at most twice what is left (a map that writes more than
    // its room holds takes the other road at the end).
    const double per_byte = read == 0 ? 1.0 : std::min(2.0, static_cast<double>(written) / static_cast<double>(read));
    const auto more = static_cast<std::size_t>(per_byte * static_cast<double>(rest));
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
    sort_by_name(members, order_, sort_memory_);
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

  // --- the fast road (core/lockfile/fast_road.h) ----------------------------

  using Road = FastRoad<kIndented>;
  using Fast = typename Road::Fast;

  // The members of the skills map from the first, each name and entry by
  // the fast road as far as it can read them, until the closing brace or a
  // member whose name, or what surrounds it, it cannot read (nothing of
  // that member is then read, and the schema steps go on from there); an
  // entry that it gives up on is read by the schema steps, and a problem
  // there ends the map (false). add(member) takes each member read.
  template <class Add>
  bool fast_skills(std::vector<Member>& members, Add&& add) {
    for (;;) {
      out_.reserve_more(Road::kFastRoom);
      Fast f{r_.rest(), r_.rest() + r_.rest_size(), out_.cursor(), out_.cursor() + Road::kFastRoom,
             depth_, check_utf8_};
      int c = Road::fast_next(f);
      if (!members.empty()) {
        if (c != ',') return true;
        ++f.s;
        c = Road::fast_next(f);
      }
      std::string_view key;
      if (c != '"' || !Road::fast_name(f, &key) || !Road::fast_separator(f, members.size())) return true;
      const std::size_t begin = out_.size() + static_cast<std::size_t>(f.o - out_.cursor());
      if (!Road::fast_member_name(f, key) || Road::fast_next(f) != ':') return true;
      ++f.s;
      const NameKey name_key = Road::name_key_in_text(key, f.end);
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

  RZ_ALWAYS_INLINE bool fast_entry(Fast& f) {
    using schema::kLockEntry;
    if (Road::fast_next(f) != '{') return false;
    return Road::template fast_record_at<kLockEntry>(f, [this](Fast& f, std::size_t i, int c) RZ_INLINE_LAMBDA {
      switch (i) {
        case kLockEntry.index("resolved"):
        case kLockEntry.index("integrity"): return c == '"' && Road::fast_string_at(f);
        case kLockEntry.index("permissions"): return c == '{' && Road::fast_permissions_at(f);
        case kLockEntry.index("audit_score"):
          return c == 'n' ? Road::fast_word_at(f, kNullText) : Road::fast_number_at(f);
        default: return c == '{' && fast_dependencies_at(f);  // dependencies
      }
    });
  }

  // Dependencies at the offset (their opening brace): names and values free
  // of escapes, put in order as the schema steps do (map()).
  RZ_ALWAYS_INLINE bool fast_dependencies_at(Fast& f) {
    ++f.s;  // the opening brace
    if (!Road::fast_open(f, '{')) return false;
    std::vector<Member>& members = dependencies_;
    members.clear();
    char* const base = out_.cursor() - out_.size();  // offsets in the output, as map() keeps them
    const std::size_t start = static_cast<std::size_t>(f.o - base);
    bool ordered = true;
    for (;;) {
      int c = Road::fast_next(f);
      if (c == '}') break;
      if (!members.empty()) {
        if (c != ',') return false;
        ++f.s;
        c = Road::fast_next(f);
      }
      std::string_view key;
      if (c != '"' || !Road::fast_name(f, &key) || !Road::fast_separator(f, members.size())) return false;
      const std::size_t begin = static_cast<std::size_t>(f.o - base);
      if (!Road::fast_member_name(f, key) || Road::fast_next(f) != ':') return false;
      ++f.s;
      if (Road::fast_next(f) != '"' || !Road::fast_string_at(f)) return false;
      const Member member{key.data(), key.size(), Road::name_key_in_text(key, f.end), begin,
                          static_cast<std::size_t>(f.o - base)};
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
      out_.reserve_more(Road::kFastRoom);
      f.o = out_.cursor();
      f.room = f.o + Road::kFastRoom;
    }
    return Road::fast_close(f, '}', members.empty());
  }

  memory::OutputBuffer out_;
  const bool check_utf8_;  // the text must be found to be UTF-8
  std::vector<SortKey> order_;  // a large map being put in order
  NameSortMemory sort_memory_;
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
