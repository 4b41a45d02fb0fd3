// Blank-line spacing: where the listing gets an empty line. One goes after
// every return instruction, and one on each side of a system-call block: in
// front of the instructions that set up the call's arguments and behind the
// ones that clean up the stack and test the result. The text walk writes
// them (under its own rules against doubled empty lines); this module only
// plans where they go.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

#include "core/address_set.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// A system call whose arguments are set up in registers: with `first_flag`
// 0 they are loaded into D0 and D1; otherwise, with `second_flag` 0, the
// call takes no set-up at all; with both flags set the record is ignored.
struct FlaggedCallSite {
  std::uint8_t first_flag = 0;
  std::uint8_t second_flag = 0;
  std::uint32_t address = 0;
};

// Back-to-back calls that take stack arguments: `count` call words two
// bytes apart, the first at `first`. A fill of TRAP words is one run, not a
// site per word.
struct StackCallRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct BlankLinePlan {
  AddressSet blank_before;  // an empty line in front
  AddressSet blank_after;   // an empty line behind
};

// Whether the instruction pushes onto the stack or makes room on it: a
// MOVE, MOVEA or MOVEM into (SP), -(SP), d16(SP) or d8(SP,Xn); LEA of a
// negative d16(SP) into SP; PEA; SUB, SUBA or SUBQ into SP; CLR of one of
// those stack operands.
bool is_stack_push(const vq::m68k::DecodedInstruction& insn);

// Plans the blank lines of the code in `image` (whose first byte lies at
// `base`), decoding with `cpu` and `fpu`. `instruction_starts` is the
// ascending list of decoded instruction addresses; `stack_call_sites` are
// calls that take stack arguments. Without `branch_targets` the targets of
// the decoded flow changes are used; a branch target ends a call's block.
BlankLinePlan plan_blank_lines(std::span<const std::uint8_t> image, std::uint32_t base,
                               vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                               std::span<const std::uint32_t> instruction_starts,
                               std::span<const std::uint32_t> stack_call_sites,
                               std::span<const FlaggedCallSite> flagged_call_sites,
                               const AddressSet* branch_targets = nullptr);

// The same with the stack-argument calls as runs, in any order.
BlankLinePlan plan_blank_lines(std::span<const std::uint8_t> image, std::uint32_t base,
                               vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                               std::span<const std::uint32_t> instruction_starts,
                               std::span<const StackCallRun> stack_call_runs,
                               std::span<const FlaggedCallSite> flagged_call_sites,
                               const AddressSet* branch_targets = nullptr);

}  // namespace zuviz
