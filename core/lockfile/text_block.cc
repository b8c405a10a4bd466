#include "core/lockfile/text_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rz::lockfile {
namespace {

constexpr std::size_t kMapped = std::size_t{1} << 20;  // blocks from here on are mapped
constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool is_mapped(std::size_t capacity) { return capacity >= kMapped; }

void prefer_huge_pages(char* p, std::size_t capacity) {
#ifdef MADV_HUGEPAGE
  ::madvise(p, capacity, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
#else
  (void)p;
  (void)capacity;
#endif
}

}  // namespace

std::size_t block_capacity(std::size_t size) {
  if (size < kMapped) return size == 0 ? 1 : size;
  if (size > ~std::size_t{0} / 2) return size;  // cannot be rounded; the mapping fails
  // Whole huge pages where that wastes at most a quarter, else whole pages.
  const std::size_t huge = (size + kHugePage - 1) & ~(kHugePage - 1);
  if (huge - size <= size / 4) return huge;
  return (size + kPage - 1) & ~(kPage - 1);
}

char* block_allocate(std::size_t size) {
  const std::size_t capacity = block_capacity(size);
  if (!is_mapped(capacity)) return static_cast<char*>(std::malloc(capacity));
  if (capacity % kHugePage != 0) {
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  // Huge pages need an aligned start: map a huge page more, trim both ends.
  void* p = ::mmap(nullptr, capacity + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* raw = static_cast<char*>(p);
  const auto addr = reinterpret_cast<std::uintptr_t>(raw);
  char* aligned = raw + ((kHugePage - addr % kHugePage) % kHugePage);
  if (aligned > raw) ::munmap(raw, static_cast<std::size_t>(aligned - raw));
  char* end = raw + capacity + kHugePage;
  if (end > aligned + capacity) ::munmap(aligned + capacity, static_cast<std::size_t>(end - (aligned + capacity)));
  prefer_huge_pages(aligned, capacity);
  return aligned;
}

char* block_resize(char* p, std::size_t capacity, std::size_t used, std::size_t size) {
  const std::size_t wanted = block_capacity(size);
  if (wanted == capacity) return p;
  if (!is_mapped(capacity) && !is_mapped(wanted)) return static_cast<char*>(std::realloc(p, wanted));
  if (is_mapped(capacity) && is_mapped(wanted)) {
    void* q = ::mremap(p, capacity, wanted, MREMAP_MAYMOVE);
    if (q == MAP_FAILED) return nullptr;
    prefer_huge_pages(static_cast<char*>(q), wanted);
    return static_cast<char*>(q);
  }
  // From one kind to the other: a new block and a copy.
  char* q = block_allocate(size);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, std::min(used, size));
  block_free(p, capacity);
  return q;
}

void block_free(char* p, std::size_t capacity) {
  if (p == nullptr) return;
  if (is_mapped(capacity)) {
    ::munmap(p, capacity);
  } else {
    std::free(p);
  }
}

}  // namespace rz::lockfile
