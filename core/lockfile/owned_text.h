// Text held in one malloc'd buffer: a file's contents as read, and the
// lockfile text the writers produce. Unlike std::string it is never
// zero-filled, so a large buffer costs only the pages actually written.
//
// Thread safety: a plain movable value, owned by one thread at a time.
#ifndef RZ_CORE_LOCKFILE_OWNED_TEXT_H_
#define RZ_CORE_LOCKFILE_OWNED_TEXT_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace rz::lockfile {

class OwnedText {
 public:
  OwnedText() = default;
  // Takes ownership of `data`, a malloc'd buffer holding `size` bytes.
  OwnedText(char* data, std::size_t size) : data_(data), size_(size) {}

  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }

  // Gives up the buffer (malloc'd, at least size() bytes) to the caller.
  char* release() {
    size_ = 0;
    return data_.release();
  }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0;
};

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_OWNED_TEXT_H_
