// The fast road of the rewriter (core/lockfile/rewrite.cc): the steps by
// which it reads and writes a lockfile entry that takes no detour. Nearly
// every entry is an object whose fields come in declaration order (optional
// ones perhaps left out, members that are not fields perhaps among them),
// with strings free of escapes and plain decimals. These steps read and
// write such an entry in fixed steps that record no problem, keeping their
// places in the text and in the output in a cursor of locals (a byte written
// through the output could change any member, as far as the compiler can
// tell, so each step would load those again). Each returns false at
// anything else: the rewriter then counts nothing of the entry as read or
// written, and its schema steps read it (and find its problem, if it has
// one). Both roads write the same text; the C++ tests and the fuzz target
// hold the rewriter to the reference model either way.
//
// Thread safety: pure functions of the cursor and the text.
#ifndef RZ_CORE_LOCKFILE_FAST_ROAD_H_
#define RZ_CORE_LOCKFILE_FAST_ROAD_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/compiler.h"
#include "core/lockfile/json_text.h"
#include "core/lockfile/layout_text.h"
#include "core/lockfile/name_order.h"
#include "core/lockfile/plain_decimal.h"
#include "core/lockfile/scan.h"
#include "core/lockfile/schema.h"
#include "core/lockfile/schema_cursor.h"
#include "core/lockfile/skim.h"
#include "core/memory/output_buffer.h"
#include "core/text/utf8.h"

namespace rz::lockfile {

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

template <bool kIndented>
struct FastRoad {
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

  // A member's name free of escapes (read from the text) and its colon,
  // written: it holds no byte that the string rule escapes.
  RZ_ALWAYS_INLINE static bool fast_member_name(Fast& f, std::string_view key) {
    if (f.room - f.o < static_cast<std::ptrdiff_t>(key.size() + 4 + memory::OutputBuffer::kPadded)) return false;
    *f.o++ = '"';
    if (key.size() <= memory::OutputBuffer::kPadded &&
        f.end - key.data() >= static_cast<std::ptrdiff_t>(memory::OutputBuffer::kPadded)) {
      // One move; the bytes past the name are written over.
      std::memcpy(f.o, key.data(), memory::OutputBuffer::kPadded);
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
      if (c == ' ') {
        // Indentation: spaces eight at a time.
        constexpr std::uint64_t kEightSpaces = 0x2020202020202020ull;
        while (f.end - f.s >= 8 && load_word(f.s) == kEightSpaces) f.s += 8;
        while (f.s != f.end && *f.s == ' ') ++f.s;
        continue;
      }
      if (c != '\n' && c != '\t' && c != '\r') return c;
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
    static_assert(std::ranges::all_of(kQuotedNames<R>, [](const QuotedName& q) { return q.size != 0; }));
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
      if (!with_constant<R.kCount>(next, [&f](auto k) RZ_INLINE_LAMBDA { return fast_at_name(f, kQuotedNames<R>[k]); })) {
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
            return fast_field_prefix(f, k, kFieldTexts<R>[k]) && value(f, k, fast_next(f));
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
};

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_FAST_ROAD_H_
