#include "../codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// Quartet 1.0: the "QPK!" or "QPK2" sample container.
namespace vq::pack {
namespace {

bool has_quartet_magic(ByteSpan input) { return has_magic_at(input, 0, "QPK!") || has_magic_at(input, 0, "QPK2"); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (input.size() < 12) return corrupt(0, "Quartet stream too short for header");
  if (!has_quartet_magic(input)) return corrupt(0, "Missing Quartet magic signature in header");
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.version = "1_0";
  m.family = "quartet";
  m.codec = "quartet";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) { return depack_quartet(input); }
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_quartet(input, QuartetOptions{}); }

}  // namespace

const SingleVersionOps kQuartetOps{identify, depack, pack};

std::vector<DetectHit> detect_quartet(ByteSpan input) {
  if (has_quartet_magic(input)) return {DetectHit{"quartet", "1_0", 0, 0}};
  return {};
}

// PENDING: the Quartet decoder and packer replace these answers.
PackResult<ByteVec> depack_quartet(ByteSpan) { return std::unexpected(not_available_yet("depack_quartet")); }
PackResult<ByteVec> pack_quartet(ByteSpan, const QuartetOptions&) {
  return std::unexpected(not_available_yet("pack_quartet"));
}

}  // namespace vq::pack
