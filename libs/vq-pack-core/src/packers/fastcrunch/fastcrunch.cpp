/*
 * Connects the Fast Cruncher codec to the table of single-version packers and reads its 16-byte
 * header without decoding the stream. Identification needs the whole header and then one of the
 * two magics, while detection looks at the magic alone, so a hit does not promise that
 * identification succeeds.
 */
#include <algorithm>

#include "packers/fastcrunch/fastcrunch_codec.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

PackResult<ByteVec> fastcrunch_version_depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_fastcrunch(input, limit);
}
PackResult<ByteVec> fastcrunch_version_pack(ByteSpan input, const PackSettings&) { return pack_fastcrunch(input); }

}  // namespace

const SingleVersionOps kFastcrunchOps{identify_fastcrunch, fastcrunch_version_depack, fastcrunch_version_pack};

PackResult<PackMetadata> identify_fastcrunch(ByteSpan input) {
  if (input.size() < fastcrunch::kHeaderLen) {
    return std::unexpected(PackError(HeaderTooShort{fastcrunch::kHeaderLen, input.size()}));
  }
  if (!fastcrunch::has_magic(input)) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint32_t packed = be32_at(input, 10);
  const std::uint32_t unpacked = be32_at(input, 6);
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = fastcrunch::kHeaderLen;
  m.version = "2_0";
  m.packer_metadata = FastcrunchMetadata{unpacked, input[14]};
  m.family = "fastcrunch";
  m.codec = "fastcrunch";
  // The stored length leaves out the header, so it is added here, in 64 bits: a stored 0xFFFFFFFF
  // would wrap to 15 in 32. A cut-off input reports the bytes it has.
  m.input_len = std::min<std::uint64_t>(input.size(), std::uint64_t{packed} + fastcrunch::kHeaderLen);
  return m;
}

std::vector<DetectHit> detect_fastcrunch(ByteSpan input) {
  if (fastcrunch::has_magic(input)) return {DetectHit{"fastcrunch", "2_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
