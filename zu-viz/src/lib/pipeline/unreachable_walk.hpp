// The walk over the stretches of TEXT that no control flow reached. For each
// place where such a stretch begins it decides whether the bytes are data
// (a C string near a pointer target, a table, a block reached only through a
// pointer, the bytes a short BRA jumps over), only look like code (a
// code-like island, kind unknown), or read as real code (left alone). Each
// decision is an island; the stage merges the islands into the blob
// vocabulary of the run and adds the embedded programs and DSP blobs.
//
// The walk itself is one function over an explicit record of what it reads,
// because the pipeline runs it twice: after code discovery over its walk
// starts, and again after the second text scan over the flow breaks, with the
// references of that scan and without moving starts to the string they sit
// in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "classify/code_likelihood.hpp"
#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "dsp/dsp_programs.hpp"
#include "core/insn_start_map.hpp"
#include "input/decisions.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

enum class IslandKind : std::uint8_t {
  Data = 0,
  CodeLike = 1,  // reads a little like code; recorded with kind unknown
};

struct IslandRecord {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
  IslandKind kind = IslandKind::Data;
  friend bool operator==(const IslandRecord&, const IslandRecord&) = default;
};

// A reference (source instruction, referenced address).
using CodeReference = std::pair<std::uint32_t, std::uint32_t>;

// Scores up to 32 big-endian words for how much they look like code.
using WordScorer = std::function<std::int32_t(std::span<const std::uint16_t>)>;

// Everything the walk reads. The sets are borrowed for the call; a null set
// is an empty one.
struct RegionWalkInputs {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  // The TEXT with relocations applied; image[0] lies at text_start.
  std::span<const std::uint8_t> image;
  // Where unreached stretches begin; any order, repeats allowed. They are
  // walked in ascending order.
  std::span<const std::uint32_t> walk_starts;
  // (source, target) of every recorded reference; any order.
  std::span<const CodeReference> code_refs;
  // Addresses that decoded code references.
  const AddressSet* code_ref_targets = nullptr;
  // Where relocated longs point.
  const AddressSet* reloc_targets = nullptr;
  // Named addresses that may start data.
  const AddressSet* blob_candidates = nullptr;
  // Addresses reached by following pointers.
  const AddressSet* walked_pointer_targets = nullptr;
  // Operand addresses taken as data.
  const AddressSet* island_hint_starts = nullptr;
  // The sorted boundary list, and the addresses at which relocated longs
  // are stored; both ascending. The table-start test reads them.
  std::span<const std::uint32_t> label_boundaries;
  std::span<const std::uint32_t> relocations;
  // Move a start that lies inside a C string to the start of that string
  // when the string begins with a branch opcode byte (text read as a branch).
  bool redirect_into_strings = true;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  // The run's shared memos; the walk needs both.
  InsnStartMemo* insn_start_memo = nullptr;
  TableStartMemo* table_start_memo = nullptr;
  // Where votes and decisions go; none when decisions are not recorded.
  DecisionLog* decisions = nullptr;
  // The code-likelihood score of a stretch's first words; none for the
  // word-weight table.
  WordScorer score_words;
};

struct RegionWalkResult {
  // One per decision, in walk order.
  std::vector<IslandRecord> islands;
};

RegionWalkResult walk_unreachable_regions(const RegionWalkInputs& inputs);

// The first offset from `from` at which four printable bytes (0x20 to 0x7E)
// begin; the size of the bytes when none does. The walk's string runs read
// a whole image through it.
std::size_t first_four_printable(std::span<const std::uint8_t> bytes, std::size_t from);

// The map from the address right after an unconditional BRA to that BRA's
// target, over the references whose source decodes as BRA (a later
// reference from the same source wins). `image[0]` lies at `text_start`.
std::map<std::uint32_t, std::uint32_t> build_bra_skip_map(std::span<const CodeReference> refs,
                                                          std::span<const std::uint8_t> image,
                                                          std::uint32_t text_start,
                                                          vq::m68k::CpuModel cpu,
                                                          vq::m68k::FpuKind fpu);

// The blob vocabulary the two unreachable-region stages grow: each takes
// it as the stages before left it and hands it back with its islands, the
// range lists of code discovery and the embedded blobs added.
struct IslandBlobs {
  AddressSet blob_starts;
  std::map<std::uint32_t, std::uint32_t> blob_regions;       // start -> end
  std::map<std::uint32_t, std::uint32_t> base_blob_regions;  // the same without islands
  AddressSet code_like_islands;
};

// What both unreachable-region stages read besides the starts and the
// references of their pass. The sets are borrowed for the call.
struct UnreachableWalkInputs {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  // The TEXT with relocations applied; image[0] lies at text_start.
  std::span<const std::uint8_t> image;
  // The program's relocations, in any order.
  std::span<const std::uint32_t> relocations;
  // Code discovery's record and views: the walk starts, references,
  // pointer targets and operand hints, the two range lists and the
  // embedded programs.
  const CodeDiscovery& discovery;
  const DiscoveryViews& views;
  const AddressSet& reloc_targets;
  const AddressSet& blob_candidates;
  // The DSP programs found in the image, by address.
  const DspProgramTable& dsp_programs;
  // Ascending; the table-start test and the end of embedded DATA read it.
  std::span<const std::uint32_t> label_boundaries;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  // The run's shared memos, and where decisions go (none when they are
  // not recorded).
  InsnStartMemo* insn_start_memo = nullptr;
  TableStartMemo* table_start_memo = nullptr;
  DecisionLog* decisions = nullptr;
};

// The first stage: the walk over code discovery's walk starts with its
// references, then the islands, the range lists and the embedded programs
// and DSP programs inside TEXT added to `grown`.
IslandBlobs unreachable_walk_after_discovery(const UnreachableWalkInputs& in, IslandBlobs grown);

// What the second text scan found that the second stage walks by: the
// places after its flow breaks, its references and the code it refers to.
struct RescanWalkInputs {
  const AddressSet& flow_breaks;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& code_ref_srcs;
  const AddressSet& code_targets;
};

// The second stage, once the automatic labels are brought up to date with
// the scan's evidence and the boundary list rebuilt from them: the same
// walk over the scan's flow breaks, with its references and without moving
// starts into strings, and the same additions.
IslandBlobs unreachable_walk_after_rescan(const UnreachableWalkInputs& in, const RescanWalkInputs& scan,
                                          IslandBlobs grown);

// The label boundaries as the second stage walks by them: the blob
// candidates and the automatic labels, ascending, no repeats.
std::vector<std::uint32_t> label_boundaries_of(const AddressSet& blob_candidates,
                                               const std::set<std::uint32_t>& auto_labels);

}  // namespace zuviz
