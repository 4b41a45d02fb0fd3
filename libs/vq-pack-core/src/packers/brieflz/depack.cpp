// The BriefLZ decoder, its container and packed-program forms, and the
// operations of its one version.
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/brieflz.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"BLZ1"};
constexpr std::uint32_t kMagicWord = 0x424C5A31;
constexpr std::string_view kNotProgram = "not a BriefLZ PRG executable";

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_brieflz_prg(input);
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "brieflz", "1_0", *h, BrieflzMetadata{h->unpacked_len, h->packed_len});
}

// Both depacks hold the declared length to a limit before reserving it: the
// caller's, or the default one.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto located = locate_prg_container(input, kMagics, 12);
  if (!located) return std::unexpected(std::move(located.error()));
  auto s = container_stream(located->container);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_brieflz(s->stream, s->packed_len, s->unpacked_len, limit.value_or(kDefaultDepackLimit));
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
  if (!segment) return pack_failed(kNotProgram);
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "brieflz", "1_0", c.size(), be32_at(c, 4), segment->offset + 12);
  m.packer_metadata = BrieflzMetadata{be32_at(c, 4), be32_at(c, 8)};
  return m;
}

PackResult<BrieflzHeader> parse_brieflz_header(ByteSpan input) {
  if (input.size() < kBrieflzHeaderLen) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  if (!is_brieflz_container(input)) return std::unexpected(PackError(MagicMismatch{0}));
  return BrieflzHeader{be32_at(input, 4), be32_at(input, 8), be32_at(input, 0)};
}

bool is_brieflz_container(ByteSpan input) { return has_magic_at(input, 0, "BLZ1"); }

void write_brieflz_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t packed_len) {
  for (const std::uint32_t v : {kMagicWord, unpacked_len, packed_len}) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  }
}

PackResult<ByteVec> depack_brieflz(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                                   std::uint64_t limit) {
  return depack_doynamite(stream, packed_len, unpacked_len, limit);
}

PackResult<ByteVec> depack_brieflz_container(ByteSpan input, std::uint64_t limit) {
  auto h = parse_brieflz_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  if (input.size() - kBrieflzHeaderLen < h->packed_len) return corrupt(input.size(), "truncated container payload");
  return depack_brieflz(input.subspan(kBrieflzHeaderLen, h->packed_len), h->packed_len, h->unpacked_len, limit);
}

bool is_brieflz_prg(ByteSpan input) { return program_form(input).has_value(); }

PackResult<ByteVec> depack_brieflz_prg(ByteSpan input, std::uint64_t limit) {
  const auto segment = program_form(input);
  if (!segment) return pack_failed(kNotProgram);
  return depack_brieflz_container(segment->container, limit);
}

}  // namespace vq::pack
