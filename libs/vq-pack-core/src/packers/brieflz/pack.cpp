// The BriefLZ encoder: the greedy and the cost-optimal parse over hash
// chains and the stream writer, all shared with Doynamite, whose stream
// this is; only the container around it is BriefLZ's own.
#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/doynamite/parse.hpp"
#include "vq/pack/packers/brieflz.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kLengthField = std::uint64_t{1} << 32;
constexpr std::string_view kTooLong = "brieflz input exceeds its 32-bit length field";

}  // namespace

PackResult<ByteVec> write_brieflz_stream(const std::vector<BrieflzToken>& tokens, std::size_t capacity_hint) {
  // Checked here so that the fault names this family, not the writer's.
  for (const BrieflzToken& t : tokens) {
    if (t.length != 0 && (t.distance == 0 || t.distance > 65536)) {
      return pack_failed(fmt::format("internal: brieflz copy distance {} outside 1 to 65536", t.distance));
    }
  }
  return emit_doynamite_stream(tokens, capacity_hint);
}

PackResult<ByteVec> pack_brieflz(ByteSpan input, const BrieflzOptions& options) {
  const std::uint64_t n = input.size();
  if (n >= kLengthField) return pack_failed(kTooLong);
  ByteVec out;
  write_brieflz_header(out, static_cast<std::uint32_t>(n), 0);
  if (n == 0) return out;
  const std::vector<BrieflzToken> tokens =
      options.level <= 1 ? doynamite_greedy_parse(input) : doynamite_optimal_parse(input);
  auto stream = write_brieflz_stream(tokens, n + 128);
  if (!stream) return stream;
  // Random bytes grow by one bit in nine, so a stream near 4 GiB of input
  // can pass the field even when the input does not.
  if (stream->size() >= kLengthField) return pack_failed("brieflz packed length exceeds its 32-bit length field");
  const auto p = static_cast<std::uint32_t>(stream->size());
  for (int i = 0; i < 4; ++i) out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (24 - 8 * i));
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace vq::pack
