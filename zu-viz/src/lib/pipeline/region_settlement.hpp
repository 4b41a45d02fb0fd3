// Once the region walks have said where the data runs of the TEXT end, the
// run settles them before the labels are named: runs that overlap merge and
// the data starts inside them go; the user's regions and the tables of a
// STOS program are laid over what the walks found; a pointer into the
// middle of an instruction moves to the instruction's start; the data items
// get their extents; and one linear sweep of the TEXT records the code
// address each instruction refers to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "input/decode_front.hpp"
#include "core/referrer_table.hpp"
#include "classify/region_walk_cache.hpp"
#include "stos/stos_data_ranges.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;
struct NamingServices;
struct DataItemContext;
class PrintableRunCursor;

// Merges the walked runs that overlap (runs that only touch stay apart),
// drops the blob starts that lie strictly inside a merged run, raises every
// run to the end of the merged run it starts in, and keeps only the runs
// that start at a blob start.
void merge_walked_runs(AddressExtents& walked_runs, AddressSet& blob_starts);

// The data ranges of the STOS tables of the input: those of a compiled
// program's layout, or, for a file that is no compiled program, those of a
// compiler extension; none when neither is recognised.
std::vector<StosRange> stos_data_ranges(std::span<const std::uint8_t> file, bool stos_compiled,
                                        std::uint32_t text_start, const NamingServices& services);

// Lays the user regions of the run's options and the STOS data ranges over
// the walks' results: fills `data_ranges` and `region_boundaries`, adds the
// data starts to the blob starts and labels, clears what lies in user code
// and cuts the runs and regions that cross a boundary.
void apply_user_and_stos_regions(PipelineState& st, std::span<const StosRange> stos_ranges);

// Labels every even pointer target of the TEXT, at the start of the
// instruction it falls inside when it does (recording the move in the
// mid-instruction references), then rebuilds the label boundaries.
void place_pointer_targets(PipelineState& st);

struct CodeRefSweepInputs {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::span<const std::uint8_t> image;  // relocated TEXT, image[0] at text_start
  std::span<const AddressSpan> data_item_extents;  // ascending, disjoint
  std::span<const std::uint32_t> relocations;      // the program's, load base applied
  std::span<const std::uint8_t> file;              // the input as stored, header first
  const AddressSet* flow_insn_starts = nullptr;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  // Code discovery's quiet instructions, read where they serve `image`.
  const QuietSteps* quiet_steps = nullptr;
};

// Instruction address -> the code address it branches, calls or jumps to or
// installs as a handler; relocation address -> the instruction start its
// long points at. One decode per instruction outside the data items.
// Ascending by address, one pair per address.
SweptCodeRefs sweep_code_refs(const CodeRefSweepInputs& in);

// What `data_item_end` reads of the settled run: the TEXT as stored, the
// walked runs, the blob candidates (`sorted_candidates` is their ascending
// list, which the caller keeps alive), the label boundaries, the code
// targets, the data ranges and the region boundaries. The text walk ends its
// data runs with the same answers as the extents worked out here.
// `runs`, when given, serves the text tests of every ask of the context.
DataItemContext settled_data_item_context(const PipelineState& st,
                                          std::span<const std::uint32_t> sorted_candidates,
                                          PrintableRunCursor* runs = nullptr);

// Who calls or jumps where: code discovery's referrers (address ->
// referring instruction + 2), its code references (site -> target) and the
// instruction starts it found.
struct CalledCodeInputs {
  const ReferrerTable* referrers = nullptr;
  const std::map<std::uint32_t, std::uint32_t>* code_refs = nullptr;
  const AddressSet* flow_insn_starts = nullptr;
  std::span<const std::uint8_t> image;  // relocated TEXT, image[0] at text_start
  std::uint32_t text_start = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// The code targets that lie inside a walked data run (not at its start) and
// that JSR or BSR instructions of two or more places outside every run call:
// a routine begins there, and the runs must end at it. Ascending.
std::vector<std::uint32_t> called_code_inside_runs(const AddressExtents& runs,
                                                   const AddressSet& code_targets,
                                                   const CalledCodeInputs& in);

// What tells a label that only text read as code refers to.
struct DataOnlyLabelInputs {
  std::span<const AddressSpan> data_item_extents;  // ascending, disjoint
  const ReferrerTable* referrers = nullptr;        // address -> referring instruction + 2
  const CodeRefPairs* scan_refs = nullptr;         // (source, target) of the second text scan
  // The tables code discovery walked: a reference from inside one is a
  // pointer, not an instruction.
  std::span<const AddressSpan> tables;
};

// The labels of `labels` that something refers to, and only instructions
// that lie inside the data items: those instructions are bytes the listing
// writes as data, so in the listing nothing refers to the label, and a label
// there would cut a string or an instruction in two. A label that `kept`
// holds, that ends a data item (code begins there) or that has no known
// referrer stays. Ascending.
std::vector<std::uint32_t> labels_referred_from_data_only(
    const std::set<std::uint32_t>& labels, const DataOnlyLabelInputs& in,
    const std::function<bool(std::uint32_t)>& kept);

// The stage after the region walks, from the record the walks leave for the
// next run to the code-reference sweep.
void run_region_settlement(PipelineState& st, const NamingServices& services);

}  // namespace zuviz
