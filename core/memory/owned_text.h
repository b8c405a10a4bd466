// Text held in one block of memory (core/memory/block.h): a file's
// contents as read, and the lockfile text the writers produce. Unlike
// std::string it is never zero-filled, so a large buffer costs only the
// pages actually written.
//
// Thread safety: a plain movable value, owned by one thread at a time.
#ifndef RZ_CORE_MEMORY_OWNED_TEXT_H_
#define RZ_CORE_MEMORY_OWNED_TEXT_H_

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/memory/block.h"

namespace rz::memory {

class OwnedText {
 public:
  OwnedText() = default;
  // Takes ownership of block `data` of `capacity` bytes holding `size` bytes.
  OwnedText(char* data, std::size_t size, std::size_t capacity)
      : data_(data), size_(size), capacity_(capacity) {}
  OwnedText(OwnedText&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  OwnedText& operator=(OwnedText&& other) noexcept {
    if (this != &other) {
      block_free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  ~OwnedText() { block_free(data_); }

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  // Gives up the block to the caller, who must free it (block_free).
  char* release() {
    size_ = capacity_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace rz::memory

#endif  // RZ_CORE_MEMORY_OWNED_TEXT_H_
