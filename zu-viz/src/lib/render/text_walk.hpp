// The text-segment walk: turns a program's TEXT into listing lines, one item
// at a time (a data run, a single odd byte, a relocated pointer, an embedded
// program header or DSP program, a fill run, a table of zero-immediate
// words, or one instruction), each preceded by its source-line comments,
// blank line, banner and labels. The pipeline decides beforehand what every
// address is; the walk makes only the local choices of how to write it.
//
// The walk records the data ranges it writes inside the text into the
// `data_ranges` list of the instruction line context, the same list that
// instruction lines written as data words record themselves in; the data
// runs go to `data_runs`, words that decode as nothing to `undecodable`, and
// the text items inside the runs to `text_items`.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/comment_table.hpp"
#include "core/address_set.hpp"
#include "classify/data_items.hpp"
#include "dsp/embedded_dsp_render.hpp"
#include "input/decisions.hpp"
#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "core/dis_error.hpp"
#include "render/insn_text.hpp"
#include "labels/label_refs.hpp"
#include "core/listing_writer.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct DisOptions;

// Everything the walk reads, assembled by the pipeline. `program` and
// `options` are borrowed for the walk.
struct TextWalkContext {
  const TosProgram& program;
  const DisOptions& options;
  // The program file: the 28-byte header, then the TEXT (and what follows).
  std::span<const std::uint8_t> image{};
  std::span<const ProgramSymbol> label_symbols{};  // printed as labels
  std::span<const ProgramSymbol> symbols{};        // the input's symbol table
  std::optional<std::string> text_base_name{};
  std::string indent = "    ";
  AddressSet blank_before{};
  AddressSet blank_after{};
  DecisionLog* decision_log = nullptr;  // where code-run decisions go, if recorded
  std::optional<std::set<std::uint32_t>> label_targets{};
  AddressSet data_run_starts{};
  DataItemContext run_end_context{};
  AddressSet branch_targets{};
  // The names under which a relocation target may appear in an operand.
  std::unordered_map<std::uint32_t, std::vector<std::string>> operand_names{};
  CommentTable os_comments{};
  AddressSet vdi_blocks{};
  AddressSet aes_blocks{};
  AddressSet aes_count_tables{};
  std::unordered_map<std::uint32_t, EmbeddedPrgHeader> embedded_headers{};
  std::unordered_map<std::uint32_t, EmbeddedDspBlock> embedded_dsp_blocks{};
  AddressNameMap address_names{};  // names that take precedence over symbols
  std::unordered_map<std::uint32_t, std::string> banners{};  // each ends with "\n"
  AddressSet relocations{};  // text addresses at which a relocated long starts
  // Tables of 16-bit offsets: start -> (end, the address the offsets count
  // from). An entry whose target and base are labelled is written as the
  // difference of the two labels.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> offset_tables{};
  // An image without a relocation table (a ROM): a long in data that holds
  // a labelled address of the image, high enough to be no small number, is
  // a pointer and is written as the label.
  bool absolute_pointers = false;
  // The longs of such an image that the pipeline took for pointers, in
  // ascending order: a plain piece of data ends at the next of them.
  std::vector<std::uint32_t> raw_pointer_sites{};
  std::vector<DataRange>* data_runs = nullptr;  // receives one pair per data run
  // Receives the words that did not decode as any instruction and were
  // written as data words in their place; they stay out of `data_ranges`.
  std::vector<DataRange>* undecodable = nullptr;
  // Receives the bytes written as text items (a plain string, an alert, a
  // VT-52 text): what a reader of the listing sees as its strings.
  std::vector<DataRange>* text_items = nullptr;
  AddressNameMap target_label_names{};
  // When present, limits which label symbols the pointer resolver may use.
  std::optional<AddressSet> resolver_filter{};
  vq::m68k::CpuModel decode_cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind decode_fpu = vq::m68k::FpuKind::M68882;
  // The model the cycle comments time: the processor the listing names,
  // which need not be the one it decodes for.
  vq::m68k::CpuModel cycle_cpu = vq::m68k::CpuModel::M68030;
  bool track_addresses = false;
  // When set, they stand for `label_targets` and `target_label_names`: the
  // pipeline's own, which outlive the walk, read in place instead of copied.
  const std::set<std::uint32_t>* borrowed_label_targets = nullptr;
  const AddressNameMap* borrowed_target_label_names = nullptr;
  // When set, it stands for `os_comments`: a program of system calls has a
  // comment every two bytes, too many to copy.
  const CommentTable* borrowed_os_comments = nullptr;
  // Where the names the walk writes into its lines are noted, if anywhere.
  NotedNames* used_names = nullptr;

  const std::set<std::uint32_t>* label_target_set() const {
    if (borrowed_label_targets != nullptr) return borrowed_label_targets;
    return label_targets ? &*label_targets : nullptr;
  }
  const CommentTable& os_comment_map() const {
    return borrowed_os_comments != nullptr ? *borrowed_os_comments : os_comments;
  }
  const AddressNameMap& label_names() const {
    return borrowed_target_label_names != nullptr ? *borrowed_target_label_names
                                                  : target_label_names;
  }
};

using DefinedLabel = std::pair<std::uint32_t, std::string>;

struct TextWalkResult {
  ListingWriter listing;
  // Every label line written, in order, with the name as given (not lowered).
  std::vector<DefinedLabel> defined_labels;
  bool fpu_used = false;
  std::uint8_t max_cpu_level = 0;  // numbered as the processor models
  // An instruction written as text that the 68040 lacks (the 68030's PMOVE
  // group, MOVEC of CAAR): the listing's processor line cannot name the
  // 68040 without losing it.
  bool lacking_on_68040 = false;
};

// Walks the whole TEXT. The only error is a context that the pipeline never
// builds: an image that does not hold the text it announces.
std::expected<TextWalkResult, DisError> walk_text_regions(const TextWalkContext& context,
                                                          InstructionLineContext& line_context);

// The values of the non-reserved Text label symbols in list order, then the
// label targets ascending; unsorted, with repeats.
std::vector<std::uint32_t> collect_known_addresses(
    const std::set<std::uint32_t>* label_targets,
    std::span<const ProgramSymbol> label_symbols);

// The first name of each symbol value, in list order; reserved names are
// passed over when asked.
std::unordered_map<std::uint32_t, std::string> collect_named_addresses(
    std::span<const ProgramSymbol> symbols, bool skip_reserved);

// The resolver of relocated pointers for this walk: the names that take
// precedence, then the label symbols (through the filter when there is one),
// then the symbols outside the text.
LabelNaming map_symbol_names_by_address(const TextWalkContext& context);

// Records the label in `defined_labels` and returns its line "NAME:\n",
// lowered in lower-case listings.
std::string emit_label_line(std::vector<DefinedLabel>& defined_labels, const DisOptions& options,
                            std::string_view name, std::uint32_t address);

// How many bytes of `text` lie in runs of one value that the walk of a raw
// image can write as fill lines: the part of each run from its first even
// offset on, where that part is at least the shortest fill, counting zero
// runs only when the dialect has no value fill. Labels and other breaks
// inside a run are not looked at: they only split a fill into more lines.
std::size_t fill_run_bytes(std::span<const std::uint8_t> text, bool value_fills);

// The length of the zero-immediate word (ORI, ANDI or EORI with an
// immediate of 0, as data produces them) at bytes[0]: 4 or 6 for forms 1 to
// 3, and 4 for form 4 when `allow_form4`; none otherwise.
std::optional<std::size_t> zero_immediate_word_length(std::span<const std::uint8_t> bytes,
                                                      bool allow_form4);

}  // namespace zuviz
