/*
 * Grows a decoder's output buffer under a fixed limit and reports excess or failed allocation as
 * error values. decoder_output_new sets the limit and reserves the expected size, and
 * decoder_output_extend checks each append against that limit before it lets decoder_output_grow
 * reallocate.
 */
#include "vq/pack/decoder_output.hpp"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

namespace vq::pack {
namespace {

constexpr std::uint64_t kGrowthFloor = 64;

PackError cannot_reserve() { return pack_errors::PackFailed{"cannot reserve decoder output"}; }

// std::vector reports a failed reservation by exception; the pack core
// reports it as an error value.
bool reserve(std::vector<std::uint8_t>& v, std::uint64_t n) {
  // Tested before the cast, so a 64-bit count cannot be cut short where size_t is narrower.
  if (n > v.max_size()) return false;
  try {
    v.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace

PackResult<DecoderOutput> decoder_output_new(std::uint64_t expected, std::uint64_t limit) {
  if (limit < expected) return std::unexpected(pack_errors::OutputTooLarge{expected, limit});
  DecoderOutput out;
  out.limit_ = limit;
  if (expected > 0 && !reserve(out.bytes_, expected)) return std::unexpected(cannot_reserve());
  return out;
}

// needed must not exceed the limit, as the capacity is capped there; decoder_output_extend checks
// this first. Capacity doubles with a floor of 64: from 0, needing 10 gives 64; from 100, needing
// 101 gives 200, or 150 under a limit of 150.
PackResult<void> decoder_output_grow(DecoderOutput& out, std::uint64_t needed) {
  const std::uint64_t cap = out.bytes_.capacity();
  if (cap >= needed) return {};
  std::uint64_t target = std::max(cap > UINT64_MAX / 2 ? UINT64_MAX : cap * 2, needed);
  if (target < kGrowthFloor + 1) target = kGrowthFloor;
  target = std::min(target, out.limit_);
  if (!reserve(out.bytes_, target)) return std::unexpected(cannot_reserve());
  return {};
}

PackResult<void> decoder_output_extend(DecoderOutput& out, std::span<const std::uint8_t> bytes) {
  const std::uint64_t len = out.bytes_.size();
  const std::uint64_t new_len = len + bytes.size();
  if (new_len > out.limit_) return std::unexpected(pack_errors::OutputTooLarge{new_len, out.limit_});
  if (bytes.empty()) return {};
  // A run copied from the output itself must survive the reallocation.
  const std::uint8_t* base = out.bytes_.data();
  // std::less and its kin order unrelated pointers reliably, which the built-in operators do not
  // promise. The offset is kept because growing invalidates the span.
  const bool inside = !out.bytes_.empty() && std::greater_equal<>{}(bytes.data(), base) &&
                      std::less<>{}(bytes.data(), base + out.bytes_.size());
  const std::size_t from = inside ? static_cast<std::size_t>(bytes.data() - base) : 0;
  if (out.bytes_.capacity() < new_len) {
    if (auto grown = decoder_output_grow(out, new_len); !grown) return grown;
  }
  if (inside) {
    // Capacity now holds new_len, so appending does not move the storage.
    for (std::size_t i = 0; i < bytes.size(); ++i) out.bytes_.push_back(out.bytes_[from + i]);
  } else {
    out.bytes_.insert(out.bytes_.end(), bytes.begin(), bytes.end());
  }
  return {};
}

}  // namespace vq::pack
