// Program File Cruncher ("pfc"): its options record and what its identify
// reads; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_PFC_HPP
#define VQ_PACK_FAMILIES_PFC_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(PfcOptions, 33);

// The length of a container's run table and the bytes its runs fill.
struct PfcMetadata {
  static constexpr std::size_t alternative = 40;
  std::uint64_t control_len = 0;
  std::uint64_t run_total = 0;
  friend bool operator==(const PfcMetadata&, const PfcMetadata&) = default;
};

namespace families {
struct pfc {
  using options = record_slots<PfcOptions>;
  using metadata = record_slots<PfcMetadata>;
  using fieldless_record = PfcOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pfc)
#endif
