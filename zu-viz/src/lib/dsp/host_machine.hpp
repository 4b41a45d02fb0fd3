// The small symbolic 68000 that the search for DSP uploads runs over the
// host code: what each register and each known stack slot holds (a value
// known exactly, known up to an offset, or unknown), the arithmetic on such
// values, and the effect of one instruction on the machine. Nothing here
// fails: whatever does not fit the forms below becomes Unknown.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/m68k/model.hpp"

namespace zuviz {

struct LoadableImage;

// An unknown quantity a value may depend on: a register at routine entry
// (0-7 D0-D7, 8-15 A0-A7), or a long or word stack argument at a frame
// offset.
struct HostInput {
  enum class Kind : std::uint8_t { Register, LongArgument, WordArgument };
  Kind kind = Kind::Register;
  std::int32_t index = 0;  // the register number or the frame offset

  static HostInput reg(std::uint8_t n) { return {Kind::Register, n}; }
  static HostInput long_argument(std::int32_t offset) { return {Kind::LongArgument, offset}; }
  static HostInput word_argument(std::int32_t offset) { return {Kind::WordArgument, offset}; }
  friend bool operator==(const HostInput&, const HostInput&) = default;
};

struct HostValue {
  enum class Kind : std::uint8_t { Unknown, Const, Word, Linear, WordArg, StackRel, TableAddr, TableEntry };
  Kind kind = Kind::Unknown;
  std::uint32_t value = 0;   // Const: the value; Word: the low 16 bits; TableAddr/TableEntry: the base
  std::uint32_t scale = 0;   // Linear, TableAddr, TableEntry
  std::int32_t offset = 0;   // Linear and StackRel
  HostInput input;           // Linear, WordArg, TableAddr, TableEntry

  static HostValue unknown() { return {}; }
  static HostValue constant(std::uint32_t v) { return {Kind::Const, v, 0, 0, {}}; }
  static HostValue word(std::uint16_t w) { return {Kind::Word, w, 0, 0, {}}; }
  static HostValue linear(std::uint32_t scale, std::int32_t offset, HostInput in) {
    return {Kind::Linear, 0, scale, offset, in};
  }
  static HostValue word_arg(HostInput in) { return {Kind::WordArg, 0, 0, 0, in}; }
  static HostValue stack_rel(std::int32_t offset) { return {Kind::StackRel, 0, 0, offset, {}}; }
  static HostValue table_addr(std::uint32_t base, std::uint32_t scale, HostInput in) {
    return {Kind::TableAddr, base, scale, 0, in};
  }
  static HostValue table_entry(std::uint32_t base, std::uint32_t scale, HostInput in) {
    return {Kind::TableEntry, base, scale, 0, in};
  }
  bool is(Kind k) const { return kind == k; }
  friend bool operator==(const HostValue&, const HostValue&) = default;
};

struct StackSlot {
  std::uint8_t size = 4;  // 1, 2 or 4 bytes
  HostValue value;
  friend bool operator==(const StackSlot&, const StackSlot&) = default;
};

// Stack slots by frame offset; no two overlap.
using HostStack = std::map<std::int32_t, StackSlot>;

inline constexpr std::uint8_t kHostA7 = 15;

// One analysed path: D0-D7 then A0-A7, the slots written through StackRel
// addresses and the frame a LINK set up. A fresh state is the reset state.
struct HostState {
  std::array<HostValue, 16> registers = [] {
    std::array<HostValue, 16> r{};
    r[kHostA7] = HostValue::stack_rel(0);
    return r;
  }();
  HostStack stack;
  bool frame_active = false;
  std::uint8_t frame_register = 0;  // 0-7: the address register of the LINK
  friend bool operator==(const HostState&, const HostState&) = default;
};

// D0-A6 Unknown, A7 StackRel 0, no slots, no frame (its register kept).
void reset_host_state(HostState& state);

// A value an instruction stores to a constant address.
struct HostStore {
  std::uint32_t address = 0;
  HostValue value;
  friend bool operator==(const HostStore&, const HostStore&) = default;
};
using AbsoluteStore = std::optional<HostStore>;

// The value plus a constant; Unknown where the form cannot carry it or a
// signed offset would overflow.
HostValue offset_host_value(const HostValue& value, std::int32_t c);

// ADD/SUB and their A, I and Q forms with a constant source.
HostValue combine_host_values(const HostValue& destination, const HostValue& source, bool subtract);

// a - b when both are constants (a >= b) or the same input at scale 1 with
// a's offset not below b's.
std::optional<std::uint32_t> host_value_distance(const HostValue& a, const HostValue& b);

// The value of an input in `state` (normally the caller's at a call).
HostValue read_host_input(const HostState& state, const HostInput& input);

// A called routine's value as its caller sees it.
HostValue rebase_host_value(const HostState& caller, const HostValue& value);

// Removes every slot whose bytes overlap [o, o + s).
void extract_overlapping_slots(HostStack& stack, std::int32_t o, std::uint32_t s);

// The branches (Bcc, DBcc, BRA and BSR), the jumps, the traps and the forms
// that stop the straight line (STOP, RESET, ILLEGAL); not JSR, not the returns.
bool is_control_transfer(const vq::m68k::DecodedInstruction& instruction);

// The address a memory operand denotes.
HostValue host_effective_address(const HostState& state, const vq::m68k::Operand& operand);

// The value read from an operand with `size` bytes (1, 2 or 4); memory at a
// constant address comes from the image.
HostValue read_host_operand(const HostState& state, const vq::m68k::Operand& operand, std::uint32_t size,
                            const LoadableImage& image);

// Writes `value` with `size` bytes; a store to a constant address is
// reported and leaves the state alone.
AbsoluteStore write_host_operand(HostState& state, const vq::m68k::Operand& operand, std::uint32_t size,
                                 const HostValue& value);

// The effect of one instruction on the state, and the store to a constant
// address it makes, if any.
AbsoluteStore step_host_instruction(HostState& state, const vq::m68k::DecodedInstruction& instruction,
                                    const LoadableImage& image);

}  // namespace zuviz
