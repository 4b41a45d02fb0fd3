// The greedy Sentry parse as it compares every candidate afresh, for the
// tests that hold the packer's remembered comparisons against it.
#pragma once

#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// `pack_sentry` with each candidate's match length measured byte by byte
// up to its bound; the output must be the same.
PackResult<ByteVec> pack_sentry_full_compare(ByteSpan input, bool data_stream, std::string_view magic);

}  // namespace vq::pack
