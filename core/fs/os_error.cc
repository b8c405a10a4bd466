#include "core/fs/os_error.h"

#include <string.h>

namespace rz::fs {
namespace {

// strerror_r comes in two forms: the GNU one returns the text, which may or
// may not live in buf; the XSI one (the only form some C libraries have)
// fills buf and returns 0 on success. Overloading on the result type takes
// whichever the C library declares.
[[maybe_unused]] const char* description_of(const char* gnu_result, const char* /*buf*/) { return gnu_result; }
[[maybe_unused]] const char* description_of(int xsi_result, const char* buf) { return xsi_result == 0 ? buf : nullptr; }

}  // namespace

std::string os_error_text(int code) {
  char buf[256] = "";
  const char* description = description_of(strerror_r(code, buf, sizeof buf), buf);
  std::string text = description && *description ? description : "Unknown error";
  text += " (os error ";
  text += std::to_string(code);
  text += ')';
  return text;
}

}  // namespace rz::fs
