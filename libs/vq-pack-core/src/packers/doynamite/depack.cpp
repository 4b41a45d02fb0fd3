// The Doynamite decoder, its container and packed-program forms, and the
// operations of its one version.
#include "packers/codec_support.hpp"
#include "packers/interleaved_bits.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/doynamite.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"DOYN"};
constexpr std::uint32_t kMagicWord = 0x444F594E;
constexpr std::string_view kNotProgram = "not a Doynamite PRG executable";
// A gamma number stops growing here: far past any length or distance a
// 32-bit output can hold, so the copy's clamp or the distance check still
// sees it for what it is, and no run of bits can wrap it round.
constexpr std::uint64_t kGammaCeiling = std::uint64_t{1} << 40;

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackMetadata container_metadata(ByteSpan input, const DoynamiteHeader& h) {
  PackMetadata m;
  m.packed_len = h.payload_len;
  m.unpacked_len = h.unpacked_len;
  m.header_len = kDoynamiteHeaderLen;
  m.version = "1_0";
  m.packer_metadata = DoynamiteMetadata{h.unpacked_len, h.payload_len};
  m.family = "doynamite";
  m.codec = "doynamite";
  m.input_len = input.size();
  return m;
}

}  // namespace

PackResult<DoynamiteHeader> read_doynamite_header(ByteSpan input) {
  if (input.size() < kDoynamiteHeaderLen) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  if (!is_doynamite_container(input)) return std::unexpected(PackError(MagicMismatch{0}));
  return DoynamiteHeader{be32_at(input, 4), be32_at(input, 8), be32_at(input, 0)};
}

bool is_doynamite_container(ByteSpan input) { return has_magic_at(input, 0, "DOYN"); }

void write_doynamite_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t payload_len) {
  for (const std::uint32_t v : {kMagicWord, unpacked_len, payload_len}) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  }
}

PackResult<ByteVec> depack_doynamite(ByteSpan stream, std::uint64_t stream_len, std::uint64_t unpacked_len,
                                     std::uint64_t limit) {
  // The distance less one: a low byte, behind the gamma of the bits above
  // it when the form bit says so.
  const auto read_match = [](InterleavedBitReader& r) -> PackResult<InterleavedMatch> {
    InterleavedMatch m;
    std::uint64_t high = 0;
    unsigned form = 0;
    if (!r.gamma(m.length) || !r.bit(form) || (form == 1 && !r.gamma(high))) return r.bits_ran_out();
    std::uint8_t low = 0;
    if (!r.byte(low)) return r.bytes_ran_out();
    m.distance = (form == 1 ? high << 8 : 0) + low + 1;
    return m;
  };
  return depack_interleaved_stream(stream.first(std::min<std::uint64_t>(stream_len, stream.size())), unpacked_len,
                                   limit, kGammaCeiling, read_match);
}

PackResult<ByteVec> depack_doynamite_container(ByteSpan container, std::uint64_t limit) {
  auto h = read_doynamite_header(container);
  if (!h) return std::unexpected(std::move(h.error()));
  if (container.size() - kDoynamiteHeaderLen < h->payload_len) {
    return corrupt(container.size(), "truncated container payload");
  }
  return depack_doynamite(container.subspan(kDoynamiteHeaderLen, h->payload_len), h->payload_len, h->unpacked_len,
                          limit);
}

bool is_doynamite_prg(ByteSpan input) { return program_form(input).has_value(); }

PackResult<ByteVec> depack_doynamite_prg(ByteSpan input, std::uint64_t limit) {
  const auto segment = program_form(input);
  if (!segment) return pack_failed(kNotProgram);
  return depack_doynamite_container(segment->container, limit);
}

PackResult<PackMetadata> identify_doynamite_prg(ByteSpan input) {
  const auto segment = program_form(input);
  if (!segment) return pack_failed(kNotProgram);
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "doynamite", "1_0", c.size(), be32_at(c, 4), segment->offset + 12);
  m.packer_metadata = DoynamiteMetadata{be32_at(c, 4), be32_at(c, 8)};
  return m;
}

std::vector<DetectHit> detect_doynamite(ByteSpan input) {
  if (is_doynamite_container(input) || program_form(input)) return {DetectHit{"doynamite", "1_0", 0, 0}};
  return {};
}

namespace {

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_doynamite_prg(input);
  auto h = read_doynamite_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  return container_metadata(input, *h);
}

// Both depacks hold the declared length to a limit before reserving it: the
// caller's, or the default one.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto located = locate_prg_container(input, kMagics, 12);
  if (!located) return std::unexpected(std::move(located.error()));
  return depack_doynamite_container(located->container, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  DoynamiteOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data,
                           static_cast<std::uint8_t>(settings.optimal ? 9 : 5)};
  if (const auto* own = std::get_if<DoynamiteOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_doynamite_prg(input, options);
  return pack_doynamite(input, options);
}

}  // namespace

const SingleVersionOps kDoynamiteOps{identify, depack, pack};

}  // namespace vq::pack
