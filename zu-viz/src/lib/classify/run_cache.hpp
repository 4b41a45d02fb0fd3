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
//   text start; for an image without relocations, a view of the input
//   itself, so a cache serves only runs over the very same input bytes;
// - `region_walk_cache`: the region-walk results the run recorded (the
//   "analysis snapshot"); a later run takes it only after checking that it
//   was made from the same image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/insn_start_map.hpp"

namespace zuviz {

// Made by the region-walk stages; opaque to everything else.
struct RegionWalkCache;

// The TEXT as loaded. With relocations it owns the relocated copy; without
// any it views the input in place, which must outlive it.
class LoadedText {
 public:
  struct InPlace {};
  explicit LoadedText(std::vector<std::uint8_t> relocated)
      : copy_(std::move(relocated)), bytes_(copy_), owned_(true) {}
  LoadedText(InPlace, std::span<const std::uint8_t> input) : bytes_(input) {}
  // A copy of an owning text owns its own bytes: the view never points into
  // the source's buffer.
  LoadedText(const LoadedText& other)
      : copy_(other.copy_), bytes_(other.owned_ ? std::span<const std::uint8_t>(copy_) : other.bytes_),
        owned_(other.owned_) {}
  LoadedText& operator=(const LoadedText&) = delete;

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  operator std::span<const std::uint8_t>() const { return bytes_; }
  bool owns_copy() const { return owned_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

 private:
  std::vector<std::uint8_t> copy_;
  std::span<const std::uint8_t> bytes_;
  bool owned_ = false;
};

struct RunCache {
  std::shared_ptr<InsnStartMemo> insn_start_memo;
  std::shared_ptr<const LoadedText> relocated_image;
  std::shared_ptr<const RegionWalkCache> region_walk_cache;
};

}  // namespace zuviz
