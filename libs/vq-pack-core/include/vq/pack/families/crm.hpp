// Crunch-Mania ("crm"): its options record, its metadata record; its entry in
// the family list ends the file.
#ifndef VQ_PACK_FAMILIES_CRM_HPP
#define VQ_PACK_FAMILIES_CRM_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(CrmOptions, 5);

// A Crunch-Mania header: its mode ("Crunch-Mania Standard" or "Crunch-Mania
// LZH") and the two flags the magic sets.
struct CrmMetadata {
  static constexpr std::size_t alternative = 19;
  std::string_view variant;
  bool lzh = false;
  bool delta = false;
  friend bool operator==(const CrmMetadata&, const CrmMetadata&) = default;
};

namespace families {
struct crm {
  using options = record_slots<CrmOptions>;
  using metadata = record_slots<CrmMetadata>;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(crm)
#endif
