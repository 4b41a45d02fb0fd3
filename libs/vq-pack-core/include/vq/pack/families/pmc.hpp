// PowerPlayer Music Compressor ("pmc"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_PMC_HPP
#define VQ_PACK_FAMILIES_PMC_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(PmcOptions, 34);

// Whether the block codes byte-wise differences ("SFCD").
struct PmcMetadata {
  static constexpr std::size_t alternative = 50;
  bool is_sfcd = false;
  friend bool operator==(const PmcMetadata&, const PmcMetadata&) = default;
};

PackResult<PmcOptions> parse_pmc_options(OptionEntries entries);

namespace families {
struct pmc {
  using options = record_slots<PmcOptions>;
  using metadata = record_slots<PmcMetadata>;
  static constexpr auto parse = &parse_pmc_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pmc)
#endif
