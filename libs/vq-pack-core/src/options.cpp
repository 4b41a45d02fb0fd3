// The special members of the options union, compiled here once: the
// variant's tables for all its alternatives live in this object alone.
#include "vq/pack/options.hpp"

namespace vq::pack {

PackOptions::PackOptions(const PackOptions&) = default;
PackOptions::PackOptions(PackOptions&&) noexcept = default;
PackOptions& PackOptions::operator=(const PackOptions&) = default;
PackOptions& PackOptions::operator=(PackOptions&&) noexcept = default;
PackOptions::~PackOptions() = default;

}  // namespace vq::pack
