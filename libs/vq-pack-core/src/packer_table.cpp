// The packer family table: each family's descriptor (its folder's
// family.inc), read in the order of the family list, which is also the
// order detection asks the families in. The headers below declare the
// version shapes and detect rules the descriptors name.
#include "catalogue.hpp"
#include "packers/atomik/versions.hpp"
#include "packers/automation/versions.hpp"
#include "packers/bytekiller/versions.hpp"
#include "packers/codec_version.hpp"
#include "packers/dbug/versions.hpp"
#include "packers/fire/versions.hpp"
#include "packers/ice/versions.hpp"
#include "packers/idragon/versions.hpp"
#include "packers/jam/versions.hpp"
#include "packers/option_texts.hpp"
#include "packers/pfc/versions.hpp"
#include "packers/pfx/versions.hpp"
#include "packers/pmc/versions.hpp"
#include "packers/pompey/versions.hpp"
#include "packers/powerpacker/versions.hpp"
#include "packers/rnc/versions.hpp"
#include "packers/sentry/versions.hpp"
#include "packers/single/single_version.hpp"
#include "packers/speed3/versions.hpp"
#include "packers/thunder/versions.hpp"
#include "packers/turbo/versions.hpp"
#include "packers/vq/versions.hpp"
#include "vq/pack/packers/cranker.hpp"
#include "vq/pack/packers/dek.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/doynamite.hpp"
#include "vq/pack/packers/escape.hpp"
#include "vq/pack/packers/exomizer.hpp"
#include "vq/pack/packers/fourpak.hpp"
#include "vq/pack/packers/gollum.hpp"
#include "vq/pack/packers/happy.hpp"
#include "vq/pack/packers/lha/lha.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/packers/lpacker.hpp"
#include "vq/pack/packers/mbpack.hpp"
#include "vq/pack/packers/mpack.hpp"
#include "vq/pack/packers/pack2.hpp"
#include "vq/pack/packers/pfc.hpp"
#include "vq/pack/packers/qpac.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/packers/single_detects.hpp"
#include "vq/pack/packers/speed3.hpp"

// Every descriptor, once.
#define VQ_PACK_FAMILY_FILE(id) VQ_PACK_STRINGIZE(packers/id/family.inc)
#include "vq/pack/families/list.inc"

namespace vq::pack {
namespace {

#define VQ_PACK_FAMILY(id) &kFamily_##id,
const PackerFamily* const kRegistry[] = {
#include "vq/pack/families/list.inc"
};
#undef VQ_PACK_FAMILY
#undef VQ_PACK_FAMILY_FILE

}  // namespace

std::span<const PackerFamily* const> packer_registry() { return kRegistry; }

std::size_t families_without_detect() {
  std::size_t n = 0;
  for (const PackerFamily* f : kRegistry) {
    const auto* row = dynamic_cast<const CatalogueFamily*>(f);
    if (row != nullptr && !row->detect_available()) ++n;
  }
  return n;
}

}  // namespace vq::pack
