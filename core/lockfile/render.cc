#include "core/lockfile/render.h"

#include <string_view>

#include "core/lockfile/json_text.h"

namespace rz::lockfile {
namespace {

// Emits the layout. Containers are opened and closed explicitly; the writer
// tracks the depth and whether the current container has members yet.
template <bool kPretty>
class Writer {
 public:
  explicit Writer(std::string* out) : out_(*out) {}

  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    empty_ = true;
  }

  void close(char bracket) {
    --depth_;
    if constexpr (kPretty) {
      if (!empty_) newline();
    }
    out_ += bracket;
    empty_ = false;
  }

  // Starts an element of an array.
  void element() {
    if (!empty_) out_ += ',';
    if constexpr (kPretty) newline();
    empty_ = false;
  }

  // Starts a member of an object: the separator, the quoted name and the colon.
  void member(std::string_view name) {
    element();
    append_quoted(out_, name);
    out_ += kPretty ? std::string_view(": ") : std::string_view(":");
  }

  // A member whose name is a plain field name (no escaping needed).
  void field(std::string_view name) {
    element();
    out_ += '"';
    out_ += name;
    out_ += kPretty ? std::string_view("\": ") : std::string_view("\":");
  }

  std::string& raw() { return out_; }

 private:
  void newline() {
    out_ += '\n';
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }

  std::string& out_;
  int depth_ = 0;
  bool empty_ = true;
};

template <bool kPretty>
void write_text_list(Writer<kPretty>& w, const std::optional<TextVector>& list) {
  if (!list) {
    w.raw() += "null";
    return;
  }
  w.open('[');
  for (const std::string& item : *list) {
    w.element();
    append_quoted(w.raw(), item);
  }
  w.close(']');
}

template <bool kPretty>
void write_permissions(Writer<kPretty>& w, const Permissions& perms) {
  w.open('{');
  w.field("network");
  if (perms.network) {
    w.open('{');
    w.field("outbound");
    write_text_list(w, perms.network->outbound);
    w.close('}');
  } else {
    w.raw() += "null";
  }
  w.field("filesystem");
  if (perms.filesystem) {
    w.open('{');
    w.field("read");
    write_text_list(w, perms.filesystem->read);
    w.field("write");
    write_text_list(w, perms.filesystem->write);
    w.close('}');
  } else {
    w.raw() += "null";
  }
  w.field("subprocess");
  w.raw() += !perms.subprocess ? "null" : (*perms.subprocess ? "true" : "false");
  w.close('}');
}

template <bool kPretty>
void write_entry(Writer<kPretty>& w, const LockEntry& entry) {
  w.open('{');
  w.field("resolved");
  append_quoted(w.raw(), entry.resolved);
  w.field("integrity");
  append_quoted(w.raw(), entry.integrity);
  w.field("permissions");
  write_permissions(w, entry.permissions);
  w.field("audit_score");
  if (entry.audit_score) {
    append_number(w.raw(), *entry.audit_score);
  } else {
    w.raw() += "null";
  }
  w.field("dependencies");
  w.open('{');
  for (const auto& [name, version] : entry.dependencies) {
    w.member(name);
    append_quoted(w.raw(), version);
  }
  w.close('}');
  w.close('}');
}

// A first guess at the output size, so that the text grows rarely.
std::size_t estimate_size(const Lockfile& lockfile, bool pretty) {
  std::size_t n = 64;
  for (const auto& [name, entry] : lockfile.skills) {
    n += name.size() + entry.resolved.size() + entry.integrity.size() + (pretty ? 400 : 160);
    for (const auto& [k, v] : entry.dependencies) n += k.size() + v.size() + (pretty ? 16 : 6);
    const Permissions& perms = entry.permissions;
    auto list_size = [&](const std::optional<TextVector>& list) {
      if (list) {
        for (const std::string& s : *list) n += s.size() + (pretty ? 16 : 3);
      }
    };
    if (perms.network) list_size(perms.network->outbound);
    if (perms.filesystem) {
      list_size(perms.filesystem->read);
      list_size(perms.filesystem->write);
    }
  }
  return n;
}

template <bool kPretty>
std::string render(const Lockfile& lockfile) {
  std::string out;
  out.reserve(estimate_size(lockfile, kPretty));
  Writer<kPretty> w(&out);
  w.open('{');
  w.field("lockfileVersion");
  out += std::to_string(lockfile.lockfile_version);
  w.field("skills");
  w.open('{');
  for (const auto& [name, entry] : lockfile.skills) {
    w.member(name);
    write_entry(w, entry);
  }
  w.close('}');
  w.close('}');
  return out;
}

}  // namespace

std::string to_compact_json(const Lockfile& lockfile) { return render<false>(lockfile); }

std::string to_pretty_json(const Lockfile& lockfile) { return render<true>(lockfile); }

}  // namespace rz::lockfile
