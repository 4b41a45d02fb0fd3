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
#include "core/input_kind.hpp"
#include "core/user_rows.hpp"
#include "input/decode_front.hpp"
#include "core/referrer_table.hpp"
#include "classify/region_walk_cache.hpp"
#include "stos/stos_data_ranges.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct NamingServices;
struct DataItemContext;
class InsnStartMemo;
class LoadedText;
class PrintableRunCursor;

// The TEXT bytes of the input as stored, [0] at the text start: the bytes
// after the 28-byte header, cut to `text_size`.
std::span<const std::uint8_t> stored_text(std::span<const std::uint8_t> file, std::uint32_t text_size);

// What the settlement reads and leaves as it is: the input, the run's
// section bounds, processor and FPU, the user's regions and labels, code
// discovery's findings, and what the stages before it made of the blobs.
struct SettlementInputs {
  std::span<const std::uint8_t> file;  // the input as stored, header first
  std::span<const std::uint8_t> text;  // its TEXT as stored (`stored_text`)
  InputKind kind = InputKind::Tos;
  std::span<const std::uint32_t> relocations;  // the program's, load base applied
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  std::span<const UserRegion> user_regions;
  std::span<const std::uint32_t> user_label_addresses;  // ascending
  bool stos_compiled = false;
  const AddressSet& reloc_targets;
  // The relocated TEXT, when the run has one, and its instruction starts.
  const LoadedText* image = nullptr;
  InsnStartMemo* insn_memo = nullptr;
  // Code discovery's views and record. The settlement drops some code
  // reference targets; it reads them only before it does.
  const AddressSet& flow_insn_starts;
  const AddressSet& walk_starts;
  const AddressSet& code_ref_targets;
  const AddressSet& walked_pointer_targets;
  const std::map<std::uint32_t, std::uint32_t>& code_refs;
  std::span<const AddressSpan> offset_tables;
  std::span<const AddressSpan> walked_tables;
  const ReferrerTable& referrers;
  const QuietSteps& quiet_steps;
  const AddressSet& reached;
  // The blob candidates, and the code targets and references of the second
  // text scan.
  const AddressSet& blob_candidates;
  const AddressSet& code_targets;
  const CodeRefPairs& code_ref_srcs;
};

// The walked runs, the blob regions and the blob starts as the region walks
// left them, and as each step of the settlement hands them on.
struct SettledRuns {
  AddressExtents walked_runs;
  AddressExtents blob_regions;
  AddressSet blob_starts;
};

// The automatic labels, the pointers moved to the start of the instruction
// they point into (pointer -> start), and the label boundaries: the
// automatic labels with the blob candidates, ascending, no repeats.
struct SettlementLabels {
  std::set<std::uint32_t> auto_labels;
  std::unordered_map<std::uint32_t, std::uint32_t> interior_refs;
  std::vector<std::uint32_t> label_boundaries;
};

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

// The walked runs settled: cut where code calls into them from two
// places, extended over the strings they stop inside, over the tables of
// pointers to code of a raw image that go on after them and over the blocks
// of a raw image that pointers name, then merged (`merge_walked_runs`).
SettledRuns settle_walked_runs(const SettlementInputs& in, SettledRuns runs);

// The runs with the user's regions and the STOS data ranges laid over
// them, the data ranges and region boundaries those make, and the
// addresses that get an automatic label for them.
struct LaidRegions {
  SettledRuns runs;
  AddressExtents data_ranges;                  // start -> end
  std::vector<std::uint32_t> region_boundaries;  // ascending
  std::vector<std::uint32_t> labels_added;
};

// Lays the user regions and the STOS data ranges over the walks' results:
// the data starts join the blob starts and get labels, what lies in user
// code is cleared and the runs and regions that cross a boundary are cut.
LaidRegions lay_user_and_stos_regions(const SettlementInputs& in, std::span<const StosRange> stos_ranges,
                                      SettledRuns runs);

// Labels every even pointer target of the TEXT, at the start of the
// instruction it falls inside when it does (recording the move in the
// interior references, which lose their labels), then rebuilds the label
// boundaries.
SettlementLabels place_pointer_targets(const SettlementInputs& in, const SettledRuns& runs,
                                       SettlementLabels labels);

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
// walked runs, the blob candidates, the label boundaries, the code targets,
// the data ranges and the region boundaries.
struct SettledRunView {
  std::span<const std::uint8_t> text;  // as stored, [0] at text_start
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  InsnStartMemo* insn_memo = nullptr;
  const AddressExtents& walked_runs;
  const AddressSet& blob_candidates;
  std::span<const std::uint32_t> label_boundaries;
  const AddressSet& code_targets;
  const AddressExtents& data_ranges;
  std::span<const std::uint32_t> region_boundaries;
};

// The context `data_item_end` asks; `sorted_candidates` is the ascending
// list of the blob candidates, which the caller keeps alive. The text walk
// ends its data runs with the same answers as the extents worked out here.
// `runs`, when given, serves the text tests of every ask of the context.
DataItemContext settled_data_item_context(const SettledRunView& view,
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

// What the settlement hands on: the runs, ranges and boundaries as
// settled, the labels, the code reference targets it dropped (only text
// read as code referred to them), the data item extents, the code each
// instruction outside them refers to (none without a relocated TEXT) and
// the pointer sites of a raw image whose targets it labelled.
struct RegionSettlement {
  SettledRuns runs;
  AddressExtents data_ranges;
  std::vector<std::uint32_t> region_boundaries;
  SettlementLabels labels;
  std::vector<std::uint32_t> dropped_code_ref_targets;
  std::vector<AddressSpan> data_item_extents;  // ascending, disjoint
  SweptCodeRefs real_code_ref_srcs;
  std::vector<std::uint32_t> raw_pointer_sites;  // ascending
};

// The data items over the laid regions and placed labels: their extents,
// cut where code calls in from two places; the labels only text read as
// code refers to dropped, round by round; the strings behind such text
// claimed; the items chained over their extents; a raw image's pointer
// targets labelled; then the code-reference sweep.
RegionSettlement settle_data_items(const SettlementInputs& in, LaidRegions laid, SettlementLabels labels);

// The stage after the region walks, from the walked runs to the
// code-reference sweep: the four steps above, in their order, each on what
// the one before made.
RegionSettlement run_region_settlement(const SettlementInputs& in, SettledRuns runs, SettlementLabels labels,
                                       const NamingServices& services);

}  // namespace zuviz
