#include "../codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// Shrink 1.0: a big-endian unpacked length and an LZHUF stream, with no
// magic at all.
namespace vq::pack {
namespace {

constexpr std::uint32_t kGuard = 0x4000000;

PackResult<PackMetadata> identify(ByteSpan input) {
  auto unpacked = check_shrink_container(input);
  if (!unpacked) return std::unexpected(std::move(unpacked.error()));
  PackMetadata m;
  m.packed_len = input.size() - 4;
  m.unpacked_len = *unpacked;
  m.header_len = 4;
  m.version = "1_0";
  m.family = "shrink";
  m.codec = "shrink";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) { return depack_shrink(input); }
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_shrink(input); }

}  // namespace

// The detection path accepts only a stream that is consumed whole.
const SingleVersionOps kShrinkOps{identify, depack, pack, PackSettingsCheck::RefuseOptimal, nullptr, depack_shrink_exact};

PackResult<std::uint32_t> check_shrink_container(ByteSpan input) {
  if (input.size() < 5) return corrupt(0, "Shrink container too short for the 4-byte length and a coded byte");
  const std::uint32_t unpacked = be32_at(input, 0);
  if (unpacked == 0) return corrupt(0, "Shrink container declares a zero unpacked length");
  if (unpacked > kGuard) return corrupt(0, "Shrink container declares an unpacked length past the guard");
  return unpacked;
}

// Without a magic the rule proposes nearly every input; it stays tentative
// and its depack on the detection path accepts only a stream consumed whole.
std::vector<DetectHit> detect_shrink(ByteSpan input) {
  if (input.size() > 5 && check_shrink_container(input)) return {DetectHit{"shrink", "1_0", 0, 2}};
  return {};
}

// PENDING: the LZHUF decoder (plain and exact) and the Shrink packer
// replace these answers.
PackResult<ByteVec> depack_shrink(ByteSpan) { return std::unexpected(not_available_yet("depack_shrink")); }
PackResult<ByteVec> depack_shrink_exact(ByteSpan) { return std::unexpected(not_available_yet("depack_shrink_exact")); }
PackResult<ByteVec> pack_shrink(ByteSpan) { return std::unexpected(not_available_yet("pack_shrink")); }

}  // namespace vq::pack
