// Recognising the loop that feeds a DSP56001 program to a host interface
// byte by byte: optionally wait for the transmit register, write the high,
// middle and low byte of one word, advance the source, count down. The
// recogniser simulates the decoded 68k code symbolically (nothing runs) and
// condenses a loop it accepts into the symbolic source and count that the
// walker evaluates at each call.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/host_dsp.hpp"
#include "dsp/host_machine.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// A host interface the recogniser knows; addresses compare on 24 bits.
struct HostInterface {
  std::string_view name;  // "falcon" or "sound_accelerator"
  std::uint32_t base = 0;
  std::uint32_t status = 0;  // offsets from the base
  std::uint32_t high = 0;
  std::uint32_t middle = 0;
  std::uint32_t low = 0;
  friend bool operator==(const HostInterface&, const HostInterface&) = default;
};

inline constexpr HostInterface kFalconHostInterface{"falcon", 0xFFFFA200, 2, 5, 6, 7};
inline constexpr HostInterface kCardHostInterface{"sound_accelerator", 0x00C10000, 5, 11, 13, 15};

enum class UploadLoopKind : std::uint8_t {
  Dbf,   // closed by DBF/DBRA: the counter's low word is the word count - 1
  Subq,  // closed by SUBQ.L #1 and BNE: the counter is the word count
};

struct UploadRoutineSummary {
  HostInterface interface;
  std::uint32_t start = 0;
  std::uint32_t source_stride = 0;
  std::array<std::uint32_t, 3> byte_lanes{};
  HostValue source;   // the source pointer at the loop's first instruction
  HostValue counter;  // the counter register at the loop close
  UploadLoopKind loop_kind = UploadLoopKind::Dbf;
  bool polled = false;
  friend bool operator==(const UploadRoutineSummary&, const UploadRoutineSummary&) = default;
};

// The decoded text by address: one sorted array (up to a million entries,
// so no node per instruction). Entries are added in ascending order as the
// text decodes; an entry out of order is put in its place.
class HostInstructionMap {
 public:
  using value_type = std::pair<std::uint32_t, vq::m68k::DecodedInstruction>;
  using const_iterator = std::vector<value_type>::const_iterator;

  void emplace(std::uint32_t address, const vq::m68k::DecodedInstruction& instruction) {
    if (entries_.empty() || entries_.back().first < address) {
      entries_.emplace_back(address, instruction);
      return;
    }
    const auto at = lower_bound(address);
    if (at != end() && at->first == address) return;
    entries_.emplace(at, address, instruction);
  }
  void reserve(std::size_t n) { entries_.reserve(n); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator lower_bound(std::uint32_t address) const {
    return std::ranges::lower_bound(entries_, address, {}, &value_type::first);
  }
  const_iterator find(std::uint32_t address) const {
    const auto at = lower_bound(address);
    return at != end() && at->first == address ? at : end();
  }
  bool contains(std::uint32_t address) const { return find(address) != end(); }
  // The instruction at `address`; throws std::out_of_range when there is none.
  const vq::m68k::DecodedInstruction& at(std::uint32_t address) const {
    const auto it = find(address);
    if (it == end()) throw std::out_of_range("no instruction at this address");
    return it->second;
  }

 private:
  std::vector<value_type> entries_;
};

// Equal kind and contents.
inline bool host_values_equal(const HostValue& a, const HostValue& b) { return a == b; }

// The listing has a branch-target rule of its own; the upload search's
// differs and keeps to this namespace.
namespace host_dsp {

// The static target of a control transfer: the second operand of DB...,
// else the first, when it is an absolute, PC-relative or branch target.
std::optional<std::uint32_t> branch_target_of(const vq::m68k::DecodedInstruction& instruction);

bool is_call_mnemonic(std::string_view mnemonic);
// The flow mnemonics (one implementation with the host machine's).
inline bool is_flow_mnemonic(std::string_view mnemonic) { return is_control_transfer_mnemonic(mnemonic); }

}  // namespace host_dsp

// A routine entry: D0-D7 and A0-A6 their own entry values, A7 the stack base.
HostState fresh_entry_state();

// One run from `start`: standalone (no initial state: the fresh state, to
// the end of the map, a transmit-ready poll required) or inline (that
// state, up to `loop_end` inclusive, calls of `helpers` stepped over).
std::optional<UploadRoutineSummary> recognise_upload_loop(std::uint32_t start, const HostInstructionMap& instructions,
                                                          const LoadableImage& image, UploadStats& stats,
                                                          const std::optional<HostState>& initial,
                                                          std::uint32_t loop_end,
                                                          const std::set<std::uint32_t>& helpers);

}  // namespace zuviz
