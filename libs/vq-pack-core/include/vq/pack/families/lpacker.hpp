// L-Packer Deflate Cruncher ("lpacker"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_LPACKER_HPP
#define VQ_PACK_FAMILIES_LPACKER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(LpackerOptions, 6, 60);

// The container header's two lengths: unpacked and stream.
VQ_PACK_LENGTHS_METADATA(LpackerMetadata, 43);

PackResult<LpackerOptions> parse_lpacker_options(OptionEntries entries);

namespace families {
struct lpacker {
  using options = record_slots<LpackerOptions>;
  using metadata = record_slots<LpackerMetadata>;
  static constexpr auto parse = &parse_lpacker_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(lpacker)
#endif
