#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/nearest_match.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

PackResult<ByteVec> bbc_version_depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_bbc(input, limit);
}
PackResult<ByteVec> bbc_version_pack(ByteSpan input, const PackSettings&) { return pack_bbc(input); }

}  // namespace

const SingleVersionOps kBbcOps{probe_bbc, bbc_version_depack, bbc_version_pack};

// "BBC" and then "!" or the digit 2.
bool identify_bbc(ByteSpan input) {
  return input.size() >= 4 && has_magic_at(input, 0, "BBC") && (input[3] == '!' || input[3] == '2');
}

PackResult<PackMetadata> probe_bbc(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(CorruptInput{0, "BBC stream too short for header"}));
  if (!identify_bbc(input)) return std::unexpected(PackError(CorruptInput{0, "Missing BBC magic signature in header"}));
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.version = "1_0";
  m.family = "bbc";
  m.codec = "bbc";
  m.input_len = input.size();
  return m;
}

std::vector<DetectHit> detect_bbc(ByteSpan input) {
  if (identify_bbc(input)) return {DetectHit{"bbc", "1_0", 0, 0}};
  return {};
}

// The declared length U is held to the limit (the default one when none is
// given) before it is reserved, so a hostile header costs nothing.
PackResult<ByteVec> depack_bbc(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (input.size() < 12) return corrupt(0, "BBC stream too short for header");
  if (!identify_bbc(input)) return corrupt(0, "Invalid BBC magic signature");
  const std::uint64_t target = be32_at(input, 4);
  if (target == 0) return ByteVec{};
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (target > bound) return std::unexpected(PackError(OutputTooLarge{target, bound}));
  auto made = decoder_output_new(target, target);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput out = std::move(*made);
  MsbFieldReader in(input.subspan(12));
  const auto ended = [&in] { return corrupt(in.consumed(), "Unexpected end of BBC compressed stream"); };
  std::uint32_t v = 0;
  while (out.size() < target) {
    if (!in.take(1, v)) return ended();
    if (v == 0) {
      if (!in.take(8, v)) return ended();
      if (auto ok = decoder_output_push(out, static_cast<std::uint8_t>(v)); !ok) return std::unexpected(ok.error());
      continue;
    }
    std::uint32_t length = 2;
    if (!in.take(1, v)) return ended();
    if (v == 1) {
      if (!in.take(1, v)) return ended();
      length = 3;
      if (v == 1) {
        if (!in.take(1, v)) return ended();
        const unsigned width = v == 0 ? 2 : 8;
        if (!in.take(width, v)) return ended();
        length = (width == 2 ? 4 : 8) + v;
      }
    }
    if (!in.take(1, v)) return ended();
    const unsigned width = v == 0 ? 7 : 13;
    if (!in.take(width, v)) return ended();
    const std::uint64_t offset = std::uint64_t{v} + 1;
    if (offset > out.size()) return corrupt(in.consumed(), "BBC match offset exceeds output window");
    // Byte by byte: an offset below the length repeats what it writes.
    const std::uint64_t n = std::min<std::uint64_t>(length, target - out.size());
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t b = out.bytes()[out.size() - offset];
      if (auto ok = decoder_output_push(out, b); !ok) return std::unexpected(ok.error());
    }
  }
  return out.take();
}

PackResult<ByteVec> pack_bbc(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("BBC input exceeds its 32-bit length field");
  MsbBitWriter w;
  std::size_t p = 0;
  for (const NearestMatch& t : nearest_greedy_parse(input, kBbcWindow, kBbcMaxMatch)) {
    if (t.distance == 0) {
      w.put(input[p], 9);  // a 0 flag, then the byte
    } else {
      w.put(1, 1);
      if (t.length == 2) {
        w.put(0, 1);
      } else if (t.length == 3) {
        w.put(0b10, 2);
      } else if (t.length < 8) {
        w.put(0b110, 3);
        w.put(t.length - 4, 2);
      } else {
        w.put(0b111, 3);
        w.put(t.length - 8, 8);
      }
      if (t.distance <= 128) {
        w.put(t.distance - 1, 8);  // a 0 flag, then 7 bits
      } else {
        w.put(1, 1);
        w.put(t.distance - 1, 13);
      }
    }
    p += t.length;
  }
  ByteVec stream = w.finish();
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("BBC packed length exceeds its 32-bit length field");
  ByteVec out(12);
  out[0] = 'B';
  out[1] = 'B';
  out[2] = 'C';
  out[3] = '!';
  for (int i = 0; i < 4; ++i) {
    out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(input.size() >> (24 - 8 * i));
    out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stream.size() >> (24 - 8 * i));
  }
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
