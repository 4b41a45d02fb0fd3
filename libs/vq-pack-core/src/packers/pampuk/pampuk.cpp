#include <array>

#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// Pampuk 1.0: the "PAMP" container, bare or kept as a program's data
// segment behind the 360-byte loader.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 1> kMagic = {"PAMP"};
constexpr std::uint64_t kLoaderLen = 360;

std::optional<LocatedContainer> program(ByteSpan input) { return program_segment(input, kMagic, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program(input)) return identify_pampuk_prg(input, "1_0");
  auto h = read_lengths_header(input, kMagic);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "pampuk", "1_0", *h, PampukMetadata{h->unpacked_len, h->packed_len});
}

// The container must hold its packed length: a program's is measured
// against its data segment, a bare one against the input.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) {
  const auto p = program(input);
  const ByteSpan container = p ? p->container : input;
  if (!p) {
    if (auto h = read_lengths_header(input, kMagic); !h) return std::unexpected(std::move(h.error()));
  }
  auto s = container_stream(container);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_pampuk(s->stream, s->packed_len, s->unpacked_len);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  PampukOptions o;
  if (const auto* given = std::get_if<PampukOptions>(&settings.options)) {
    o = *given;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.level = settings.optimal ? 9 : 5;
  }
  return o.mode == PackMode::prg ? pack_pampuk_prg(input, o) : pack_pampuk(input, o);
}

}  // namespace

const SingleVersionOps kPampukOps{identify, depack, pack};

// A program's hit names the loader's length, whatever its text segment says.
std::vector<DetectHit> detect_pampuk(ByteSpan input) {
  if (has_magic_at(input, 0, "PAMP")) return {DetectHit{"pampuk", "1_0", 0, 0}};
  if (program(input)) return {DetectHit{"pampuk", "1_0", kLoaderLen, 0}};
  return {};
}

// PENDING: the Pampuk decoder, packer and packed-program test replace these
// answers.
PackResult<ByteVec> depack_pampuk(ByteSpan, std::uint64_t, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_pampuk"));
}
PackResult<PackMetadata> identify_pampuk_prg(ByteSpan, std::string_view) {
  return std::unexpected(not_available_yet("identify_pampuk_prg"));
}
PackResult<ByteVec> pack_pampuk(ByteSpan, const PampukOptions&) { return std::unexpected(not_available_yet("pack_pampuk")); }
PackResult<ByteVec> pack_pampuk_prg(ByteSpan, const PampukOptions&) {
  return std::unexpected(not_available_yet("pack_pampuk_prg"));
}

}  // namespace vq::pack
