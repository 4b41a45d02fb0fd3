#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"AP01", "AP32"};

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_aplib_prg(input);
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "aplib", "1_0", *h, AplibMetadata{h->unpacked_len, h->packed_len});
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto located = locate_prg_container(input, kMagics, 12);
  if (!located) return std::unexpected(std::move(located.error()));
  return depack_aplib(located->container, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  AplibOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data,
                       settings.optimal ? AplibLevel::optimal : AplibLevel::fast};
  if (const auto* own = std::get_if<AplibOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_aplib_prg(input, options);
  return pack_aplib(input, options);
}

}  // namespace

const SingleVersionOps kAplibOps{identify, depack, pack};

std::vector<DetectHit> detect_aplib(ByteSpan input) {
  if (has_magic_at(input, 0, "AP01") || has_magic_at(input, 0, "AP32") || program_form(input)) {
    return {DetectHit{"aplib", "1_0", 0, 0}};
  }
  return {};
}

PackResult<PackMetadata> identify_aplib_prg(ByteSpan input) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(PackFailed{"not an aPLib PRG executable"}));
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "aplib", "1_0", c.size(), be32_at(c, 4), segment->offset + 12);
  m.packer_metadata = AplibMetadata{be32_at(c, 4), be32_at(c, 8)};
  return m;
}

// PENDING: the aPLib stream codec and its loader replace these answers.
PackResult<ByteVec> depack_aplib(ByteSpan, std::uint64_t) { return std::unexpected(not_available_yet("depack_aplib")); }
PackResult<ByteVec> pack_aplib(ByteSpan, const AplibOptions&) {
  return std::unexpected(not_available_yet("pack_aplib"));
}
PackResult<ByteVec> pack_aplib_prg(ByteSpan, const AplibOptions&) {
  return std::unexpected(not_available_yet("pack_aplib_prg"));
}

}  // namespace vq::pack
