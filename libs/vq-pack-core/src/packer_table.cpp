#include "vq/pack/registry.hpp"

namespace vq::pack {

// PENDING: the packer family table replaces this empty list; until then no
// family is registered and every lookup answers that the packer is not
// registered.
std::span<const PackerFamily* const> packer_registry() { return {}; }

}  // namespace vq::pack
