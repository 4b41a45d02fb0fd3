#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// The Carebears Squish 1.0: its reader, decoder and packer take the whole
// container.
namespace vq::pack {
namespace {

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) { return depack_sqsh(input); }
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_sqsh(input); }

}  // namespace

const SingleVersionOps kSqshOps{identify_sqsh, depack, pack};

std::vector<DetectHit> detect_sqsh(ByteSpan input) {
  if (has_magic_at(input, 0, "SQSH") || has_magic_at(input, 0, "SQS!") || has_magic_at(input, 0, "TCB!")) {
    return {DetectHit{"sqsh", "1_0", 0, 0}};
  }
  return {};
}

// PENDING: the SQSH header reader, decoder and packer replace these answers.
PackResult<PackMetadata> identify_sqsh(ByteSpan) { return std::unexpected(not_available_yet("identify_sqsh")); }
PackResult<ByteVec> depack_sqsh(ByteSpan) { return std::unexpected(not_available_yet("depack_sqsh")); }
PackResult<ByteVec> pack_sqsh(ByteSpan) { return std::unexpected(not_available_yet("pack_sqsh")); }

}  // namespace vq::pack
