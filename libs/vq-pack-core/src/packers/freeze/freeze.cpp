#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// "FrZ!", or the two bytes 0x1F 0x9E or 0x1F 0x9F that the LZW-style
// headers start with.
bool has_freeze_magic(ByteSpan input) {
  if (input.size() >= 2 && input[0] == 0x1F && (input[1] == 0x9E || input[1] == 0x9F)) return true;
  return has_magic_at(input, 0, "FrZ!");
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) { return depack_freeze(input); }
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_freeze(input); }

}  // namespace

const SingleVersionOps kFreezeOps{identify_freeze, depack, pack};

PackResult<PackMetadata> identify_freeze(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(CorruptInput{0, "Freeze stream too short for header"}));
  if (!has_freeze_magic(input)) {
    return std::unexpected(PackError(CorruptInput{0, "Missing Freeze magic signature in header"}));
  }
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.version = "1_0";
  m.family = "freeze";
  m.codec = "freeze";
  m.input_len = input.size();
  return m;
}

std::vector<DetectHit> detect_freeze(ByteSpan input) {
  if (has_freeze_magic(input)) return {DetectHit{"freeze", "1_0", 0, 0}};
  return {};
}

// PENDING: the Freeze LZW codec replaces these answers.
PackResult<ByteVec> depack_freeze(ByteSpan) { return std::unexpected(not_available_yet("depack_freeze")); }
PackResult<ByteVec> pack_freeze(ByteSpan) { return std::unexpected(not_available_yet("pack_freeze")); }

}  // namespace vq::pack
