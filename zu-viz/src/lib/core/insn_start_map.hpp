// The instruction-boundary picture of a stretch of bytes and the memo that
// one or two pipeline runs share for it. Kept apart from the scans so that
// the run cache can hold the memo without pulling in the decoder.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vq/m68k/model.hpp"

namespace zuviz {

// What one forward scan remembers from one instruction to the next; data
// decodes to sequences (a repeated logical immediate, two bit tests in a row)
// that code does not, and a GEMDOS terminate call is recognised by the
// function number pushed just before the TRAP.
struct InsnScanState {
  bool gemdos_fn_known = false;
  std::uint16_t gemdos_fn = 0;
  std::optional<vq::m68k::MnemonicClass> last_imm_class;
  std::uint8_t last_imm_reg = 0;
  bool btst_pending = false;
};

inline constexpr std::size_t kInsnScanLimit = 4096;

// The instruction boundaries of a scanned range. Every step of a scan is a
// whole number of words, so only even offsets can be boundaries: bit k of
// `starts` stands for offset 2k, and the words past the last boundary are not
// kept (a run cache holds tens of thousands of these maps). Offsets from
// `extent` on lie beyond what the scan could mark. Immutable once built.
struct InsnStartMap {
  std::vector<std::uint64_t> starts;
  std::uint32_t extent = 0;
  InsnScanState final_state;
  std::uint32_t has_terminator = 0;
  std::uint32_t terminator_end = 0;
  std::uint32_t terminator_start = 0;
  // The greatest offset marked in `starts`: the range tests ask for the last
  // boundary below a limit thousands of times per map, and a scan that
  // stopped early leaves nothing but zero bits to walk back over.
  std::uint32_t last_start = 0;
  bool starts_text = false;
  // The scan ended on an instruction it refused at `last_start` (not at the
  // end of the bytes or at the limit).
  bool refused_at_last = false;
  // The boundaries, ascending, at which a bit test's result was still unread.
  std::vector<std::uint16_t> pending_tests;

  bool test_pending_at(std::size_t offset) const {
    return std::binary_search(pending_tests.begin(), pending_tests.end(), offset);
  }

  bool is_start(std::size_t offset) const {
    if (offset % 2 != 0) return false;
    const std::size_t word = offset / 128;
    return word < starts.size() && ((starts[word] >> (offset / 2 % 64)) & 1u) != 0;
  }
};

inline constexpr std::uint64_t kInsnStartMemoDefaultLimit = 16u * 1024u * 1024u;

// Shared by every thread of one or two runs over the same image. Each memo
// has a process-unique id so that a per-thread cache entry made for an older
// memo (an earlier run, whose buffers may since have been freed and their
// addresses reused) can never answer for this one.
struct InsnStartMemo {
  explicit InsnStartMemo(std::uint64_t byte_limit = kInsnStartMemoDefaultLimit);
  InsnStartMemo(const InsnStartMemo&) = delete;
  InsnStartMemo& operator=(const InsnStartMemo&) = delete;

  std::mutex mutex;
  std::unordered_map<std::uint32_t, std::shared_ptr<const InsnStartMap>> maps;
  std::atomic<std::uint64_t> charged_bytes{0};

  // Whether the decode chain that reaches `at` in a scan state (packed with
  // the models into `state`) goes on cleanly to `end`. Chains from many
  // starts towards one region end meet after a few instructions; without the
  // answers kept here, each start would decode the whole rest of the region
  // again.
  struct ChainKey {
    std::uint32_t at = 0;
    std::uint32_t end = 0;
    std::uint64_t state = 0;
    bool operator==(const ChainKey&) const = default;
  };
  struct ChainKeyHash {
    std::size_t operator()(const ChainKey& k) const noexcept {
      std::uint64_t h = (std::uint64_t{k.at} << 32 | k.end) * 0x9E3779B97F4A7C15u;
      h ^= k.state + 0x632BE59BD9B4E019u + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h);
    }
  };
  std::mutex chain_mutex;
  std::unordered_map<ChainKey, bool, ChainKeyHash> chains;
  const std::uint64_t byte_limit;
  const std::uint64_t id;
};

}  // namespace zuviz
