#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/nearest_match.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/blax.hpp"

namespace vq::pack {
namespace blax_detail {

PackResult<ByteVec> depack_slot(ByteSpan input, std::optional<std::uint64_t>) { return depack_blax(input); }
PackResult<ByteVec> pack_slot(ByteSpan input, const PackSettings&) { return pack_blax(input); }

constexpr std::uint64_t kHeaderLen = 12;

void put_be32(ByteVec& out, std::uint64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace blax_detail

bool is_blax_container(ByteSpan input) { return has_magic_at(input, 0, "BLAX"); }

std::vector<DetectHit> detect_blax(ByteSpan input) {
  if (is_blax_container(input)) return {DetectHit{"blax", "1_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> identify_blax(ByteSpan input) {
  if (input.size() < blax_detail::kHeaderLen) return corrupt(0, "Blax stream too short for header");
  if (!is_blax_container(input)) return corrupt(0, "Missing Blax magic signature in header");
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = blax_detail::kHeaderLen;
  m.version = "1_0";
  m.family = "blax";
  m.codec = "blax";
  m.input_len = input.size();
  return m;
}

// The packed-length field is the packer's note, not a bound: every byte
// after the header is stream.
PackResult<ByteVec> depack_blax(ByteSpan input) {
  if (input.size() < blax_detail::kHeaderLen) return corrupt(0, "Blax stream too short for header");
  if (!is_blax_container(input)) return corrupt(0, "Invalid Blax magic signature");
  const std::uint64_t target = be32_at(input, 4);
  if (target == 0) return ByteVec{};
  // No caller's limit reaches this decoder; the default one keeps a hostile
  // header from reserving gigabytes.
  if (target > kDefaultDepackLimit) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{target, kDefaultDepackLimit}));
  }
  const ByteSpan stream = input.subspan(blax_detail::kHeaderLen);
  ByteVec out;
  out.reserve(static_cast<std::size_t>(target));
  MsbFieldReader in(stream);
  const auto ended = [&stream] { return corrupt(stream.size(), "Unexpected end of Blax compressed stream"); };
  std::uint32_t v = 0;
  while (out.size() < target) {
    if (!in.take(1, v)) return ended();
    if (v == 0) {
      if (!in.take(8, v)) return ended();
      out.push_back(static_cast<std::uint8_t>(v));
      continue;
    }
    std::uint32_t length = 2;
    if (!in.take(1, v)) return ended();
    if (v == 1) {
      if (!in.take(1, v)) return ended();
      if (v == 0) {
        if (!in.take(1, v)) return ended();
        length = 3 + v;
      } else {
        if (!in.take(1, v)) return ended();
        const bool wide = v == 1;
        if (!in.take(wide ? 8 : 2, v)) return ended();
        length = (wide ? 9 : 5) + v;
      }
    }
    if (!in.take(1, v)) return ended();
    if (!in.take(v == 0 ? 8 : 12, v)) return ended();
    const std::uint64_t distance = std::uint64_t{v} + 1;
    if (distance > out.size()) return corrupt(in.fetched(), "Blax match offset exceeds output window");
    // Byte by byte: a distance below the length repeats what it writes.
    const std::uint64_t n = std::min<std::uint64_t>(length, target - out.size());
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(out[out.size() - distance]);
  }
  return out;
}

PackResult<ByteVec> pack_blax(ByteSpan input) {
  // The finder's chains hold 32-bit positions, and the header the length.
  if (input.size() > 0xFFFFFFFFu) return pack_failed("Blax input exceeds its 32-bit length field");
  MsbBitWriter w;
  std::size_t p = 0;
  for (const NearestMatch& t : nearest_greedy_parse(input, kBlaxWindow, kBlaxMaxMatch)) {
    if (t.distance == 0) {
      w.put(input[p], 9);  // a 0 flag, then the byte
    } else {
      w.put(1, 1);
      if (t.length == 2) {
        w.put(0, 1);
      } else if (t.length <= 4) {
        w.put(0b10, 2);
        w.put(t.length - 3, 1);
      } else if (t.length <= 8) {
        w.put(0b110, 3);
        w.put(t.length - 5, 2);
      } else {
        w.put(0b111, 3);
        w.put(t.length - 9, 8);
      }
      if (t.distance <= 256) {
        w.put(t.distance - 1, 9);  // a 0 flag, then 8 bits
      } else {
        w.put(1, 1);
        w.put(t.distance - 1, 12);
      }
    }
    p += t.length;
  }
  const ByteVec stream = w.finish();
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("Blax packed length exceeds its 32-bit length field");
  ByteVec out = {'B', 'L', 'A', 'X'};
  out.reserve(blax_detail::kHeaderLen + stream.size());
  blax_detail::put_be32(out, input.size());
  blax_detail::put_be32(out, stream.size());
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

const SingleVersionOps kBlaxOps{identify_blax, blax_detail::depack_slot, blax_detail::pack_slot};

}  // namespace vq::pack
