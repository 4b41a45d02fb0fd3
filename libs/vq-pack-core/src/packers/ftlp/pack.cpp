// The F-Packer 2 packer: the parses of gamma_lz.hpp (offsets as gamma
// codes), greedy for level 1 and the bit-cost shortest path for levels 2 to
// 9, and the writer that interleaves control bytes with the literal bytes.
#include "packers/codec_support.hpp"
#include "packers/ftlp/parse.hpp"
#include "packers/interleaved_bits.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {

std::vector<FtlpToken> ftlp_greedy_parse(ByteSpan input) { return gamma_lz_greedy_parse(input); }

std::vector<FtlpToken> ftlp_optimal_parse(ByteSpan input) {
  return gamma_lz_optimal_parse(input, gamma_lz_offset_gamma);
}

void write_ftlp_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t payload_len) {
  out.insert(out.end(), {'F', 'T', 'L', '2'});
  for (const std::uint32_t v : {unpacked_len, payload_len}) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  }
}

PackResult<ByteVec> pack_ftlp(ByteSpan input, const FtlpOptions& options) {
  // Positions live in 32-bit chain entries, and the length in a 32-bit field.
  if (input.size() > 0xFFFFFFFEu) return pack_failed("F-Packer 2 input exceeds its 32-bit length field");
  const std::vector<FtlpToken> tokens = options.level <= 1 ? ftlp_greedy_parse(input) : ftlp_optimal_parse(input);
  InterleavedBitWriter w(input.size() + 128);
  std::size_t p = 0;
  for (const FtlpToken& t : tokens) {
    if (t.distance == 0) {
      w.bit(0);
      w.byte(input[p]);
    } else {
      w.bit(1);
      w.gamma(t.length - 1);
      w.gamma(t.distance);
    }
    p += t.length;
  }
  const ByteVec& payload = w.bytes();
  if (payload.size() > 0xFFFFFFFFu) return pack_failed("F-Packer 2 payload exceeds its 32-bit length field");
  ByteVec out;
  out.reserve(12 + payload.size());
  write_ftlp_header(out, static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace vq::pack
