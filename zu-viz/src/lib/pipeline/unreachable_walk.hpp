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
#include <span>
#include <utility>
#include <vector>

#include "classify/code_likelihood.hpp"
#include "core/address_set.hpp"
#include "core/insn_start_map.hpp"
#include "input/decisions.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;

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

// Adds the walk's islands to the run's blob vocabulary: their starts to
// `blob_starts`, their extents to `blob_regions` (an existing entry stays)
// and the code-like ones to `code_like_islands`; then the two range lists
// of code discovery to the starts and both region maps.
void merge_islands(PipelineState& st, std::span<const IslandRecord> islands);

// The embedded GEMDOS programs of code discovery (header, and DATA part) and
// the DSP programs inside TEXT become blobs as well.
void add_embedded_blobs(PipelineState& st);

// The stage: builds the inputs from the run's state, walks, merges and adds
// the embedded blobs.
void run_unreachable_string_pass1(PipelineState& st);

// The stage after the second text scan, once the automatic labels are
// brought up to date with its evidence: the boundary list rebuilt from them
// and the candidates, and the same walk over the scan's flow breaks, with
// its references and without moving starts into strings.
void run_unreachable_string_pass2(PipelineState& st);

}  // namespace zuviz
