// The unpack chain on arbitrary bytes: every packer family is asked for
// hits, the candidates are trial-decoded, and nested layers are peeled,
// all under small limits. A layer never gives more than the limits allow;
// a refusal carries a message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  vq::pack::UnpackSettings settings;
  settings.max_output = 1u << 20;
  vq::pack::ChainLimits limits;
  limits.max_candidates = 4;
  limits.decode_budget = 4u << 20;
  limits.max_depth = 3;
  limits.max_total_output = 4u << 20;
  const auto outcome = vq::pack::unpack_recursive(bytes, settings, limits);
  if (!outcome) {
    FUZZ_CHECK(!outcome.error().message().empty());
    return 0;
  }
  FUZZ_CHECK(outcome->layers.size() <= limits.max_depth);
  for (const vq::pack::UnpackLayer& layer : outcome->layers) FUZZ_CHECK(layer.output_len <= *settings.max_output);
  return 0;
}
