#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// Quartet 1.0: the "QPK!" or "QPK2" sample container.
namespace vq::pack {
namespace {

bool has_quartet_magic(ByteSpan input) { return has_magic_at(input, 0, "QPK!") || has_magic_at(input, 0, "QPK2"); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (input.size() < 12) return corrupt(0, "Quartet stream too short for header");
  if (!has_quartet_magic(input)) return corrupt(0, "Missing Quartet magic signature in header");
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.version = "1_0";
  m.family = "quartet";
  m.codec = "quartet";
  m.input_len = input.size();
  return m;
}

// The declared length is held to the limit, the default one without a
// caller's, before the decoder reserves it.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t cap = limit.value_or(kDefaultDepackLimit);
  if (input.size() >= 12 && be32_at(input, 4) > cap) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{be32_at(input, 4), cap}));
  }
  return depack_quartet(input);
}
PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_quartet(input, QuartetOptions{}); }

}  // namespace

const SingleVersionOps kQuartetOps{identify, depack, pack};

std::vector<DetectHit> detect_quartet(ByteSpan input) {
  if (has_quartet_magic(input)) return {DetectHit{"quartet", "1_0", 0, 0}};
  return {};
}

PackResult<ByteVec> depack_quartet(ByteSpan input) {
  if (input.size() < 12) return corrupt(0, "Quartet stream too short for header");
  if (!has_magic_at(input, 0, "QPK") || (input[3] != '!' && input[3] != '2')) {
    return corrupt(0, "Invalid Quartet magic signature");
  }
  const std::uint64_t u = be32_at(input, 4);
  const ByteSpan stream = input.subspan(12);
  ByteVec out;
  // Never more than the stream can make (259 bytes for 24 bits), whatever
  // the header declares.
  out.reserve(std::min<std::uint64_t>(u, stream.size() * 87));
  MsbBitReader bits(stream, "Unexpected end of Quartet compressed stream");
  const auto field = [&bits](unsigned n) { return bits.bits(n); };
  std::uint8_t previous = 0;
  while (out.size() < u) {
    std::uint32_t ones = 0;
    // The prefix: up to four 1 bits, ended early by a 0.
    for (; ones < 4; ++ones) {
      auto b = bits.bit();
      if (!b) return std::unexpected(std::move(b.error()));
      if (*b == 0) break;
    }
    if (ones <= 1) {
      auto v = field(ones == 0 ? 8 : 4);
      if (!v) return std::unexpected(std::move(v.error()));
      // A delta literal: a 4-bit two's-complement step from the previous byte.
      previous = ones == 0 ? static_cast<std::uint8_t>(*v)
                           : static_cast<std::uint8_t>(previous + (*v >= 8 ? *v - 16 : *v));
      out.push_back(previous);
      continue;
    }
    std::uint64_t length = ones;  // 1 1 0 copies two bytes, 1 1 1 0 three
    if (ones == 4) {
      auto l = field(8);
      if (!l) return std::unexpected(std::move(l.error()));
      length = *l + 4u;
    }
    auto d = field(12);
    if (!d) return std::unexpected(std::move(d.error()));
    const std::uint64_t distance = *d + 1u;
    if (distance > out.size()) return corrupt(bits.bytes_read(), "Quartet match offset exceeds output window");
    for (std::uint64_t k = std::min(length, u - out.size()); k > 0; --k) out.push_back(out[out.size() - distance]);
    previous = out.back();
  }
  return out;
}

bool probe_qpac_magic(ByteSpan input) { return has_quartet_magic(input); }

}  // namespace vq::pack
