#include "core/fs/os_error.h"

#include <string.h>

namespace rz::fs {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* description = strerror_r(code, buf, sizeof buf);
  std::string text = description ? description : "Unknown error";
  text += " (os error ";
  text += std::to_string(code);
  text += ')';
  return text;
}

}  // namespace rz::fs
