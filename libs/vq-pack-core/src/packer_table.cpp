// The packer family table: each family's descriptor (its folder's
// family.inc), read in the order of the family list, which is also the
// order detection asks the families in. The headers below hold the shapes
// every descriptor uses; each descriptor includes its own family's headers.
#include "catalogue.hpp"
#include "packers/codec_version.hpp"
#include "packers/option_texts.hpp"
#include "packers/single/single_version.hpp"
#include "prg/stub_rows.hpp"

// Every descriptor, once; the held-apart ones give only their stubs.
#define VQ_PACK_FAMILY_FILE(id) VQ_PACK_STRINGIZE(packers/id/family.inc)
#define VQ_PACK_WITH_HELD_APART
#include "vq/pack/families/list.inc"
#undef VQ_PACK_WITH_HELD_APART

namespace vq::pack {
namespace {

#define VQ_PACK_FAMILY(id) &kFamily_##id,
const PackerFamily* const kRegistry[] = {
#include "vq/pack/families/list.inc"
};
#undef VQ_PACK_FAMILY

#define VQ_PACK_FAMILY(id)
#define VQ_PACK_STUBS(id) kStubs_##id,
#define VQ_PACK_WITH_HELD_APART
constexpr PrgStubFamily kStubFamilies[] = {
#include "vq/pack/families/list.inc"
};
#undef VQ_PACK_WITH_HELD_APART
#undef VQ_PACK_STUBS
#undef VQ_PACK_FAMILY
#undef VQ_PACK_FAMILY_FILE

}  // namespace

std::span<const PackerFamily* const> packer_registry() { return kRegistry; }

std::span<const PrgStubFamily> prg_stub_families() { return kStubFamilies; }

std::size_t families_without_detect() {
  std::size_t n = 0;
  for (const PackerFamily* f : kRegistry) {
    const auto* row = dynamic_cast<const CatalogueFamily*>(f);
    if (row != nullptr && !row->detect_available()) ++n;
  }
  return n;
}

}  // namespace vq::pack
