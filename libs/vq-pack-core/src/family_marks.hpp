// The marks a family leaves on its files that outlive damage: a magic at
// its place, or a header whose lengths run past the end of what is left.
// Detection proper wants the whole container; these are asked only once it
// has found nothing, to tell a damaged or truncated file of a family from
// a file that no family wrote.
#pragma once

#include <optional>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack::detail {

// The id of the family whose mark the input carries, if any.
std::optional<std::string_view> family_marked(ByteSpan input);

}  // namespace vq::pack::detail
