#include <algorithm>
#include <vector>

#include "../codec_support.hpp"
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

namespace {

struct PovToken {
  std::uint32_t distance = 0;  // 0 for a literal or a run
  std::uint32_t length = 0;    // of a match or a run; 0 for a literal
  std::uint8_t byte = 0;       // of a literal or a run
};

void put_token(ByteVec& out, const PovToken& t) {
  if (t.length == 0) {
    out.push_back(t.byte);
  } else if (t.distance == 0) {
    out.insert(out.end(), {std::uint8_t{0}, t.byte, static_cast<std::uint8_t>(t.length - 1)});
  } else {
    const std::uint32_t d = t.distance - 1;
    out.push_back(static_cast<std::uint8_t>((t.length < 17 ? t.length - 2 : 15) | ((d >> 8) << 4)));
    out.push_back(static_cast<std::uint8_t>(d & 255));
    if (t.length >= 17) out.push_back(static_cast<std::uint8_t>(t.length - 17));
  }
}

}  // namespace

// Greedy over an exhaustive scan of the 4096-byte window, farthest start
// first, so that the farthest of equally long matches wins.
PackResult<ByteVec> pack_pov(ByteSpan input) {
  const std::uint64_t n = input.size();
  std::vector<PovToken> tokens;
  for (std::uint64_t e = 0; e < n;) {
    std::uint32_t run = 1;
    if (e + 1 < n) {
      while (run < 256 && e + run < n && input[e + run] == input[e]) ++run;
    }
    std::uint32_t best = 0;
    std::uint32_t best_distance = 0;
    if (e + 1 < n && e > 0) {
      const std::uint64_t limit = std::min<std::uint64_t>(n - e, 272);
      for (std::uint64_t j = e > 4096 ? e - 4096 : 0; j < e; ++j) {
        std::uint64_t l = 0;
        while (l < limit && input[j + l] == input[e + l]) ++l;
        if (l >= 2 && l > best) {
          best = static_cast<std::uint32_t>(l);
          best_distance = static_cast<std::uint32_t>(e - j);
          if (l == limit) break;
        }
      }
    }
    if (e + 1 < n && run >= 4 && run >= best) {
      tokens.push_back(PovToken{0, run, input[e]});
      e += run;
    } else if (best < 2 || (best == 2 && best_distance <= 256)) {
      tokens.push_back(PovToken{0, 0, input[e]});
      ++e;
    } else {
      tokens.push_back(PovToken{best_distance, best, 0});
      e += best;
    }
  }
  ByteVec out = {'P', 'O', 'V', '1'};
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  for (std::size_t g = 0; g < tokens.size(); g += 8) {
    const std::size_t control_at = out.size();
    out.push_back(0);
    for (std::size_t j = 0; j < 8 && g + j < tokens.size(); ++j) {
      if (tokens[g + j].length != 0) out[control_at] |= static_cast<std::uint8_t>(0x80 >> j);
      put_token(out, tokens[g + j]);
    }
  }
  return out;
}

// PENDING: the stored 352-byte loader (hexadecimal text) and the program
// builder replace this answer.
PackResult<ByteVec> pack_pov_prg(ByteSpan, std::uint32_t) { return std::unexpected(not_available_yet("pack_pov_prg")); }

}  // namespace vq::pack
