// The routines of the program, found after the listing header when C
// annotation is in force: the seeds, dispatch tables and call hints that
// function discovery starts from, the names the listing gives routines and
// calls, then the calling contracts and the C-like view of the routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <span>
#include <unordered_map>

#include "classify/code_discovery_decode.hpp"
#include "classify/function_discovery.hpp"
#include "core/abi_profile.hpp"
#include "core/analysis_context.hpp"
#include "core/c_annotation.hpp"
#include "core/pipeline_records.hpp"
#include "pipeline/annotation_helpers.hpp"

namespace zuviz {

struct DisOptions;
struct FunctionContract;
struct GfaRuntimeFinding;
struct RunSwitches;
struct TosProgram;

// What the walk leaves for discovery and what the C view leaves for the
// finishing steps.
struct FunctionHandoffState {
  // Every label line the text walk wrote, in order, with its address.
  std::vector<std::pair<std::uint32_t, std::string>> walk_labels;
  // The C view entries of the run; placed and released by the finishing steps.
  std::vector<CAnnotation> c_view;
};

// The switch, or a run whose driver did not suppress C annotation (a run
// started without a driver has nothing suppressed).
bool c_annotation_in_force(const DisOptions& options, const RunSwitches* switches);

// What the hand-off reads of the stages before it, borrowed: the relocated
// TEXT and DATA from the text start with the run's processor and FPU, the
// instruction starts (ascending), the program (entry, symbols, kind), the
// label lines the walk wrote, the named labels, code discovery's references
// (site, target), the GFA-BASIC run-time finding and the annotation records
// the C view reads.
struct FunctionHandoffInputs {
  AnnotationImage image;
  std::span<const std::uint32_t> instruction_starts;
  const TosProgram& program;
  std::span<const std::pair<std::uint32_t, std::string>> walk_labels;
  const std::unordered_map<std::uint32_t, std::string>& named_labels;
  const ReferencePairList& code_refs;
  const GfaRuntimeFinding* gfa_program = nullptr;
  std::span<const AnnotationRecord> annotations;
};

// The options the hand-off reads: whether C annotation is in force, the
// library switch, and the contracts with their ABI.
struct FunctionHandoffSettings {
  bool c_annotation = true;
  bool annotate_stdlib = true;
  std::span<const FunctionContract> c_contracts;
  std::optional<AbiProfile> abi;
};

// The settings of a run with these options and switches (see
// `c_annotation_in_force`); they borrow the options' contracts.
FunctionHandoffSettings function_handoff_settings(const DisOptions& options, const RunSwitches* switches);

// What the hand-off makes: the C view, the routine summaries and rows, and
// the contracts' refusal or failure. A message the run already holds (a
// walk that could not run) stays the run's error.
struct FunctionHandoffProduct {
  std::vector<CAnnotation> c_view;
  std::vector<FunctionDetail> function_summaries;
  std::vector<FunctionRecord> functions;
  std::optional<std::string> contract_message;
};

// What discovery is started with.
struct DiscoveryInputs {
  std::vector<FunctionSeed> seeds;
  KnownTargets call_hints;
  std::map<std::uint32_t, std::vector<std::uint32_t>> jump_tables;
};

// The decoded TEXT as discovery reads it: the run's instruction starts,
// decoded from the relocated image when asked for, so that no map of every
// decoded record is held. Borrows the image bytes and the starts (ascending)
// for its lifetime.
class RunInstructionSource final : public InstructionSource {
 public:
  RunInstructionSource(const AnnotationImage& image, std::span<const std::uint32_t> starts);

  bool contains(std::uint32_t address) const override;
  std::optional<vq::m68k::DecodedInstruction> at(std::uint32_t address) const override;
  std::optional<vq::m68k::DecodedInstruction> ending_at(std::uint32_t address) const override;
  void for_each(const std::function<void(const vq::m68k::DecodedInstruction&)>& visit) const override;
  void for_each_jump(const std::function<void(const vq::m68k::DecodedInstruction&)>& visit) const override;
  std::pair<std::uint32_t, std::uint64_t> address_window() const override;
  bool repeats_at(std::uint32_t address, std::uint32_t next) const override;

 private:
  struct Slot {
    bool filled = false;
    vq::m68k::DecodedInstruction insn;
  };
  std::optional<vq::m68k::DecodedInstruction> decode(std::uint32_t address) const;

  AnnotationImage image_;
  std::span<const std::uint32_t> starts_;
  // Where in the instruction starts the last address asked for was found:
  // discovery asks whether an address starts an instruction several times
  // for every instruction it reads, mostly of the one it read last or the
  // one after it, which a search of the list answers in twenty steps at a
  // few MiB of code.
  mutable std::size_t last_found_ = 0;
  // Recently decoded records, one slot per address modulo the slot count:
  // discovery reads an instruction several times in a short while.
  mutable std::vector<Slot> cache_;
  // The decodes themselves: a run of one repeated instruction, which the
  // entry may fall through for millions of words, is decoded once.
  mutable RepeatDecoder repeat_;
};

// The seeds (entry, global TEXT symbols, library routines at walk labels and
// after returns), the dispatch tables of PC-relative indexed jumps and, for
// GFA-BASIC programs that dispatch through A6, the call hints.
DiscoveryInputs gather_discovery_inputs(const FunctionHandoffInputs& in, const InstructionSource& code);

// Routine and call names as the listing writes them, and the name map of
// the C view (smart-label names, then symbols, then walk labels).
void name_discovered_routines(const FunctionHandoffInputs& in, FunctionDiscovery& discovery);

// Function discovery, the C contracts and the C view of one run.
FunctionHandoffProduct run_function_discovery_handoff(const FunctionHandoffInputs& in,
                                                      const FunctionHandoffSettings& settings);

// How many routine rows that step leaves in the output, found by the
// discovery alone: the C steps after it change the routines' records, never
// their number.
std::size_t discovered_routine_count(const FunctionHandoffInputs& in, const FunctionHandoffSettings& settings);

}  // namespace zuviz
