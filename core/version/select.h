// Selection: the highest entry of a list of version strings that satisfies
// a range. The answer is a view of the chosen entry itself (only canonical
// strings parse, so the entry is already in canonical form); nullopt when
// the range cannot be read or no entry both parses and satisfies it.
//
// One pass over the list: each entry is parsed, matched and compared with
// the best so far exactly once, with no allocation.
//
// Thread safety: pure function; the views must outlive the call and the
// answer refers into `available`.
#ifndef RZ_CORE_VERSION_SELECT_H_
#define RZ_CORE_VERSION_SELECT_H_

#include <optional>
#include <span>
#include <string_view>

namespace rz::version {

std::optional<std::string_view> resolve(std::span<const std::string_view> available,
                                        std::string_view range);

}  // namespace rz::version

#endif  // RZ_CORE_VERSION_SELECT_H_
