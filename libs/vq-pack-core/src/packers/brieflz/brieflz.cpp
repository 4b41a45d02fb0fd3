#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"BLZ1"};

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_brieflz_prg(input);
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "brieflz", "1_0", *h, BrieflzMetadata{h->unpacked_len, h->packed_len});
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) {
  auto located = locate_prg_container(input, kMagics, 12);
  if (!located) return std::unexpected(std::move(located.error()));
  auto s = container_stream(located->container);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_brieflz(s->stream, s->packed_len, s->unpacked_len);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  BrieflzOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data,
                         static_cast<std::uint8_t>(settings.optimal ? 9 : 5)};
  if (const auto* own = std::get_if<BrieflzOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_brieflz_prg(input, options);
  return pack_brieflz(input, options);
}

}  // namespace

const SingleVersionOps kBrieflzOps{identify, depack, pack};

std::vector<DetectHit> detect_brieflz(ByteSpan input) {
  if (has_magic_at(input, 0, "BLZ1") || program_form(input)) return {DetectHit{"brieflz", "1_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> identify_brieflz_prg(ByteSpan input) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(PackFailed{"not a BriefLZ PRG executable"}));
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "brieflz", "1_0", c.size(), be32_at(c, 4), segment->offset + 12);
  m.packer_metadata = BrieflzMetadata{be32_at(c, 4), be32_at(c, 8)};
  return m;
}

// PENDING: the BriefLZ codec and its loader replace these answers.
PackResult<ByteVec> depack_brieflz(ByteSpan, std::uint64_t, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_brieflz"));
}
PackResult<ByteVec> pack_brieflz(ByteSpan, const BrieflzOptions&) {
  return std::unexpected(not_available_yet("pack_brieflz"));
}
PackResult<ByteVec> pack_brieflz_prg(ByteSpan, const BrieflzOptions&) {
  return std::unexpected(not_available_yet("pack_brieflz_prg"));
}

}  // namespace vq::pack
