// Terminators Packer ("terminators"): its options record, its metadata
// record; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_TERMINATORS_HPP
#define VQ_PACK_FAMILIES_TERMINATORS_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(TerminatorsOptions, 82);

// A Terminators program: its identify reads no field of its own.
struct TerminatorsMetadata {
  static constexpr std::size_t alternative = 35;
  friend bool operator==(const TerminatorsMetadata&, const TerminatorsMetadata&) = default;
};

namespace families {
struct terminators {
  using options = record_slots<TerminatorsOptions>;
  using metadata = record_slots<TerminatorsMetadata>;
  using fieldless_record = TerminatorsOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(terminators)
#endif
