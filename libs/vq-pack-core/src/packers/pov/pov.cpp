#include <algorithm>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/single/loader_form.hpp"
#include "vq/pack/packers/loader_families.hpp"

// POV Packer 1.3: the "POV1" container, bare or behind the 352-byte loader.
namespace vq::pack {
namespace {

constexpr LoaderForm kProgram{"pov", "1_3", "POV1", 352, 360, 356, 360, 8};

// Any eight bytes read as a container here; the decoder tests the magic.
PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_loader_program(input, kProgram)) return loader_program_metadata(input, kProgram);
  if (input.size() < 8) return corrupt(0, "POV header truncated");
  return loader_data_metadata(input, kProgram, be32_at(input, 4), PovMetadata{be32_at(input, 4), input.size()});
}

// The decoder reserves the declared length: it is held to the limit, the
// default one without a caller's, first.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const ByteSpan block = is_loader_program(input, kProgram) ? input.subspan(kProgram.container_at) : input;
  const std::uint64_t cap = limit.value_or(kDefaultDepackLimit);
  if (block.size() >= 8 && be32_at(block, 4) > cap) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{be32_at(block, 4), cap}));
  }
  return depack_pov(block);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto o = loader_pack_options<PovOptions>(settings);
  return o.mode == PackMode::prg ? pack_pov_prg(input, o.depth) : pack_pov(input);
}

}  // namespace

const SingleVersionOps kPovOps{identify, depack, pack};

std::vector<DetectHit> detect_pov(ByteSpan input) {
  if (input.size() < 8) return {};
  if (has_magic_at(input, 0, "POV1")) return {DetectHit{"pov", "1_3", 0, 0}};
  if (is_loader_program(input, kProgram)) return {DetectHit{"pov", "1_3", kProgram.container_at, 0}};
  return {};
}

PackResult<ByteVec> depack_pov(ByteSpan block) {
  const std::uint64_t n = block.size();
  if (n < 8) return corrupt(0, "POV payload smaller than 8-byte header");
  if (!has_magic_at(block, 0, "POV1")) return corrupt(0, "POV invalid magic");
  const std::uint64_t u = be32_at(block, 4);
  ByteVec out;
  out.reserve(u);
  std::uint64_t i = 8;
  while (out.size() < u && i < n) {
    const std::uint8_t control = block[i++];
    for (int bit = 7; bit >= 0 && out.size() < u; --bit) {
      if ((control >> bit & 1) == 0) {
        if (i >= n) return corrupt(i, "unexpected EOF in literal stream");
        out.push_back(block[i++]);
        continue;
      }
      if (i >= n) return corrupt(i, "unexpected EOF in special tag");
      const std::uint8_t t = block[i];
      if (t == 0) {
        if (i + 3 > n) return corrupt(i + 1, "unexpected EOF in RLE token");
        const std::uint64_t count = std::min<std::uint64_t>(block[i + 2] + 1u, u - out.size());
        out.insert(out.end(), count, block[i + 1]);
        i += 3;
        continue;
      }
      if (i + 1 >= n) return corrupt(i + 1, "unexpected EOF in match offset");
      const std::uint64_t distance = (std::uint64_t{t} >> 4) * 256 + block[i + 1] + 1;
      std::uint64_t length = (t & 15u) + 2;
      std::uint64_t next = i + 2;
      if ((t & 15) == 15) {
        if (i + 2 >= n) return corrupt(i + 2, "unexpected EOF in extra length byte");
        length = 17 + std::uint64_t{block[i + 2]};
        next = i + 3;
      }
      if (distance > out.size()) return corrupt(next, "POV match offset exceeds output buffer");
      // One byte at a time: the source may run into the bytes being written.
      for (std::uint64_t k = std::min(length, u - out.size()); k > 0; --k) out.push_back(out[out.size() - distance]);
      i = next;
    }
  }
  if (out.size() < u) return corrupt(i, "POV uncompressed length mismatch");
  return out;
}

}  // namespace vq::pack
