#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// "BBC" and then "!" or the digit 2.
bool has_bbc_magic(ByteSpan input) {
  return has_magic_at(input, 0, "BBC") && input.size() >= 4 && (input[3] == '!' || input[3] == '2');
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) { return depack_bbc(input); }
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_bbc(input); }

}  // namespace

const SingleVersionOps kBbcOps{identify_bbc, depack, pack};

PackResult<PackMetadata> identify_bbc(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(CorruptInput{0, "BBC stream too short for header"}));
  if (!has_bbc_magic(input)) return std::unexpected(PackError(CorruptInput{0, "Missing BBC magic signature in header"}));
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.version = "1_0";
  m.family = "bbc";
  m.codec = "bbc";
  m.input_len = input.size();
  return m;
}

std::vector<DetectHit> detect_bbc(ByteSpan input) {
  if (has_bbc_magic(input)) return {DetectHit{"bbc", "1_0", 0, 0}};
  return {};
}

// PENDING: the BBC codec replaces these answers.
PackResult<ByteVec> depack_bbc(ByteSpan) { return std::unexpected(not_available_yet("depack_bbc")); }
PackResult<ByteVec> pack_bbc(ByteSpan) { return std::unexpected(not_available_yet("pack_bbc")); }

}  // namespace vq::pack
