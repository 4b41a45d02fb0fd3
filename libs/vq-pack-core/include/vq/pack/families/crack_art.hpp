// Crack Art ("crack_art"): its options record; its entry in the family list
// ends the file.
#ifndef VQ_PACK_FAMILIES_CRACK_ART_HPP
#define VQ_PACK_FAMILIES_CRACK_ART_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(CrackArtOptions, 84);

namespace families {
struct crack_art {
  using options = record_slots<CrackArtOptions>;
  using metadata = record_slots<>;
  using fieldless_record = CrackArtOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(crack_art)
#endif
