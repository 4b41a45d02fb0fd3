// The Delta encoder: the greedy and the cost-optimal parse of gamma_lz.hpp
// (offsets as gamma codes), and the writer of the interleaved flag, gamma
// and literal stream.
#include "packers/codec_support.hpp"
#include "packers/delta/parse.hpp"
#include "packers/gamma_lz.hpp"
#include "packers/interleaved_bits.hpp"
#include "vq/pack/container_frames.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kLengthField = std::uint64_t{1} << 32;
constexpr std::string_view kTooLong = "delta input exceeds its 32-bit length field";

std::vector<DeltaToken> delta_tokens(ByteSpan in, const std::vector<GammaLzToken>& parse) {
  std::vector<DeltaToken> tokens;
  tokens.reserve(parse.size());
  std::size_t at = 0;
  for (const GammaLzToken& t : parse) {
    tokens.push_back(t.distance == 0 ? DeltaToken{0, 0, in[at]} : DeltaToken{t.distance, t.length, 0});
    at += t.length;
  }
  return tokens;
}

}  // namespace

std::vector<DeltaToken> delta_greedy_parse(ByteSpan input) { return delta_tokens(input, gamma_lz_greedy_parse(input)); }

std::vector<DeltaToken> delta_optimal_parse(ByteSpan input) {
  return delta_tokens(input, gamma_lz_optimal_parse(input, gamma_lz_offset_gamma));
}

PackResult<ByteVec> write_delta_stream(const std::vector<DeltaToken>& tokens, std::size_t capacity_hint) {
  InterleavedBitWriter w(capacity_hint);
  for (const DeltaToken& t : tokens) {
    if (t.length == 0) {
      w.bit(0);
      w.byte(t.literal);
      continue;
    }
    // The gamma code has no form for 0.
    if (t.length < 2 || t.offset == 0) return pack_failed("assertion failed: val >= 1");
    w.bit(1);
    w.gamma(t.length - 1);
    w.gamma(t.offset);
  }
  return w.take();
}

PackResult<ByteVec> pack_delta(ByteSpan input, const DeltaOptions& options) {
  const std::uint64_t n = input.size();
  if (n >= kLengthField) return pack_failed(kTooLong);
  ByteVec out;
  write_df40_header(static_cast<std::uint32_t>(n), 0, out);
  if (n == 0) return out;
  const std::vector<DeltaToken> tokens = options.level <= 1 ? delta_greedy_parse(input) : delta_optimal_parse(input);
  auto stream = write_delta_stream(tokens, n + 128);
  if (!stream) return stream;
  if (stream->size() >= kLengthField) return pack_failed(kTooLong);
  const auto packed = static_cast<std::uint32_t>(stream->size());
  for (int i = 0; i < 4; ++i) {
    out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (24 - 8 * i));
  }
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace vq::pack
