#include <algorithm>

#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) { return depack_abspack(input, limit); }
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_abspack(input); }

}  // namespace

const SingleVersionOps kAbspackOps{identify_abspack, depack, pack};

PackResult<PackMetadata> identify_abspack(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "ABSP")) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint32_t packed = be32_at(input, 8);
  const std::uint32_t unpacked = be32_at(input, 4);
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = 12;
  m.version = "0_3";
  m.packer_metadata = AbspackMetadata{unpacked};
  m.family = "abspack";
  m.codec = "abspack";
  m.input_len = std::min<std::uint64_t>(input.size(), std::uint64_t{packed} + 12);
  return m;
}

std::vector<DetectHit> detect_abspack(ByteSpan input) {
  if (has_magic_at(input, 0, "ABSP")) return {DetectHit{"abspack", "0_3", 0, 0}};
  return {};
}

// PENDING: the "ABSP" codec replaces these answers.
PackResult<ByteVec> depack_abspack(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_abspack"));
}
PackResult<ByteVec> pack_abspack(ByteSpan) { return std::unexpected(not_available_yet("pack_abspack")); }

}  // namespace vq::pack
