// The Delta decoder, its container and packed-program forms, the family's
// detect and the operations of its one version.
#include "packers/codec_support.hpp"
#include "packers/interleaved_bits.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/delta.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"DF40"};
// A gamma number stops growing here, past any length or offset that an
// output held to a 32-bit length can use: the copy's clamp and the offset
// check still see it for what it is, and no run of bits wraps it round to a
// small offset that would pass.
constexpr std::uint64_t kGammaCeiling = std::uint64_t{1} << 32;

// A packed program: a data segment of 12 bytes or more, inside the file,
// that starts with "DF40".
std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_delta_prg(input, "4_0");
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "delta", "4_0", *h, DeltaMetadata{h->unpacked_len, h->packed_len});
}

// The caller's limit, or the default one when none is given: a declared
// length is never reserved unchecked.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (program_form(input)) return depack_delta_prg(input, bound);
  return depack_delta_container(input, bound);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  DeltaOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data, 9};
  if (const auto* own = std::get_if<DeltaOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_delta_prg(input, options);
  return pack_delta(input, options);
}

}  // namespace

// The level 9 default is the optimal parse, so asking for one is no
// refusal.
const SingleVersionOps kDeltaOps{identify, depack, pack, PackSettingsCheck::AcceptOptimal};

std::vector<DetectHit> detect_delta(ByteSpan input) {
  // The data segment's own offset: a program's header may place it anywhere,
  // and a hit never points past the input.
  if (const auto found = program_form(input)) return {DetectHit{"delta", "4_0", found->offset, 0}};
  if (has_magic_at(input, 0, "DF40")) return {DetectHit{"delta", "4_0", 0, 0}};
  return {};
}

bool is_delta_prg(ByteSpan input) { return program_form(input).has_value(); }

PackResult<PackMetadata> identify_delta_prg(ByteSpan input, std::string_view version) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "delta", version, c.size() - 12, be32_at(c, 4), segment->offset + 12);
  m.packer_metadata = DeltaMetadata{be32_at(c, 4), be32_at(c, 8)};
  return m;
}

PackResult<ByteVec> depack_delta_prg(ByteSpan input, std::uint64_t limit) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  const std::uint32_t packed = be32_at(c, 8);
  if (c.size() - 12 < packed) {
    return std::unexpected(PackError(CorruptInput{segment->offset, "Delta PRG payload truncated"}));
  }
  return depack_delta(c.subspan(12, packed), packed, be32_at(c, 4), limit);
}

PackResult<ByteVec> depack_delta_container(ByteSpan container, std::uint64_t limit) {
  auto h = read_lengths_header(container, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  auto s = container_stream(container);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_delta(s->stream, s->packed_len, s->unpacked_len, limit);
}

PackResult<ByteVec> depack_delta(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                                 std::uint64_t limit) {
  return depack_gamma_pair_stream(stream.first(std::min<std::uint64_t>(packed_len, stream.size())), unpacked_len,
                                  limit, kGammaCeiling);
}

}  // namespace vq::pack
