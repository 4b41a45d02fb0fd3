#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/pack/packers/jam.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// Shrink 1.0: a big-endian unpacked length and an LZHUF stream, with no
// magic at all.
namespace vq::pack {
namespace {

constexpr std::uint32_t kShrinkGuard = 0x4000000;

PackResult<PackMetadata> identify(ByteSpan input) {
  auto unpacked = check_shrink_container(input);
  if (!unpacked) return std::unexpected(std::move(unpacked.error()));
  PackMetadata m;
  m.packed_len = input.size() - 4;
  m.unpacked_len = *unpacked;
  m.header_len = 4;
  m.version = "1_0";
  m.family = "shrink";
  m.codec = "shrink";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) { return depack_shrink(input); }
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_shrink(input); }

}  // namespace

// The detection path accepts only a stream that is consumed whole.
const SingleVersionOps kShrinkOps{identify, depack, pack, PackSettingsCheck::RefuseOptimal, nullptr, depack_shrink_exact};

PackResult<std::uint32_t> check_shrink_container(ByteSpan input) {
  if (input.size() < 5) return corrupt(0, "Shrink container too short for the 4-byte length and a coded byte");
  const std::uint32_t unpacked = be32_at(input, 0);
  if (unpacked == 0) return corrupt(0, "Shrink container declares a zero unpacked length");
  if (unpacked > kShrinkGuard) return corrupt(0, "Shrink container declares an unpacked length past the guard");
  return unpacked;
}

// Without a magic the rule proposes nearly every input; it stays tentative
// and its depack on the detection path accepts only a stream consumed whole.
std::vector<DetectHit> detect_shrink(ByteSpan input) {
  if (is_shrink_container(input)) return {DetectHit{"shrink", "1_0", 0, 2}};
  return {};
}

bool is_shrink_container(ByteSpan input) { return input.size() > 5 && check_shrink_container(input).has_value(); }

PackResult<ByteVec> depack_shrink(ByteSpan input) {
  auto unpacked = check_shrink_container(input);
  if (!unpacked) return std::unexpected(std::move(unpacked.error()));
  auto out = lzh::decode_lh1_strict(input.subspan(4), *unpacked);
  if (out) return std::move(*out);
  switch (out.error().kind) {
    case lzh::LzhErrorKind::StreamEnded: return corrupt(4, "Shrink LZHUF stream ended before the declared length");
    case lzh::LzhErrorKind::OutputLimit:
      return corrupt(4, fmt::format("Shrink LZHUF output past the {}-byte guard", *unpacked));
    default: return corrupt(4, "Shrink LZHUF stream is malformed");
  }
}

// Without a magic, only a stream that ends exactly where the input does,
// and whose last copy stays inside the declared length, counts as found.
PackResult<ByteVec> depack_shrink_exact(ByteSpan input) {
  auto unpacked = check_shrink_container(input);
  if (!unpacked) return std::unexpected(std::move(unpacked.error()));
  // Every code takes at least one bit and gives at most 60 bytes, so a
  // stream that is consumed whole cannot give more; a length beyond that
  // would only have the decoder run on past the input's end (seconds for a
  // few bytes declaring megabytes) before the same refusal.
  if (std::uint64_t{*unpacked} > std::uint64_t{input.size() - 4} * 8 * 60) {
    return corrupt(4, "Shrink candidate does not consume one complete stream");
  }
  auto out = lzh::decode_lh1(input.subspan(4), *unpacked);
  if (!out) return corrupt(4, "Shrink LZHUF stream is malformed");
  if (out->overran || (out->bits_read + 7) / 8 != input.size() - 4) {
    return corrupt(4, "Shrink candidate does not consume one complete stream");
  }
  return std::move(out->bytes);
}

PackResult<ByteVec> pack_shrink(ByteSpan input) {
  if (input.empty() || input.size() > kShrinkGuard) return pack_failed("Shrink packing requires 1..=64 MiB of input");
  VQ_PACK_TRY(stream, pack_lzhuf(input));
  ByteVec out;
  out.reserve(4 + stream.size());
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(input.size() >> (8 * i)));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
