#include <algorithm>

#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

bool has_fastcrunch_magic(ByteSpan input) { return has_magic_at(input, 0, "FC2!") || has_magic_at(input, 0, "FST2"); }

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_fastcrunch(input, limit);
}
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_fastcrunch(input); }

}  // namespace

const SingleVersionOps kFastcrunchOps{identify_fastcrunch, depack, pack};

PackResult<PackMetadata> identify_fastcrunch(ByteSpan input) {
  if (input.size() < 16) return std::unexpected(PackError(HeaderTooShort{16, input.size()}));
  if (!has_fastcrunch_magic(input)) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint32_t packed = be32_at(input, 10);
  const std::uint32_t unpacked = be32_at(input, 6);
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = 16;
  m.version = "2_0";
  m.packer_metadata = FastcrunchMetadata{unpacked, input[14]};
  m.family = "fastcrunch";
  m.codec = "fastcrunch";
  m.input_len = std::min<std::uint64_t>(input.size(), std::uint64_t{packed} + 16);
  return m;
}

std::vector<DetectHit> detect_fastcrunch(ByteSpan input) {
  if (has_fastcrunch_magic(input)) return {DetectHit{"fastcrunch", "2_0", 0, 0}};
  return {};
}

// PENDING: the Fast Cruncher codec replaces these answers.
PackResult<ByteVec> depack_fastcrunch(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_fastcrunch"));
}
PackResult<ByteVec> pack_fastcrunch(ByteSpan) { return std::unexpected(not_available_yet("pack_fastcrunch")); }

}  // namespace vq::pack
