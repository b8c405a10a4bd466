/*
 * Serialises a Lockfile by recursion over its types: each write_value overload appends to one
 * shared output buffer and hands nested values to the overload for their type. Records take field
 * names from the record table and values through with_member, using the same index for both.
 * Containers call open, then element before each item, then close; these three keep the depth and
 * the empty flag from which commas, line breaks and indentation follow. The layout is a template
 * parameter, so both public functions share this code through render.
 */
#include "tests/lockfile_model/render.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/lockfile/json_text.h"
#include "core/lockfile/rewrite.h"
#include "core/memory/output_buffer.h"

namespace rz::lockfile::model {
namespace {

// Writes one layout: one write_value per type of value. Containers are
// opened and closed explicitly; the writer tracks the depth and whether the
// innermost open container has members yet.
template <Layout kLayout>
class Writer {
 public:
  // Only a reference is kept, so the buffer must outlive the writer.
  explicit Writer(memory::OutputBuffer* out) : out_(*out) {}

  // --- plain values, lists and maps ------------------------------------------

  void write_value(const std::string& s) { append_quoted(out_, s); }

  void write_value(std::uint32_t v) {
    // A 32-bit value has at most 10 digits, so the conversion cannot run out of room and its error
    // code needs no check.
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  }

  void write_value(double v) {
    char buf[kNumberChars];
    out_.put(std::string_view(buf, format_number(v, buf)));
  }

  void write_value(bool b) { out_.put(b ? std::string_view("true") : std::string_view("false")); }

  template <class T>
  void write_value(const std::optional<T>& v) {
    if (v) return write_value(*v);
    out_.put("null");
  }

  void write_value(const TextVector& list) {
    open('[');
    for (const std::string& item : list) {
      element();
      write_value(item);
    }
    close(']');
  }

  template <class V>
  void write_value(const NameMap<V>& map) {
    open('{');
    for (const auto& [name, v] : map) {
      element();
      append_quoted(out_, name);
      out_.put(kIndented ? std::string_view(": ") : std::string_view(":"));
      write_value(v);
    }
    close('}');
  }

  // --- records: every field in declaration order, from its member -----------

  template <RecordType T>
  void write_value(const T& record) {
    constexpr const auto& kRecord = Fields<T>::kRecord;
    open('{');
    for (std::size_t i = 0; i < kRecord.kCount; ++i) {
      element();
      out_.put('"');
      out_.put(kRecord.fields[i].name);
      out_.put(kIndented ? std::string_view("\": ") : std::string_view("\":"));
      // Each field's member pointer has its own type, so the generic lambda lets overload
      // resolution pick the matching write_value. The returned true only satisfies with_member's
      // bool result.
      with_member<T>(i, [&](auto member) {
        write_value(record.*member);
        return true;
      });
    }
    close('}');
  }

 private:
  static constexpr bool kIndented = kLayout == Layout::kIndented;

  void open(char bracket) {
    out_.put(bracket);
    ++depth_;
    empty_ = true;
  }

  void close(char bracket) {
    // Lowering the depth first lines the bracket up with the line that opened the container. An
    // empty container stays on one line, as "{}". Clearing the flag afterwards tells the parent
    // that it now has a member, which the nested open had overwritten.
    --depth_;
    if (kIndented && !empty_) newline();
    out_.put(bracket);
    empty_ = false;
  }

  // Starts an element or member: the separator and, indented, the line.
  void element() {
    if (!empty_) out_.put(',');
    if (kIndented) newline();
    empty_ = false;
  }

  void newline() {
    out_.put('\n');
    for (int i = 0; i < 2 * depth_; ++i) out_.put(' ');
  }

  memory::OutputBuffer& out_;
  int depth_ = 0;
  bool empty_ = true;
};

template <Layout kLayout>
memory::OwnedText render(const Lockfile& lockfile, std::size_t size_hint, std::string_view trailer) {
  const std::size_t per_skill = kLayout == Layout::kIndented ? 640 : 320;
  // A hint of 0 means none was given. Ten skills then reserve 64 + 10 * 320 = 3264 in the compact
  // layout and 6464 in the indented one.
  memory::OutputBuffer out(size_hint != 0 ? size_hint : 64 + lockfile.skills.size() * per_skill);
  Writer<kLayout>(&out).write_value(lockfile);
  if (!trailer.empty()) out.put(trailer);
  return out.take();
}

}  // namespace

memory::OwnedText to_compact_json(const Lockfile& lockfile, std::size_t size_hint) {
  return render<Layout::kCompact>(lockfile, size_hint, {});
}

memory::OwnedText to_pretty_json(const Lockfile& lockfile, std::size_t size_hint, std::string_view trailer) {
  return render<Layout::kIndented>(lockfile, size_hint, trailer);
}

}  // namespace rz::lockfile::model
