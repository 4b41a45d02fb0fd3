// The Doynamite encoder: the greedy and the cost-optimal parse of
// gamma_lz.hpp (offsets as a form bit, a gamma code and a byte), and the
// writer of the interleaved bit and byte stream.
#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/doynamite/parse.hpp"
#include "packers/gamma_lz.hpp"
#include "packers/interleaved_bits.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kLengthField = std::uint64_t{1} << 32;
constexpr std::uint64_t kWindow = 65536;
constexpr std::string_view kTooLong = "doynamite input exceeds its 32-bit length field";

std::vector<DoynamiteToken> doynamite_tokens(ByteSpan in, const std::vector<GammaLzToken>& parse) {
  std::vector<DoynamiteToken> tokens;
  tokens.reserve(parse.size());
  std::size_t at = 0;
  for (const GammaLzToken& t : parse) {
    tokens.push_back(t.distance == 0 ? DoynamiteToken{0, 0, in[at]} : DoynamiteToken{t.distance, t.length, 0});
    at += t.length;
  }
  return tokens;
}

}  // namespace

std::vector<DoynamiteToken> doynamite_greedy_parse(ByteSpan input) {
  return doynamite_tokens(input, gamma_lz_greedy_parse(input));
}

std::vector<DoynamiteToken> doynamite_optimal_parse(ByteSpan input) {
  return doynamite_tokens(input, gamma_lz_optimal_parse(input, gamma_lz_offset_split));
}

PackResult<ByteVec> emit_doynamite_stream(const std::vector<DoynamiteToken>& tokens, std::size_t capacity_hint) {
  InterleavedBitWriter w(capacity_hint);
  for (const DoynamiteToken& t : tokens) {
    if (t.length == 0) {
      w.bit(0);
      w.byte(t.literal);
      continue;
    }
    if (t.length < 2) return pack_failed("assertion failed: val >= 1");
    if (t.distance == 0 || t.distance > kWindow) {
      return pack_failed(fmt::format("internal: doynamite match distance {} outside 1 to 65536", t.distance));
    }
    w.bit(1);
    w.gamma(t.length - 1);
    const std::uint32_t d = t.distance - 1;
    if (d < 256) {
      w.bit(0);
    } else {
      w.bit(1);
      w.gamma(d >> 8);
    }
    w.byte(static_cast<std::uint8_t>(d & 0xFF));
  }
  return w.take();
}

PackResult<ByteVec> pack_doynamite(ByteSpan input, const DoynamiteOptions& options) {
  const std::uint64_t n = input.size();
  if (n >= kLengthField) return pack_failed(kTooLong);
  ByteVec out;
  write_doynamite_header(out, static_cast<std::uint32_t>(n), 0);
  if (n == 0) return out;
  const std::vector<DoynamiteToken> tokens =
      options.level <= 1 ? doynamite_greedy_parse(input) : doynamite_optimal_parse(input);
  auto stream = emit_doynamite_stream(tokens, n + 128);
  if (!stream) return stream;
  if (stream->size() >= kLengthField) return pack_failed(kTooLong);
  const auto p = static_cast<std::uint32_t>(stream->size());
  for (int i = 0; i < 4; ++i) out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (24 - 8 * i));
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace vq::pack
