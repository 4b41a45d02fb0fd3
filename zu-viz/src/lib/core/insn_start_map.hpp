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

  // The decode chains of the image. From an instruction start in a given
  // scan state the next start is fixed, so chains from many starts merge and
  // stay merged; each is kept once, as segments of ascending starts. A
  // segment ends where it joins another one, where decoding is refused, or
  // where no caller has needed it to go further yet. Whether a range decodes
  // from its first byte to its end is then a search in the segments that the
  // chain passes through: the region walks ask this of one start towards
  // every later label, and decoding the range again for each would walk the
  // same instructions once per label.
  struct ChainNode {
    std::uint32_t at = 0;
    std::uint64_t state = 0;  // the scan state and the decode models, packed
    bool operator==(const ChainNode&) const = default;
  };
  struct ChainNodeHash {
    std::size_t operator()(const ChainNode& k) const noexcept {
      std::uint64_t h = std::uint64_t{k.at} * 0x9E3779B97F4A7C15u;
      h ^= k.state + 0x632BE59BD9B4E019u + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h);
    }
  };
  struct ChainPlace {
    std::uint32_t segment = 0;
    std::uint32_t index = 0;
  };
  enum class ChainNext : std::uint8_t { Open, Refused, Joins };
  struct ChainSegment {
    std::vector<std::uint32_t> starts;  // ascending
    // Per start: a bit test whose result nothing has read yet.
    std::vector<bool> test_pending;
    InsnScanState last_state;  // the scan state at the last start
    ChainNext next = ChainNext::Open;
    ChainPlace joins;  // where the chain goes on, for `Joins`
  };
  std::mutex chain_mutex;
  std::unordered_map<ChainNode, ChainPlace, ChainNodeHash> chain_nodes;
  std::vector<ChainSegment> chain_segments;
  const std::uint64_t byte_limit;
  const std::uint64_t id;
};

}  // namespace zuviz
