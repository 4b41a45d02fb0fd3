// The special members and comparisons of the options union, and the
// metadata union's comparison, compiled here once: the variant's tables for
// all their alternatives live in this object alone.
#include "vq/pack/options.hpp"

namespace vq::pack {

PackOptions::PackOptions(const PackOptions&) = default;
PackOptions::PackOptions(PackOptions&&) noexcept = default;
PackOptions& PackOptions::operator=(const PackOptions&) = default;
PackOptions& PackOptions::operator=(PackOptions&&) noexcept = default;
PackOptions::~PackOptions() = default;

bool operator==(const PackOptions& a, const PackOptions& b) {
  return static_cast<const PackOptionsVariant&>(a) == static_cast<const PackOptionsVariant&>(b);
}

bool operator==(const families::all::metadata_union& a, const families::all::metadata_union& b) {
  // The standard's comparison, named so that it is not this function again.
  return std::operator==(a, b);
}

}  // namespace vq::pack
