// The fixed texts of the two canonical layouts (core/lockfile/rewrite.h), as
// tables made at compile time from the record table (core/lockfile/schema.h):
// what precedes each field's value in either layout, padded so that it is
// written with one fixed-size move; each field's name in quotes with its
// colon, as words to compare the text with; the words null, true and false;
// and the spaces of indentation.
//
// Thread safety: constants.
#ifndef RZ_CORE_LOCKFILE_LAYOUT_TEXT_H_
#define RZ_CORE_LOCKFILE_LAYOUT_TEXT_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/memory/output_buffer.h"

namespace rz::lockfile {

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

// Spaces for the indentation of the deepest line a lockfile has (the
// elements of a permission list sit at depth 6), padded for put_padded.
constexpr char kSpaces[memory::OutputBuffer::kPadded + 1] = "                                ";

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_LAYOUT_TEXT_H_
