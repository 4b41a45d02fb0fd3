#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"VIRU"};
constexpr std::uint64_t kHeaderLen = 20;

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, kHeaderLen); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_godpack_prg(input);
  if (input.size() < kHeaderLen) return std::unexpected(PackError(HeaderTooShort{kHeaderLen, input.size()}));
  if (!has_magic_at(input, 0, "VIRU")) return std::unexpected(PackError(MagicMismatch{0}));
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 12);
  m.header_len = kHeaderLen;
  m.version = "0";
  m.packer_metadata = GodpackMetadata{be32_at(input, 12), be32_at(input, 16)};
  m.family = "godpack";
  m.codec = "godpack";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (program_form(input)) return depack_godpack_prg(input);
  return depack_godpack(input, limit);
}

// Other families' options pack data: only the family's own record asks for
// the program.
PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto* own = std::get_if<GodpackOptions>(&settings.options);
  if (own != nullptr && own->mode == PackMode::prg) return pack_godpack_prg(input);
  return pack_godpack(input);
}

}  // namespace

const SingleVersionOps kGodpackOps{identify, depack, pack};

std::vector<DetectHit> detect_godpack(ByteSpan input) {
  if (has_magic_at(input, 0, "VIRU")) return {DetectHit{"godpack", "0", 0, 0}};
  if (auto segment = program_form(input)) return {DetectHit{"godpack", "0", segment->offset, 0}};
  return {};
}

PackResult<PackMetadata> identify_godpack_prg(ByteSpan input) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(PackFailed{"not a MarlPack PRG executable"}));
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "godpack", "0", c.size(), be32_at(c, 12), segment->offset + kHeaderLen);
  m.packer_metadata = GodpackMetadata{be32_at(c, 12), be32_at(c, 16)};
  return m;
}

// PENDING: the MarlPack two-stage codec and its loader replace these
// answers.
PackResult<ByteVec> depack_godpack(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_godpack"));
}
PackResult<ByteVec> depack_godpack_prg(ByteSpan) { return std::unexpected(not_available_yet("depack_godpack_prg")); }
PackResult<ByteVec> pack_godpack(ByteSpan) { return std::unexpected(not_available_yet("pack_godpack")); }
PackResult<ByteVec> pack_godpack_prg(ByteSpan) { return std::unexpected(not_available_yet("pack_godpack_prg")); }

}  // namespace vq::pack
