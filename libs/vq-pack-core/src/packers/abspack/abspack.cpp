#include <algorithm>

#include "../codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) { return depack_abspack(input, limit); }
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_abspack(input); }

}  // namespace

const SingleVersionOps kAbspackOps{identify_abspack, depack, pack};

PackResult<PackMetadata> identify_abspack(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "ABSP")) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint32_t packed = be32_at(input, 8);
  const std::uint32_t unpacked = be32_at(input, 4);
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = 12;
  m.version = "0_3";
  m.packer_metadata = AbspackMetadata{unpacked};
  m.family = "abspack";
  m.codec = "abspack";
  m.input_len = std::min<std::uint64_t>(input.size(), std::uint64_t{packed} + 12);
  return m;
}

std::vector<DetectHit> detect_abspack(ByteSpan input) {
  if (has_magic_at(input, 0, "ABSP")) return {DetectHit{"abspack", "0_3", 0, 0}};
  return {};
}

// The declared length is the target and is held to the limit before
// anything is reserved; without a caller's limit the default one applies, so
// a header declaring 4 GiB costs nothing. The packed-length field is never
// read: the payload runs to the end of the input. A payload that ends short
// of the target is an error, not a shorter result.
PackResult<ByteVec> depack_abspack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (input.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "ABSP")) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint64_t target = be32_at(input, 4);
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (target > bound) return std::unexpected(PackError(OutputTooLarge{target, bound}));
  auto made = decoder_output_new(target, target);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput out = std::move(*made);
  const ByteSpan payload = input.subspan(12);
  std::uint64_t p = 0;
  while (p < payload.size() && out.size() < target) {
    const std::uint8_t c = payload[p];
    const std::uint64_t room = target - out.size();
    if (c == 0) {
      ++p;
    } else if (c < 0x80) {
      if (payload.size() - p - 1 < c) return corrupt(p + 1, "literal run exceeds payload boundary");
      const std::uint64_t n = std::min<std::uint64_t>(c, room);
      if (auto ok = decoder_output_extend(out, payload.subspan(p + 1, n)); !ok) return std::unexpected(ok.error());
      p += 1 + c;
    } else {
      if (p + 1 >= payload.size()) return corrupt(p + 1, "unexpected end of payload in RLE run");
      const std::uint64_t n = std::min<std::uint64_t>(256u - c, room);
      for (std::uint64_t i = 0; i < n; ++i) {
        if (auto ok = decoder_output_push(out, payload[p + 1]); !ok) return std::unexpected(ok.error());
      }
      p += 2;
    }
  }
  if (out.size() < target) return corrupt(p, "ABSPack stream ended before the declared length");
  return out.take();
}

// PENDING: the Absolute Packer encoder replaces this answer.
PackResult<ByteVec> pack_abspack(ByteSpan) { return std::unexpected(not_available_yet("pack_abspack")); }

}  // namespace vq::pack
