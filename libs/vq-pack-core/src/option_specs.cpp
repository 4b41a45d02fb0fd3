/*
 * Finds the option specs for a family id and version id, giving an empty span when the pair is
 * unknown.
 */
#include "vq/pack/option_specs.hpp"

#include "vq/pack/packers/crm.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

std::span<const OptionSpec> option_specs_for(std::string_view family_id, std::string_view version_id) {
  if (const PackerFamily* family = find_packer_family(family_id)) {
    for (const PackerVersion* v : family->versions()) {
      if (v->version_id() == version_id) return v->option_specs();
    }
    // A registered family ends here, so the crm test below is reached only by ids the registry
    // lacks.
    return {};
  }
  const PackerVersion& crm = crm_version();
  if (family_id == "crm" && version_id == crm.version_id()) return crm.option_specs();
  return {};
}

}  // namespace vq::pack
