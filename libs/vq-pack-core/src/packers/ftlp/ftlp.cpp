#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/interleaved_bits.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"FTL2"};
// Where the hit puts a packed program's data: behind the F-Packer 2 loader.
constexpr std::uint64_t kLoaderLen = 342;

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_ftlp_prg(input, "2_0");
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "ftlp", "2_0", *h, FtlpMetadata{h->unpacked_len, h->packed_len});
}

// Both depacks hold the declared length to a limit before reserving it: the
// caller's, or the default one.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto located = locate_prg_container(input, kMagics, 12);
  if (!located) return std::unexpected(std::move(located.error()));
  auto s = container_stream(located->container);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_ftlp(s->stream, s->packed_len, s->unpacked_len, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  FtlpOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data,
                      static_cast<std::uint8_t>(settings.optimal ? 9 : 5)};
  if (const auto* own = std::get_if<FtlpOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_ftlp_prg(input, options);
  return pack_ftlp(input, options);
}

}  // namespace

const SingleVersionOps kFtlpOps{identify, depack, pack};

std::vector<DetectHit> detect_ftlp(ByteSpan input) {
  if (has_magic_at(input, 0, "FTL2")) return {DetectHit{"ftlp", "2_0", 0, 0}};
  if (program_form(input)) return {DetectHit{"ftlp", "2_0", kLoaderLen, 0}};
  return {};
}

PackResult<PackMetadata> identify_ftlp_prg(ByteSpan input, std::string_view version) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  return program_metadata(input, "ftlp", version, c.size() - 12, be32_at(c, 4), segment->offset + 12);
}

namespace {

// A gamma value stops growing at the largest 32-bit number: a length past
// it is cut to the output anyway, and a distance that large exceeds any
// output a 32-bit header declares, so a long run of bits cannot wrap it
// round into a valid one.
constexpr std::uint64_t kGammaCeiling = 0xFFFFFFFF;

}  // namespace

PackResult<ByteVec> depack_ftlp(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                                std::uint64_t limit) {
  return depack_gamma_pair_stream(stream.first(std::min<std::uint64_t>(packed_len, stream.size())), unpacked_len,
                                  limit, kGammaCeiling);
}

PackResult<ByteVec> depack_ftlp_container(ByteSpan input, std::uint64_t limit) {
  if (auto h = read_lengths_header(input, kMagics); !h) return std::unexpected(std::move(h.error()));
  auto s = container_stream(input);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_ftlp(s->stream, s->packed_len, s->unpacked_len, limit);
}

}  // namespace vq::pack
