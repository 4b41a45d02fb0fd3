// The Gollum decoder, its container and packed-program forms, the family's
// detect and the operations that both versions share.
#include "packers/codec_support.hpp"
#include "packers/codec_version.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/gollum.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kTruncated = "Gollum payload truncated";

bool magic_at(ByteSpan input, std::uint64_t pos) {
  return has_magic_at(input, pos, "GOLM") || has_magic_at(input, pos, kGollumAltMagic);
}

// The container of a packed program, cut to the length its header
// declares; a program that holds less is `CorruptInput` at the length it
// has from 378 on.
PackResult<ByteSpan> program_container(ByteSpan input) {
  const ByteSpan rest = input.subspan(kGollumContainerAt);
  const std::uint64_t need = std::uint64_t{be32_at(rest, 8)} + kGollumHeaderLen;
  if (rest.size() < need) return corrupt(rest.size(), kTruncated);
  return rest.first(need);
}

// Decodes the stream into an output of `m` bytes reserved at once; the
// positions of the errors count from the stream's start.
PackResult<ByteVec> decode_stream(ByteSpan s, std::uint64_t m) {
  ByteVec out;
  out.reserve(m);
  const std::uint64_t n = s.size();
  std::uint64_t p = 0;
  const auto copy_match = [&out, m](std::uint64_t distance, std::uint64_t length) {
    // Byte by byte: an overlapping copy repeats its pattern.
    const std::uint64_t count = std::min(length, m - out.size());
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(out[out.size() - distance]);
  };
  bool ended = n == 0;
  while (!ended && out.size() < m) {
    // Literal runs; only a run of 255 is followed by another.
    for (;;) {
      const std::uint64_t k = s[p++];
      if (n - p < k) return corrupt(p, "literal run exceeds stream length");
      const std::uint64_t count = std::min(k, m - out.size());
      out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(p),
                 s.begin() + static_cast<std::ptrdiff_t>(p + count));
      p += k;
      if (k != 255 || p == n) break;
    }
    if (out.size() == m || p == n) break;
    const std::uint64_t at = p;
    if (n - p < 2) return corrupt(at, "truncated match token");
    const std::uint32_t w = std::uint32_t{s[p]} << 8 | s[p + 1];
    p += 2;
    if (w < 0x8000) {
      const std::uint64_t distance = w >> 5;
      if (distance == 0) break;
      if (distance > out.size()) return corrupt(at + 2, "match offset before beginning of decompressed data");
      copy_match(distance, (w & 31u) + 4);
    } else {
      if (p == n) return corrupt(at + 2, "truncated long match length byte");
      const std::uint64_t length = std::uint64_t{s[p++]} + 4;
      const std::uint64_t distance = w & 0x7FFFu;
      if (distance == 0 || distance > out.size()) return corrupt(at + 3, "invalid long match offset");
      copy_match(distance, length);
    }
    ended = p == n;
  }
  if (out.size() < m) return corrupt(p, "Gollum stream ended before the declared length");
  return out;
}

PackResult<PackMetadata> identify(const CatalogueVersion& version, ByteSpan input) {
  if (is_gollum_prg(input)) return identify_gollum_prg(input, version.version_id());
  return identify_gollum_container(input, version.version_id());
}

// A program's container and a bare one are held to the same limit: the
// caller's, or the default one when the plain depack runs.
PackResult<ByteVec> depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  if (is_gollum_prg(input)) return depack_gollum_prg(input, limit);
  return depack_gollum(input, true, limit);
}

PackResult<ByteVec> pack(const CatalogueVersion&, ByteSpan input, const PackSettings& settings) {
  bool prg = pack_options_prg_mode(settings);
  if (const auto* own = std::get_if<GollumOptions>(&settings.options)) prg = own->mode == PackMode::prg;
  return prg ? pack_gollum_prg(input) : pack_gollum(input);
}

}  // namespace

bool is_gollum_container(ByteSpan input) { return magic_at(input, 0); }

bool is_gollum_prg(ByteSpan input) {
  return input.size() >= kGollumProgramMin && input[0] == 0x60 && input[1] == 0x1A &&
         magic_at(input, kGollumContainerAt);
}

PackResult<ByteVec> depack_gollum(ByteSpan container, bool limit_flag, std::uint64_t limit) {
  const std::uint64_t n = container.size();
  if (n < kGollumHeaderLen) return std::unexpected(PackError(HeaderTooShort{kGollumHeaderLen, n}));
  if (!is_gollum_container(container)) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint64_t stream_len = be32_at(container, 8);
  if (n - kGollumHeaderLen < stream_len) return corrupt(n, kTruncated);
  // A declared length alone never decides how much is reserved.
  const std::uint64_t bound = limit_flag ? limit : kDefaultDepackLimit;
  const std::uint64_t m = be32_at(container, 4);
  if (m > bound) return std::unexpected(PackError(OutputTooLarge{m, bound}));
  return decode_stream(container.subspan(kGollumHeaderLen, stream_len), m);
}

PackResult<PackMetadata> identify_gollum_container(ByteSpan container, std::string_view version) {
  const std::uint64_t n = container.size();
  if (n < kGollumHeaderLen) return std::unexpected(PackError(HeaderTooShort{kGollumHeaderLen, n}));
  if (!is_gollum_container(container)) return std::unexpected(PackError(MagicMismatch{0}));
  if (n - kGollumHeaderLen < be32_at(container, 8)) return corrupt(n, kTruncated);
  PackMetadata m;
  m.packed_len = be32_at(container, 8);
  m.unpacked_len = be32_at(container, 4);
  m.header_len = kGollumHeaderLen;
  m.version = std::string(version);
  m.packer_metadata = GollumMetadata{be32_at(container, 12)};
  m.family = "gollum";
  m.codec = "gollum";
  m.input_len = n;
  return m;
}

PackResult<ByteVec> depack_gollum_prg(ByteSpan input, std::uint64_t limit) {
  if (!is_gollum_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  auto container = program_container(input);
  if (!container) return std::unexpected(std::move(container.error()));
  return depack_gollum(*container, true, limit);
}

PackResult<PackMetadata> identify_gollum_prg(ByteSpan input, std::string_view version) {
  if (!is_gollum_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  auto container = program_container(input);
  if (!container) return std::unexpected(std::move(container.error()));
  const std::uint32_t data_len = be32_at(input, 6);
  PackMetadata m;
  m.packed_len = data_len < kGollumHeaderLen ? 0 : data_len - kGollumHeaderLen;
  m.unpacked_len = be32_at(input, kGollumContainerAt + 4);
  m.header_len = kGollumProgramMin;
  m.version = std::string(version);
  m.family = "gollum";
  m.codec = "gollum";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

std::vector<DetectHit> detect_gollum(ByteSpan input) {
  if (is_gollum_prg(input)) return {DetectHit{"gollum", "2_81", kGollumContainerAt, 0}};
  if (is_gollum_container(input)) return {DetectHit{"gollum", "2_81", 0, 0}};
  return {};
}

const VersionOps kGollumOps{identify, depack, pack};

}  // namespace vq::pack
