// What the naming rules of the smart-label pass share: the words for
// instructions that end a look at neighbouring instructions, the scan over
// the pass's input that decodes each instruction once while the windows of
// its neighbours read it again, and the address queries and window
// searches that several rules ask.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classify/reg_effects.hpp"
#include "input/decode_front.hpp"
#include "labels/smart_label_pass.hpp"
#include "vq/m68k/model.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

// --- Addresses ---

// In the text, data or bss range, both ends included.
bool inside_program(const SectionBounds& b, std::uint32_t a);
// text start <= a < text end.
bool in_text_section(const SectionBounds& b, std::uint32_t a);

// --- Instructions ---

// The mnemonic text begins with MOVE (MOVEA, MOVEM, MOVEP and MOVEQ too).
inline bool begins_with_move(const vq::m68k::DecodedInstruction& insn) {
  return mnemonic_begins(insn.mnemonic, "MOVE");
}
// A branch, call, jump, return, trap, STOP, RESET or illegal opcode: what
// a value cannot be followed across.
bool is_flow_barrier(const vq::m68k::DecodedInstruction& insn);
// Where straight-line decoding cannot go on to the next instruction.
bool is_unconditional_terminator(const vq::m68k::DecodedInstruction& insn);
// The stack moves other than by a push.
bool is_stack_barrier(const vq::m68k::DecodedInstruction& insn);
// MOVEM.
inline bool is_move_multiple(const vq::m68k::DecodedInstruction& insn) {
  return vq::m68k::class_facts(insn).effect == vq::m68k::EffectKey::Movem;
}
// TRAP, TRAPV and TRAPcc.
inline bool is_trap(const vq::m68k::DecodedInstruction& insn) { return vq::m68k::raises_trap(insn.mnemonic_class); }
bool is_pre_decrement_stack(const vq::m68k::Operand& op);
// A PEA, or a MOVE to -(A7).
bool pushes_onto_stack(const vq::m68k::DecodedInstruction& insn);
// A MOVE of an immediate to -(A7): its value.
std::optional<std::uint32_t> stacked_immediate(const vq::m68k::DecodedInstruction& insn);
// A PEA, or a MOVE to -(A7), whose source is an absolute address, a
// PC-relative address or an immediate: that value.
std::optional<std::uint32_t> pushed_address(const vq::m68k::DecodedInstruction& insn);

// Whether register number `n` is among the registers of `mask` (bit n for
// register n).
bool holds_register(std::uint8_t mask, std::uint8_t n);

// The value of an abs.W or abs.L operand.
std::optional<std::uint32_t> absolute_address(const vq::m68k::Operand& op);
// The value of an abs.W, abs.L or d16(PC) operand.
std::optional<std::uint32_t> memory_address(const vq::m68k::Operand& op);
// The value of an abs.W, abs.L or immediate operand.
std::optional<std::uint32_t> absolute_or_immediate(const vq::m68k::Operand& op);
// The value of an abs.W, abs.L, d16(PC) or immediate operand.
std::optional<std::uint32_t> address_source_value(const vq::m68k::Operand& op);

// --- The scan ---

// The pass's input as the rules read it: instruction i is the one at
// `instruction_starts[i]`, and it decodes when the decoder gives a complete
// instruction there (a data word does not). Neighbouring windows ask for
// the same instructions again, so the last few decoded stay at hand; the
// straight-line reach of code is remembered per anchor, so that asking it
// for many addresses decodes each instruction once.
class SmartLabelScan {
 public:
  // No rule reads an instruction further than this many places from the
  // one it looks at; the scan keeps as many decoded at hand.
  static constexpr std::size_t kReach = 64;

  explicit SmartLabelScan(const SmartLabelInput& input);

  const SmartLabelInput& input() const { return input_; }
  const SectionBounds& bounds() const { return input_.bounds; }
  std::size_t size() const { return input_.instruction_starts.size(); }

  // Instruction i, none when i is out of range or it does not decode.
  std::optional<vq::m68k::DecodedInstruction> instruction(std::size_t i) const;
  // The instruction at any address, none when it does not decode.
  std::optional<vq::m68k::DecodedInstruction> decode(std::uint32_t a) const;

  bool is_instruction_start(std::uint32_t a) const;
  // The index of the greatest instruction start at or below `a`.
  std::optional<std::size_t> last_start_at_or_below(std::uint32_t a) const;

  // Whether straight-line decoding lands on instruction k, starting from
  // its anchor: the nearest instruction start at or below it that is a code
  // entry point or the text start. It fails at an instruction that does
  // not decode, at an unconditional terminator before k, and when it steps
  // past k; without an anchor it does not land.
  bool reached_straight(std::size_t k) const;

 private:
  struct Chain {
    std::vector<std::uint32_t> landed;  // ascending, the anchor first
    bool ended = false;                 // the last landing goes no further
  };
  struct Slot {
    std::size_t index = static_cast<std::size_t>(-1);
    std::optional<vq::m68k::DecodedInstruction> insn;
  };
  std::optional<std::size_t> anchor_of(std::size_t k) const;

  const SmartLabelInput& input_;
  mutable std::array<Slot, kReach> recent_{};
  mutable std::optional<std::vector<std::size_t>> anchors_;  // indices, ascending
  mutable std::unordered_map<std::size_t, Chain> chains_;
};

// Whether a label at `a` names data rather than a spot in code: data and
// bss (ends included) are data, addresses outside the text are not, a code
// entry point is code, and a text address is data unless it lies inside an
// instruction that straight-line decoding reaches.
bool is_data_address(const SmartLabelScan& scan, std::uint32_t a);

// Where a pointer value points: (false, 0) for 0; (true, a) for a data
// address; a value below the text start is taken as an offset from it;
// anything else is (false, a).
std::pair<bool, std::uint32_t> resolve_data_pointer(const SmartLabelScan& scan, std::uint32_t a);

// The address a label at `a` should take: the JMP or JSR whose operand
// holds `a` (a program that patches the target of JMP $00000000), else `a`.
std::uint32_t jump_operand_target(const SmartLabelScan& scan, std::uint32_t a);

// The upper-case name of the exception vector, system variable or I/O
// register at `a` ("VBL", "IKBD" for the keyboard ACIA, "_V_BAS_AD"), or
// "VEC_03FE" and "VAR_05C0" for a vector slot or system variable the table
// does not hold; none for other addresses below the I/O area.
std::optional<std::string> system_address_name(std::uint32_t a);

// "OLD_" and the name without its leading underscores.
std::string old_prefixed_name(std::string_view name);

// The GEMDOS (1), BIOS (13) or XBIOS (14) function that the TRAP at
// instruction i calls: the word pushed last before it, when that is an
// immediate the catalogue knows.
std::optional<std::string> os_call_name_before(const SmartLabelScan& scan, std::size_t i,
                                               std::uint32_t trap);

// The vector that a BIOS Setexc call at the TRAP at instruction i replaces:
// the push before the stacked function number 5, when it is an immediate,
// times four.
std::optional<std::string> setexc_vector_name_before(const SmartLabelScan& scan, std::size_t i);

// The program address that address register An received shortly before
// instruction i, by a MOVE of an immediate or a LEA of an absolute or
// PC-relative address.
std::optional<std::uint32_t> address_loaded_into(const SmartLabelScan& scan, std::size_t i,
                                                 std::uint8_t n);

}  // namespace zuviz
