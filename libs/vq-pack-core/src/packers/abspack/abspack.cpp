#include <algorithm>

#include "packers/codec_support.hpp"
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

namespace {

// How many bytes from `at` equal the byte there, counting no further than
// `most`.
std::size_t abspack_run_at(ByteSpan input, std::size_t at, std::size_t most) {
  std::size_t run = 1;
  while (run < most && at + run < input.size() && input[at + run] == input[at]) ++run;
  return run;
}

void abspack_put_be32(ByteVec& out, std::uint64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

// Runs of three or more become repeat records; a shorter run is not worth
// its two bytes, so it joins the literal record, which stops only where a
// run of three begins. Each record is capped at 127 bytes, the longest
// count a control byte of either sign holds for both kinds.
PackResult<ByteVec> pack_abspack(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("abspack input exceeds its 32-bit length field");
  constexpr std::size_t kMost = 127;
  ByteVec body;
  body.reserve(input.size() + input.size() / kMost + 1);
  std::size_t i = 0;
  while (i < input.size()) {
    if (input.size() - i >= 2) {
      const std::size_t run = abspack_run_at(input, i, kMost);
      if (run >= 3) {
        body.push_back(static_cast<std::uint8_t>(256 - run));
        body.push_back(input[i]);
        i += run;
        continue;
      }
    }
    std::size_t end = i + 1;
    while (end < input.size() && end - i < kMost && abspack_run_at(input, end, 3) < 3) ++end;
    body.push_back(static_cast<std::uint8_t>(end - i));
    body.insert(body.end(), input.begin() + static_cast<std::ptrdiff_t>(i),
                input.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  // A record never costs more than one byte above what it stands for, and
  // only a literal of up to 127 bytes does: the body passes 4 GiB only for
  // an input just below it.
  if (body.size() > 0xFFFFFFFFu) return pack_failed("abspack input exceeds its 32-bit length field");
  ByteVec out = {'A', 'B', 'S', 'P'};
  out.reserve(12 + body.size());
  abspack_put_be32(out, input.size());
  abspack_put_be32(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace vq::pack
