// LHarc's -lh1- coder: the LZHUF stream, with matches found in the LZHUF
// trees of the LZH library keyed by a position's first byte, as LHarc keys
// them: the trees decide which of several equally long matches is coded.
#include <memory>

#include "vq/lzh/lh1.hpp"
#include "vq/lzh/lzhuf_trees.hpp"
#include "vq/pack/packers/lha/lha.hpp"

namespace vq::pack {

PackResult<ByteVec> pack_lha_lh1(ByteSpan input) {
  if (input.empty()) return ByteVec{};
  auto trees = std::make_unique<lzh::LzhufTrees<lzh::LzhufFirstByteRoots>>();
  // Every token takes at least one byte, so the loop always ends within n.
  auto out = lzh::encode_lzhuf_with(*trees, input, input.size());
  if (!out) return std::unexpected(PackError(pack_errors::PackFailed{"internal: -lh1- coder did not finish"}));
  return std::move(*out);
}

}  // namespace vq::pack
