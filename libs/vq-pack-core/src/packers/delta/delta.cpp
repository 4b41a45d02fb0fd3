#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"DF40"};
// Where the hit puts a packed program's data: behind the Delta loader.
constexpr std::uint64_t kLoaderLen = 360;

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_delta_prg(input, "4_0");
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "delta", "4_0", *h, DeltaMetadata{h->unpacked_len, h->packed_len});
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) {
  if (program_form(input)) return depack_delta_prg(input);
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  auto s = container_stream(input);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_delta(s->stream, s->packed_len, s->unpacked_len);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  DeltaOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data, 9};
  if (const auto* own = std::get_if<DeltaOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_delta_prg(input, options);
  return pack_delta(input, options);
}

}  // namespace

const SingleVersionOps kDeltaOps{identify, depack, pack};

std::vector<DetectHit> detect_delta(ByteSpan input) {
  if (program_form(input)) return {DetectHit{"delta", "4_0", kLoaderLen, 0}};
  if (has_magic_at(input, 0, "DF40")) return {DetectHit{"delta", "4_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> identify_delta_prg(ByteSpan input, std::string_view version) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "delta", version, c.size() - 12, be32_at(c, 4), segment->offset + 12);
  m.packer_metadata = DeltaMetadata{be32_at(c, 4), be32_at(c, 8)};
  return m;
}

PackResult<ByteVec> depack_delta_prg(ByteSpan input) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  const std::uint32_t packed = be32_at(c, 8);
  if (c.size() - 12 < packed) return std::unexpected(PackError(CorruptInput{segment->offset, "Delta PRG payload truncated"}));
  return depack_delta(c.subspan(12, packed), packed, be32_at(c, 4));
}

// PENDING: the Delta stream codec and its loader replace these answers.
PackResult<ByteVec> depack_delta(ByteSpan, std::uint64_t, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_delta"));
}
PackResult<ByteVec> pack_delta(ByteSpan, const DeltaOptions&) { return std::unexpected(not_available_yet("pack_delta")); }
PackResult<ByteVec> pack_delta_prg(ByteSpan, const DeltaOptions&) {
  return std::unexpected(not_available_yet("pack_delta_prg"));
}

}  // namespace vq::pack
