#include "core/lockfile/render.h"

#include <charconv>
#include <string_view>

#include "core/lockfile/json_text.h"
#include "core/memory/output_buffer.h"

namespace rz::lockfile {
namespace {

// Emits one of the two layouts. Containers are opened and closed
// explicitly; the writer tracks the depth and whether the innermost open
// container has members yet.
template <bool kPretty>
class Writer {
 public:
  explicit Writer(memory::OutputBuffer* out) : out_(*out) {}

  void open(char bracket) {
    out_.put(bracket);
    ++depth_;
    empty_ = true;
  }

  void close(char bracket) {
    --depth_;
    if constexpr (kPretty) {
      if (!empty_) newline();
    }
    out_.put(bracket);
    empty_ = false;
  }

  // Starts an element of an array: the separator and, indented, the line.
  void element() {
    if (!empty_) out_.put(',');
    if constexpr (kPretty) newline();
    empty_ = false;
  }

  // Starts a member of an object: the separator, the quoted name and the colon.
  void member(std::string_view name) {
    element();
    append_quoted(out_, name);
    out_.put(kPretty ? std::string_view(": ") : std::string_view(":"));
  }

  // Starts a member whose name is a field name (plain text: no escapes).
  // `quoted_name` is the name with its quotes and colon in both layouts:
  // "\"name\": ", of which the compact layout drops the space.
  void field(std::string_view quoted_name) {
    element();
    out_.put(kPretty ? quoted_name : quoted_name.substr(0, quoted_name.size() - 1));
  }

  void null() { out_.put("null"); }
  void boolean(bool b) { out_.put(b ? std::string_view("true") : std::string_view("false")); }
  void string(std::string_view s) { append_quoted(out_, s); }
  void number(double v) { append_number(out_, v); }
  void unsigned_integer(std::uint32_t v) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  }

 private:
  void newline() {
    const std::size_t indent = 2 * static_cast<std::size_t>(depth_);
    out_.reserve_more(indent + 1);
    out_.put_unchecked('\n');
    for (std::size_t i = 0; i < indent; ++i) out_.put_unchecked(' ');
  }

  memory::OutputBuffer& out_;
  int depth_ = 0;
  bool empty_ = true;
};

template <bool kPretty>
void write_text_list(Writer<kPretty>& w, const std::optional<TextVector>& list) {
  if (!list) return w.null();
  w.open('[');
  for (const std::string& item : *list) {
    w.element();
    w.string(item);
  }
  w.close(']');
}

template <bool kPretty>
void write_permissions(Writer<kPretty>& w, const Permissions& perms) {
  w.open('{');
  w.field("\"network\": ");
  if (perms.network) {
    w.open('{');
    w.field("\"outbound\": ");
    write_text_list(w, perms.network->outbound);
    w.close('}');
  } else {
    w.null();
  }
  w.field("\"filesystem\": ");
  if (perms.filesystem) {
    w.open('{');
    w.field("\"read\": ");
    write_text_list(w, perms.filesystem->read);
    w.field("\"write\": ");
    write_text_list(w, perms.filesystem->write);
    w.close('}');
  } else {
    w.null();
  }
  w.field("\"subprocess\": ");
  if (perms.subprocess) {
    w.boolean(*perms.subprocess);
  } else {
    w.null();
  }
  w.close('}');
}

template <bool kPretty>
void write_entry(Writer<kPretty>& w, const LockEntry& entry) {
  w.open('{');
  w.field("\"resolved\": ");
  w.string(entry.resolved);
  w.field("\"integrity\": ");
  w.string(entry.integrity);
  w.field("\"permissions\": ");
  write_permissions(w, entry.permissions);
  w.field("\"audit_score\": ");
  if (entry.audit_score) {
    w.number(*entry.audit_score);
  } else {
    w.null();
  }
  w.field("\"dependencies\": ");
  w.open('{');
  for (const auto& [name, version] : entry.dependencies) {
    w.member(name);
    w.string(version);
  }
  w.close('}');
  w.close('}');
}

template <bool kPretty>
void render(const Lockfile& lockfile, memory::OutputBuffer& out) {
  Writer<kPretty> w(&out);
  w.open('{');
  w.field("\"lockfileVersion\": ");
  w.unsigned_integer(lockfile.lockfile_version);
  w.field("\"skills\": ");
  w.open('{');
  for (const auto& [name, entry] : lockfile.skills) {
    w.member(name);
    write_entry(w, entry);
  }
  w.close('}');
  w.close('}');
}

std::size_t default_hint(const Lockfile& lockfile, bool pretty) {
  return 64 + lockfile.skills.size() * (pretty ? 640 : 320);
}

}  // namespace

memory::OwnedText to_compact_json(const Lockfile& lockfile, std::size_t size_hint) {
  memory::OutputBuffer out(size_hint != 0 ? size_hint : default_hint(lockfile, false));
  render<false>(lockfile, out);
  return out.take();
}

memory::OwnedText to_pretty_json(const Lockfile& lockfile, std::size_t size_hint, std::string_view trailer) {
  memory::OutputBuffer out(size_hint != 0 ? size_hint : default_hint(lockfile, true));
  render<true>(lockfile, out);
  out.put(trailer);
  return out.take();
}

}  // namespace rz::lockfile
