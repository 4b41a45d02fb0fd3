// The token parses of the F-Packer 2 packer, apart from the stream writer so
// that the tests can hold them to the plain scans they shorten.
#pragma once

#include <vector>

#include "packers/gamma_lz.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

using FtlpToken = GammaLzToken;

std::vector<FtlpToken> ftlp_greedy_parse(ByteSpan input);
std::vector<FtlpToken> ftlp_optimal_parse(ByteSpan input);

}  // namespace vq::pack
