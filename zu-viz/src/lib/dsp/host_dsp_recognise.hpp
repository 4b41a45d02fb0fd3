// Recognising the loop that feeds a DSP56001 program to a host interface
// byte by byte: optionally wait for the transmit register, write the high,
// middle and low byte of one word, advance the source, count down. The
// recogniser simulates the decoded 68k code symbolically (nothing runs) and
// condenses a loop it accepts into the symbolic source and count that the
// walker evaluates at each call.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/host_dsp.hpp"
#include "dsp/host_machine.hpp"
#include "vq/m68k/forms.hpp"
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

// The decoded text by address. The walk reads a few windows of it, so only
// the addresses are kept for every instruction (a megabyte of code holds half
// a million) and a record is made when it is first asked for; the walker
// forgets those records between its steps (`forget_decoded`), when no
// reference into them is held. Entries given whole (`emplace`) stay.
class HostInstructionMap {
 public:
  using value_type = std::pair<std::uint32_t, vq::m68k::DecodedInstruction>;
  // The record at an address the map holds; the same record on every call.
  using Decoder = std::function<vq::m68k::DecodedInstruction(std::uint32_t)>;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = HostInstructionMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    const_iterator(const HostInstructionMap* map, std::size_t pos) : map_(map), pos_(pos) {}
    reference operator*() const { return map_->entry(pos_); }
    pointer operator->() const { return &map_->entry(pos_); }
    const_iterator& operator++() {
      ++pos_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++pos_;
      return old;
    }
    const_iterator& operator--() {
      --pos_;
      return *this;
    }
    const_iterator& operator+=(difference_type n) {
      pos_ = static_cast<std::size_t>(static_cast<difference_type>(pos_) + n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it += -n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.pos_) - static_cast<difference_type>(b.pos_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.pos_ == b.pos_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.pos_ <=> b.pos_; }

   private:
    const HostInstructionMap* map_ = nullptr;
    std::size_t pos_ = 0;
  };

  HostInstructionMap() = default;
  explicit HostInstructionMap(Decoder decoder) : decoder_(std::move(decoder)) {}

  // An instruction given whole; in address order or put in its place.
  void emplace(std::uint32_t address, const vq::m68k::DecodedInstruction& instruction) {
    const std::size_t at = place(address);
    if (at == kNoPlace) return;
    records_[at] = std::make_unique<value_type>(address, instruction);
  }
  // An instruction the decoder makes when it is asked for.
  void add(std::uint32_t address) { (void)place(address); }
  void reserve(std::size_t n) {
    addresses_.reserve(n);
    records_.reserve(n);
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, addresses_.size()}; }
  std::size_t size() const { return addresses_.size(); }
  bool empty() const { return addresses_.empty(); }
  const_iterator lower_bound(std::uint32_t address) const {
    return {this, static_cast<std::size_t>(std::ranges::lower_bound(addresses_, address) - addresses_.begin())};
  }
  const_iterator find(std::uint32_t address) const {
    const auto at = lower_bound(address);
    return at != end() && addresses_[static_cast<std::size_t>(at - begin())] == address ? at : end();
  }
  bool contains(std::uint32_t address) const { return find(address) != end(); }
  // The instruction at `address`; throws std::out_of_range when there is none.
  const vq::m68k::DecodedInstruction& at(std::uint32_t address) const {
    const auto it = find(address);
    if (it == end()) throw std::out_of_range("no instruction at this address");
    return it->second;
  }
  // Drops the records made on demand once there are more than `keep`; every
  // reference into the map taken before is void then.
  void forget_decoded(std::size_t keep = 4096) {
    if (made_.size() <= keep) return;
    for (const std::size_t pos : made_) records_[pos].reset();
    made_.clear();
  }

 private:
  static constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

  std::size_t place(std::uint32_t address) {
    if (addresses_.empty() || addresses_.back() < address) {
      addresses_.push_back(address);
      records_.emplace_back();
      return addresses_.size() - 1;
    }
    const auto it = std::ranges::lower_bound(addresses_, address);
    if (it != addresses_.end() && *it == address) return kNoPlace;
    const auto at = static_cast<std::size_t>(it - addresses_.begin());
    addresses_.insert(it, address);
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), nullptr);
    for (std::size_t& pos : made_) pos += pos >= at ? 1 : 0;
    return at;
  }

  const value_type& entry(std::size_t pos) const {
    std::unique_ptr<value_type>& record = records_[pos];
    if (!record) {
      if (!decoder_) throw std::logic_error("an instruction of the map has no record and no decoder");
      record = std::make_unique<value_type>(addresses_[pos], decoder_(addresses_[pos]));
      made_.push_back(pos);
    }
    return *record;
  }

  std::vector<std::uint32_t> addresses_;
  mutable std::vector<std::unique_ptr<value_type>> records_;  // by position; empty until asked for
  mutable std::vector<std::size_t> made_;                     // positions the decoder filled
  Decoder decoder_;
};

// Equal kind and contents.
inline bool host_values_equal(const HostValue& a, const HostValue& b) { return a == b; }

// The listing has a branch-target rule of its own; the upload search's
// differs and keeps to this namespace.
namespace host_dsp {

// The static target of a control transfer: the second operand of DBcc,
// else the first, when it is an absolute, PC-relative or branch target.
std::optional<std::uint32_t> branch_target_of(const vq::m68k::DecodedInstruction& instruction);

// JSR and BSR.
bool is_call(const vq::m68k::DecodedInstruction& instruction);
// The flow transfers (one implementation with the host machine's).
inline bool is_flow(const vq::m68k::DecodedInstruction& instruction) { return is_control_transfer(instruction); }
// RTS, RTE, RTR and RTD.
bool is_return(const vq::m68k::DecodedInstruction& instruction);
// JMP: a jump to an address, not a branch by a displacement.
bool is_jump(const vq::m68k::DecodedInstruction& instruction);
// NOP.
bool is_nop(const vq::m68k::DecodedInstruction& instruction);
// LINK.
bool is_link(const vq::m68k::DecodedInstruction& instruction);
// Bcc with the condition (BEQ, BNE), not DBcc.
bool is_branch_if(const vq::m68k::DecodedInstruction& instruction, vq::m68k::Condition condition);
// DBF (DBRA): the loop close that counts down to -1.
bool is_counted_close(const vq::m68k::DecodedInstruction& instruction);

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
