#include <array>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/families/lpacker.hpp"
#include "vq/pack/packers/lpacker.hpp"
#include "vq/pack/packers/prg_mode.hpp"

// L-Packer 1.0: its container bare or kept as a packed program's data
// segment, and the version operations over both.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 2> kMagics = {"LPAK", "LPAC"};
constexpr std::uint64_t kHeaderLen = 12;

std::optional<LocatedContainer> program(ByteSpan input) { return program_segment(input, kMagics, kHeaderLen); }

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (program(input)) return depack_lpacker_prg(input, bound);
  return depack_lpacker_container(input, bound);
}

// The family's own options as they stand; another family's give the mode,
// and the deepest search when they ask for the best packing.
PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  LpackerOptions o;
  if (const auto* own = std::get_if<LpackerOptions>(&settings.options)) {
    o = *own;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.level = settings.optimal ? 9 : 6;
  }
  if (o.mode == PackMode::prg) return pack_lpacker_prg(input, o.level);
  return pack_lpacker(input, o.level);
}

}  // namespace

const SingleVersionOps kLpackerOps{identify_lpacker, depack, pack};

std::vector<DetectHit> detect_lpacker(ByteSpan input) {
  if (has_magic_at(input, 0, "LPAK") || has_magic_at(input, 0, "LPAC") || program(input)) {
    return {DetectHit{"lpacker", "1_0", 0, 0}};
  }
  return {};
}

bool is_lpacker_prg(ByteSpan input) { return program(input).has_value(); }

PackResult<PackMetadata> identify_lpacker(ByteSpan input) {
  if (program(input)) return identify_lpacker_prg(input);
  VQ_PACK_TRY(header, read_lengths_header(input, kMagics));
  return lengths_metadata(input, "lpacker", "1_0", header, LpackerMetadata{header.unpacked_len, header.packed_len});
}

PackResult<PackMetadata> identify_lpacker_prg(ByteSpan input) {
  const auto p = program(input);
  if (!p) return pack_failed("not an L-Packer PRG executable");
  const std::uint32_t unpacked = be32_at(p->container, 4);
  PackMetadata m = program_metadata(input, "lpacker", "1_0", p->container.size(), unpacked, p->offset + kHeaderLen);
  m.packer_metadata = LpackerMetadata{unpacked, be32_at(p->container, 8)};
  return m;
}

PackResult<ByteVec> depack_lpacker_prg(ByteSpan input, std::uint64_t limit) {
  const auto p = program(input);
  if (!p) return pack_failed("not an L-Packer PRG executable");
  return depack_lpacker(p->container.subspan(kHeaderLen), be32_at(p->container, 4), limit);
}

}  // namespace vq::pack
