#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/blax.hpp"

namespace vq::pack {
namespace blax_detail {

PackResult<ByteVec> depack_slot(ByteSpan input, std::optional<std::uint64_t>) { return depack_blax(input); }
PackResult<ByteVec> pack_slot(ByteSpan input, const PackSettings&) { return pack_blax(input); }

}  // namespace blax_detail

PackResult<PackMetadata> identify_blax(ByteSpan input) {
  if (input.size() < 12) return corrupt(0, "Blax stream too short for header");
  if (!has_magic_at(input, 0, "BLAX")) return corrupt(0, "Missing Blax magic signature in header");
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.version = "1_0";
  m.family = "blax";
  m.codec = "blax";
  m.input_len = input.size();
  return m;
}

// PENDING: the Blax decoder and encoder replace these answers.
PackResult<ByteVec> depack_blax(ByteSpan) { return std::unexpected(not_available_yet("depack_blax")); }
PackResult<ByteVec> pack_blax(ByteSpan) { return std::unexpected(not_available_yet("pack_blax")); }

const SingleVersionOps kBlaxOps{identify_blax, blax_detail::depack_slot, blax_detail::pack_slot};

}  // namespace vq::pack
