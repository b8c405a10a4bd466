#include "core/fs/read_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/fs/file.h"
#include "core/memory/block.h"

namespace rz::fs {
namespace {

constexpr std::size_t kFirstChunk = 8192;   // capacity when the size is unknown
constexpr std::size_t kProbe = 32;          // end-of-file probe once the buffer is full

Failure out_of_memory() { return Failure{FailureKind::kIo, std::string(kOutOfMemory)}; }

// read(2), made again while a signal interrupts it.
ssize_t read_some(int fd, void* buf, std::size_t n, InterruptCheck interrupted) {
  return retry_interrupted(interrupted, [&] { return ::read(fd, buf, n); });
}

}  // namespace

Result<memory::OwnedText> read_file(std::string_view path, InterruptCheck interrupted) {
  if (has_nul(path)) return Failure{FailureKind::kIo, std::string(kNulInPath)};
  const int raw = open_retrying(std::string(path), O_RDONLY | O_CLOEXEC, 0, interrupted);
  if (raw < 0) return os_failure(errno);
  UniqueFd fd(raw);

  // The reported size is only a hint: the file may be longer or shorter.
  std::size_t wanted = kFirstChunk;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) wanted = static_cast<std::size_t>(st.st_size);

  char* first = memory::block_allocate(wanted);
  if (first == nullptr) return out_of_memory();
  // Owns the block while it is filled; its size is set at the end.
  memory::OwnedText block(first, 0, memory::block_capacity(wanted));
  std::size_t size = 0;
  for (;;) {
    char* data = const_cast<char*>(block.view().data());
    const std::size_t capacity = block.capacity();
    if (size == capacity) {
      // Full: probe for the end before growing.
      char probe[kProbe];
      const ssize_t got = read_some(fd.get(), probe, sizeof probe, interrupted);
      if (got < 0) return os_failure(errno);
      if (got == 0) break;
      const std::size_t grown = capacity < (std::size_t{1} << 62) ? capacity * 2 : capacity + kFirstChunk;
      char* moved = memory::block_resize(data, grown);
      if (moved == nullptr) return out_of_memory();
      block.release();
      block = memory::OwnedText(moved, 0, memory::block_capacity(grown));
      std::memcpy(moved + size, probe, static_cast<std::size_t>(got));
      size += static_cast<std::size_t>(got);
      continue;
    }
    const ssize_t got = read_some(fd.get(), data + size, capacity - size, interrupted);
    if (got < 0) return os_failure(errno);
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  const std::size_t capacity = block.capacity();
  return memory::OwnedText(block.release(), size, capacity);
}

}  // namespace rz::fs
