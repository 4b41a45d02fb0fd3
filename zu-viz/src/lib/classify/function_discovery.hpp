// Cutting decoded code into functions, and the walk that decodes the code
// reachable from seed addresses in a section that arrives as raw bytes (an
// object's code). Everything is ordered by address, so results are the same
// from run to run.
//
// The result record serves two callers under two names: the core pipeline
// reads it as the function analysis, the object listing as the per-section
// function discovery. Discovery fills the routines and hands the instruction
// map back; the section and the three reference maps start empty and belong
// to the caller (the object code analysis fills them).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dis_error.hpp"
#include "core/routine_flow.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

using InstructionMap = std::map<std::uint32_t, vq::m68k::DecodedInstruction>;

// Why an address starts a function.
enum class FunctionEvidence : std::uint8_t {
  ProgramEntry = 0,
  GlobalSymbol = 1,
  DirectCall = 2,    // target of a BSR/JSR with a direct operand
  AddressTaken = 3,  // target of any other BSR/JSR, traced through a register
  LibraryIdentity = 4,
};

// "program_entry", "global_symbol", "direct_call", "address_taken",
// "library_identity".
std::string_view evidence_word(FunctionEvidence evidence);

struct FunctionSeed {
  std::string name;  // may be empty
  std::uint32_t address = 0;
  FunctionEvidence evidence = FunctionEvidence::ProgramEntry;
};

// A flow target the caller knows better than the instruction bytes (a
// relocated operand, a computed displacement), keyed by instruction address.
struct KnownTarget {
  std::string symbol;                   // empty when no name is known
  std::optional<std::uint32_t> target;  // none when the target is not an address of the code

  friend bool operator==(const KnownTarget&, const KnownTarget&) = default;
};
using KnownTargets = std::map<std::uint32_t, KnownTarget>;

struct FlowTarget {
  std::string symbol;
  std::optional<std::uint32_t> target;

  friend bool operator==(const FlowTarget&, const FlowTarget&) = default;
};

struct FunctionBlock {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
  std::vector<std::uint32_t> successors;

  friend bool operator==(const FunctionBlock&, const FunctionBlock&) = default;
};

struct FunctionCall {
  std::uint32_t address = 0;  // the site
  std::optional<std::uint32_t> target;
  std::optional<std::string> symbol;  // present only when not empty
  bool tail = false;                  // a jump or a flow edge into another function

  friend bool operator==(const FunctionCall&, const FunctionCall&) = default;
};

// One routine of a discovery. Its own name keeps it apart from the
// pipeline's function-list record (`FunctionRecord`), so that one file can
// read both.
struct RoutineRecord {
  std::uint32_t address = 0;
  std::optional<std::string> section;  // filled by the caller
  std::string name;
  std::vector<std::string> aliases;
  std::vector<FunctionEvidence> evidence;  // ascending, each once
  std::vector<FunctionBlock> blocks;       // ascending by start
  std::vector<FunctionCall> calls;         // in discovery order
  std::vector<std::uint32_t> returns;      // in discovery order
  std::vector<std::uint32_t> instructions; // ascending
  std::uint32_t code_bytes = 0;
  std::uint32_t static_cycles_m68000 = 0;
  // The static cycle total on each timed model (68000 to 68060), by model
  // number, counting only the instructions that the listing's cycle comments
  // price; `static_cycles_m68000` counts every instruction on the 68000.
  std::array<std::uint32_t, 6> static_cycles{};
  std::vector<std::string> library_candidates;  // filled by library recognition
  std::optional<RoutineFlow> c_facts;           // filled by the C flow analysis
  bool incomplete = false;  // the walk met flow it could not follow

  friend bool operator==(const RoutineRecord&, const RoutineRecord&) = default;
};

// The symbolic value of one operand: name + offset.
struct OperandReference {
  std::string name;
  std::optional<std::string> section;
  std::int64_t offset = 0;

  friend auto operator<=>(const OperandReference&, const OperandReference&) = default;
};

// What the relocations of one instruction say about its first two operands;
// `unplaced` when a relocation fell where no operand could take it.
struct OperandReferences {
  std::optional<OperandReference> operand0;
  std::optional<OperandReference> operand1;
  bool unplaced = false;

  friend bool operator==(const OperandReferences&, const OperandReferences&) = default;
};

struct FunctionDiscovery {
  std::optional<std::size_t> section;
  std::vector<RoutineRecord> routines;  // ascending by entry
  InstructionMap instructions;
  std::map<std::uint32_t, OperandReferences> operand_references;
  std::map<OperandReference, std::string> referenced_strings;
  std::map<std::uint32_t, std::string> symbol_names;
  // Tables of 16-bit case offsets after a PC-indexed jump: table start ->
  // (table end, the address the offsets count from). Filled for objects,
  // whose listing writes them as label differences.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> offset_tables;
};
using FunctionAnalysis = FunctionDiscovery;

// The decoded instructions discovery reads, by address. A caller that holds
// the code as bytes and knows where its instructions start can answer from
// them without keeping every decoded record at once.
class InstructionSource {
 public:
  virtual ~InstructionSource() = default;
  virtual bool contains(std::uint32_t address) const = 0;
  virtual std::optional<vq::m68k::DecodedInstruction> at(std::uint32_t address) const = 0;
  // The instruction that ends exactly where `address` begins.
  virtual std::optional<vq::m68k::DecodedInstruction> ending_at(std::uint32_t address) const = 0;
  // Every instruction, ascending by address.
  virtual void for_each(const std::function<void(const vq::m68k::DecodedInstruction&)>& visit) const = 0;
  // At least every BRA, Bcc, DBcc and JMP, ascending; a source that can
  // tell them from their opcode word passes the others over.
  virtual void for_each_jump(const std::function<void(const vq::m68k::DecodedInstruction&)>& visit) const {
    for_each(visit);
  }
  // (base, size) of a range that holds the instructions, or of none (size
  // 0): discovery keeps the addresses it has followed there as bits, not as
  // a hash entry each (a program of a few MiB of code has millions).
  virtual std::pair<std::uint32_t, std::uint64_t> address_window() const { return {0, 0}; }
  // Whether an instruction starts at `next` whose bytes, as far as a decode
  // may read them, are those of the instruction at `address`: it is then
  // that instruction moved, when nothing of its decode depends on where it
  // lies. A source that cannot tell says no.
  virtual bool repeats_at(std::uint32_t address, std::uint32_t next) const {
    (void)address;
    (void)next;
    return false;
  }
};

// The source over a map of decoded records.
class InstructionMapSource final : public InstructionSource {
 public:
  explicit InstructionMapSource(const InstructionMap& instructions) : instructions_(instructions) {}
  bool contains(std::uint32_t address) const override;
  std::optional<vq::m68k::DecodedInstruction> at(std::uint32_t address) const override;
  std::optional<vq::m68k::DecodedInstruction> ending_at(std::uint32_t address) const override;
  void for_each(const std::function<void(const vq::m68k::DecodedInstruction&)>& visit) const override;
  std::pair<std::uint32_t, std::uint64_t> address_window() const override;

 private:
  const InstructionMap& instructions_;
};

// Seeds at addresses without an instruction are ignored. `dispatch` maps a
// jump site to the extra successors its dispatch table gives.
FunctionDiscovery discover_functions(InstructionMap instructions, std::span<const FunctionSeed> seeds,
                                     const KnownTargets& known,
                                     const std::map<std::uint32_t, std::vector<std::uint32_t>>& dispatch);

// The same over any source; the result's `instructions` stays empty.
FunctionDiscovery discover_functions(const InstructionSource& source, std::span<const FunctionSeed> seeds,
                                     const KnownTargets& known,
                                     const std::map<std::uint32_t, std::vector<std::uint32_t>>& dispatch);

// BRA, BSR, Bcc, DBcc, JMP and JSR: the instructions whose target the
// walks follow.
bool is_flow_resolving(vq::m68k::MnemonicClass c);

// Where a BRA, BSR, Bcc, DBcc, JMP or JSR at `address` goes: a known target,
// a direct operand, or an address register traced back through at most eight
// straight-line instructions to the LEA or immediate MOVE that loaded it.
// None when the flow cannot be followed.
std::optional<FlowTarget> resolve_flow_target(std::uint32_t address, const vq::m68k::DecodedInstruction& insn,
                                              const InstructionMap& instructions, const KnownTargets& known,
                                              const std::set<std::uint32_t>& jump_targets);

// Only the address of `resolve_flow_target`'s answer.
std::optional<std::uint32_t> flow_target_address(std::uint32_t address, const vq::m68k::DecodedInstruction& insn,
                                                 const InstructionMap& instructions, const KnownTargets& known,
                                                 const std::set<std::uint32_t>& jump_targets);

// A syntax error of a text file the library reads, as "<file>:<line>: <message>".
DisError make_located_error(std::string_view source, std::size_t line, std::string_view message);

// The direct targets of BRA, Bcc, DBcc and JMP (not of calls).
std::set<std::uint32_t> collect_jump_targets(const InstructionMap& instructions);
std::set<std::uint32_t> collect_jump_targets(const InstructionSource& source);

// The 68000 cycle totals of the listed instructions, saturating.
std::uint32_t sum_static_cycles(const InstructionMap& instructions, std::span<const std::uint32_t> addresses);

// Decodes the code reachable from `seeds` in `bytes` (the first at `base`):
// even addresses inside the bytes only, flow and branch and call targets
// followed, LEA of a direct address queued as a likely later target. An
// instruction holding a byte of `relocated` keeps its target unresolved: its
// displacement is a placeholder.
InstructionMap reachable_code_from(std::span<const std::uint8_t> bytes, std::uint32_t base, vq::m68k::CpuModel cpu,
                                   vq::m68k::FpuKind fpu, std::deque<std::uint32_t> seeds,
                                   const std::set<std::uint32_t>& relocated);

InstructionMap reachable_code_from_slice(std::span<const std::uint8_t> bytes, std::uint32_t base,
                                         vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                                         std::span<const std::uint32_t> seeds,
                                         const std::set<std::uint32_t>& relocated);

}  // namespace zuviz
