// What one pipeline run over an image shares with a later run over the same
// image. The listing driver's second run reuses the first run's expensive
// products instead of rebuilding them, so every handle is shared and its
// identity is the point: the second run must hand back the very objects it
// was given.
//
// The three handles, and the names other parts of the pipeline use for them:
// - `insn_start_memo`: the memo of instruction-start maps by address (the
//   "likely-code memo table"), behind its own mutex because the worker
//   threads of the chunked data-run scans fill it concurrently;
// - `relocated_image`: the TEXT with relocations applied, offset 0 at the
//   text start;
// - `region_walk_cache`: the region-walk results the run recorded (the
//   "analysis snapshot"); a later run takes it only after checking that it
//   was made from the same image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/insn_start_map.hpp"

namespace zuviz {

// Made by the region-walk stages; opaque to everything else.
struct RegionWalkCache;

struct RunCache {
  std::shared_ptr<InsnStartMemo> insn_start_memo;
  std::shared_ptr<const std::vector<std::uint8_t>> relocated_image;
  std::shared_ptr<const RegionWalkCache> region_walk_cache;
};

}  // namespace zuviz
