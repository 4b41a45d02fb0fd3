// Compiled GFA-BASIC programs of the dispatch variant call their run-time
// library, and much of their own compiled code, through register A6:
// JSR d(A6) and JMP d(A6). Code discovery cannot follow those calls, so at
// the start of the text walk this pass works out where they land, confirms
// each landing by instruction alignment and a short scan, and finds the
// inline parameter words that some called routines read behind their call.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "classify/code_discovery.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "input/decode_front.hpp"
#include "input/program_symbols.hpp"
#include "input/sniff.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {


// What lies between the program's base and its TEXT: the 256-byte basepage
// for a GEMDOS program and for a raw image (loaded behind the same zeroed
// header), nothing for other inputs. The A6 dispatch base counts it in.
std::uint32_t gfa_basepage_offset(InputKind kind);

// The A6 target d + base + text start - basepage offset (wrapping); none when
// that sum is odd, as no code lies at an odd address.
std::optional<std::uint32_t> gfa_a6_target(std::int16_t displacement, std::uint32_t a6_base,
                                           std::uint32_t text_start,
                                           std::uint32_t basepage_offset);

// Whether the address lies in one of the ranges (start, end), which are
// ascending and disjoint.
bool in_sorted_ranges(std::span<const AddressSpan> ranges, std::uint32_t address);

// Where a walk of an instruction of `length` bytes at `p` must stop short: the
// first boundary c with p < c < p + length at which c, c - 1, c - 2 or c - 3
// is a relocation address (a relocated pointer starts there, so the bytes
// from c on are no part of this instruction); none when there is no such
// boundary. `boundaries` ascending.
std::optional<std::uint32_t> advance_over_boundaries(std::span<const std::uint32_t> boundaries,
                                                     std::uint32_t p, std::uint32_t length,
                                                     const AddressSet& relocations);

// What the pass reads of the run. The sets and lists are borrowed.
struct GfaDispatchContext {
  std::span<const std::uint32_t> flow_insn_list;  // ascending
  const AddressSet& flow_insn_starts;             // the same addresses
  CodeImage image;                                // `relocated_image` at the text start
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t basepage_offset = 0;
  std::uint32_t a6_base = 0;
  std::uint32_t user_code_start = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  const AddressSet& blob_starts;
  const AddressSet& code_targets;
  std::span<const AddressSpan> pre_walk_item_extents;  // ascending, disjoint
  std::span<const AddressSpan> gfa_item_extents;       // ascending, disjoint
  std::span<const std::uint32_t> relocations;          // ascending
  const AddressSet& relocation_set;                    // the same addresses
  // The addresses of `auto_labels` and `label_symbols`, ascending, no repeats.
  std::span<const std::uint32_t> label_addresses;
  // The run-time routines found through A6 before the walk.
  std::span<const std::uint32_t> routine_hits;
  // The first symbol name at each address of the labelling symbols.
  const std::unordered_map<std::uint32_t, std::string>& named_addresses;
};

// The run-time routine that JSR/JMP d(A6) reaches: one of the known compiled
// routines when the target opens with its bytes, else the catalogue's
// routine for the displacement when the target carries its name.
std::optional<GfaRoutineInfo> resolve_gfa_a6_routine(const GfaDispatchContext& context,
                                                     std::int16_t displacement);

// Whether the alignment walk from `from` lands on `candidate`: it decodes
// forward, stopping short at boundaries where a relocated pointer starts, and
// gives up at a relocated MOVE pointer, at a blob start or when it would not
// advance. `boundaries` ascending.
bool gfa_alignment_walk_lands(const GfaDispatchContext& context,
                              std::span<const std::uint32_t> boundaries, std::uint32_t from,
                              std::uint32_t candidate);

struct GfaDispatchCode {
  AddressSet code_starts;       // `gfa_dispatch_code_starts`
  AddressSet after_jmp_starts;  // `gfa_after_jmp_starts`
};

// The code that A6 calls and jumps reach, confirmed.
GfaDispatchCode find_gfa_dispatch_code(const GfaDispatchContext& context);

// Inline parameter data behind a JSR d(A6): the call, the return address at
// which the data starts, and the data's end.
struct GfaInlineData {
  std::uint32_t call = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const GfaInlineData&, const GfaInlineData&) = default;
};

// The calls whose routine pops its return address, reads a word count behind
// the call and returns behind the data (MOVEA.L (A7)+,An / MOVE.W (An)+,Dn /
// PEA 0(An,Dn.W)); at most 256 bytes of data per call. In call order.
std::vector<GfaInlineData> find_gfa_inline_data(const GfaDispatchContext& context);

// What the pass reads of the stages before it, borrowed from them.
struct GfaDispatchInputs {
  bool dispatch_mode = false;  // the pre-walk chose the A6 dispatch variant
  // The relocated TEXT at the text start; empty when the run loaded none.
  std::span<const std::uint8_t> image;
  bool image_loaded = false;
  InputKind kind = InputKind::Tos;
  std::span<const std::uint32_t> relocations;  // as the program lists them
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  std::span<const std::uint32_t> flow_insn_list;  // ascending
  std::uint32_t a6_base = 0;
  std::uint32_t user_code_start = 0;
  const std::set<std::uint32_t>* auto_labels = nullptr;
  std::span<const ProgramSymbol> label_symbols;
  std::span<const ProgramSymbol> labelling_symbols;
  const AddressSet* blob_starts = nullptr;
  const AddressSet* code_targets = nullptr;
  std::span<const AddressSpan> item_extents;  // ascending, disjoint
  std::span<const std::pair<std::uint32_t, std::string>> routine_hits;
};

// What it finds: the confirmed A6 code (`GfaDispatchCode`), the inline data
// behind calls in call order, which become data items (blob starts with
// their ends), the (call, data end) pairs, and the labels the data needs in
// the order they are named: each data start in call order, then the data
// ends ascending.
struct GfaDispatchProduct {
  GfaDispatchCode code;
  std::vector<GfaInlineData> inline_data;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> inline_data_spans;
  std::vector<std::uint32_t> inline_data_labels;
};

// The pass: nothing outside GFA dispatch mode or without a loaded image.
GfaDispatchProduct run_gfa_dispatch_pass(const GfaDispatchInputs& in);

}  // namespace zuviz
