// A std::allocator replacement for the record maps: their arrays come from
// the text blocks (core/memory/block.h), so that a large skills map
// reuses memory the process has already touched.
//
// Thread safety: stateless.
#ifndef RZ_CORE_MEMORY_BLOCK_ALLOCATOR_H_
#define RZ_CORE_MEMORY_BLOCK_ALLOCATOR_H_

#include <cstddef>
#include <limits>
#include <new>

#include "core/memory/block.h"

namespace rz::memory {

template <class T>
struct BlockAllocator {
  using value_type = T;

  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) {}  // NOLINT: rebinding is implicit

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* p = block_allocate(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) { block_free(reinterpret_cast<char*>(p), block_capacity(n * sizeof(T))); }

  template <class U>
  bool operator==(const BlockAllocator<U>&) const { return true; }
};

}  // namespace rz::memory

#endif  // RZ_CORE_MEMORY_BLOCK_ALLOCATOR_H_
