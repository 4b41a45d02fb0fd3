#include <array>

#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// PUCrunch 1.0: the 16-byte "PUC!" container, bare or kept as a program's
// data segment.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 1> kMagic = {"PUC!"};

std::optional<LocatedContainer> program(ByteSpan input) { return program_segment(input, kMagic, 16); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program(input)) return identify_pucrunch_prg(input);
  if (input.size() < 16) return std::unexpected(PackError(pack_errors::HeaderTooShort{16, input.size()}));
  if (!has_magic_at(input, 0, "PUC!")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const LengthsHeader h{be32_at(input, 4), be32_at(input, 8)};
  PackMetadata m = lengths_metadata(input, "pucrunch", "1_0", h, PucrunchMetadata{h.unpacked_len, h.packed_len, input[12]});
  m.header_len = 16;
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) {
  if (const auto p = program(input)) return depack_pucrunch(p->container);
  return depack_pucrunch(input);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  PucrunchOptions o;
  if (const auto* given = std::get_if<PucrunchOptions>(&settings.options)) {
    o = *given;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.rle = true;
    o.level = settings.optimal ? 9 : 5;
  }
  return o.mode == PackMode::prg ? pack_pucrunch_prg(input, o) : pack_pucrunch(input, o);
}

}  // namespace

const SingleVersionOps kPucrunchOps{identify, depack, pack};

std::vector<DetectHit> detect_pucrunch(ByteSpan input) {
  if (has_magic_at(input, 0, "PUC!") || program(input)) return {DetectHit{"pucrunch", "1_0", 0, 0}};
  return {};
}

// PENDING: the PUcrunch decoder, encoder and packed-program layer replace
// these answers.
PackResult<ByteVec> depack_pucrunch(ByteSpan) { return std::unexpected(not_available_yet("depack_pucrunch")); }
PackResult<PackMetadata> identify_pucrunch_prg(ByteSpan) {
  return std::unexpected(not_available_yet("identify_pucrunch_prg"));
}
PackResult<ByteVec> pack_pucrunch(ByteSpan, const PucrunchOptions&) {
  return std::unexpected(not_available_yet("pack_pucrunch"));
}
PackResult<ByteVec> pack_pucrunch_prg(ByteSpan, const PucrunchOptions&) {
  return std::unexpected(not_available_yet("pack_pucrunch_prg"));
}

}  // namespace vq::pack
