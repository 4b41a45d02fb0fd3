#pragma once

// What the annotation passes read of the run, and small lookups they and
// the later listing stages make on the run's relocated image and label
// settings.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "core/dis_options.hpp"
#include "core/input_kind.hpp"
#include "gfa/gfa_finding.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "input/program_symbols.hpp"
#include "labels/label_refs.hpp"
#include "labels/label_selection.hpp"
#include "stos/runtime_candidates.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;
struct TosProgram;

// The options the annotation passes read, and nothing else of them.
struct AnnotationSettings {
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  bool annotate_traps = true;
  bool annotate_hw = true;
  bool annotate_vdi = true;
  bool annotate_aes = true;
  bool annotate_stdlib = true;
  bool annotate_basepage = true;
  bool spacing = true;
  // The switches of the operating-system pass (`os_call_option_word`).
  std::uint64_t os_call_switches = 0;
  ListingDialect dialect = ListingDialect::VqAsm;
  // How an automatic label is spelt.
  bool lower_case = false;
  std::optional<std::string_view> label_prefix;
  std::optional<std::uint32_t> label_start;
  std::span<const std::uint32_t> extra_words;
  const std::optional<AbiProfile>* abi = nullptr;
};

// The run's options as the annotation passes take them; borrows the
// strings and lists of `options`.
AnnotationSettings annotation_settings(const DisOptions& options);

// The relocated TEXT+DATA at the text start and the models it decodes
// with.
struct AnnotationImage {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::span<const std::uint8_t> bytes;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
};

// What the GFA-BASIC passes read of the run's options and of the stages
// before them, borrowed from the run and handed to those passes beside `AnnotationInputs`: the other
// passes never see it.
struct GfaAnnotationInputs {
  // The user's switch for the GFA-BASIC comments, records and banners.
  bool annotate = true;
  // The targets stage: the vote for a GFA-BASIC run-time.
  bool runtime = false;
  // The pre-walk set-up: whether the program reaches its run-time through
  // A6, the A6 base, where the user's code starts, and the run-time routines
  // found by their code.
  bool dispatch_mode = false;
  std::uint32_t a6_base = 0;
  std::uint32_t user_code_start = 0;
  std::span<const std::pair<std::uint32_t, std::string>> routine_hits;
  // The finding, and the slot names the program pass gives.
  const std::optional<GfaRuntimeFinding>* program = nullptr;
  const std::optional<GfaProgramLabels>* labels = nullptr;
  // The dispatch pass.
  const AddressSet* dispatch_code_starts = nullptr;
  std::span<const std::pair<std::uint32_t, std::uint32_t>> inline_data_spans;
};

// What the STOS passes read of the run, likewise handed to them alone.
struct StosAnnotationInputs {
  // The targets stage: the program is a compiled STOS program.
  bool compiled = false;
  // The user's listing of the program's STOS source (its variables).
  const std::optional<StosSourceProgram>* source = nullptr;
};

// What the annotation passes read of the stages before them, borrowed from
// the run. The label tables are read as the passes leave them: the stage
// runner adds the labels a pass hands back before the next one runs.
struct AnnotationInputs {
  // What the run was handed: the file (header first) and its program.
  std::span<const std::uint8_t> file;
  const TosProgram* program = nullptr;
  AnnotationSettings settings;
  AnnotationImage image;
  std::uint32_t bss_end = 0;
  InputKind kind = InputKind::Tos;
  // Whether a caller reads the annotation records (else only comments count).
  bool keep_records = true;
  // The targets stage.
  SectionBounds bounds;
  // Code discovery and the blob starts.
  const CodeDiscovery* discovery = nullptr;
  const AddressSet* code_ref_targets = nullptr;
  const AddressSet* blob_starts = nullptr;
  // The pre-walk set-up: the instruction list (lent to the operating-system
  // pass for its run), the labels and their names, and the run-time choice.
  std::vector<std::uint32_t>* flow_insn_list = nullptr;
  const AddressSet* labelled_addresses = nullptr;
  const std::set<std::uint32_t>* auto_labels = nullptr;
  const AddressNameMap* named_labels = nullptr;
  const AddressNameMap* label_names = nullptr;
  std::span<const AddressSpan> item_extents;  // ascending, disjoint
  const std::optional<IdentityNote>* runtime_choice = nullptr;
  // The symbols that label addresses and those the labelling uses.
  std::span<const ProgramSymbol> label_symbols;
  std::span<const ProgramSymbol> labelling_symbols;
  // The walk preparation: where the operating-system pass may take code to
  // begin, and the first usable names of the label symbols and of the
  // labelling symbols.
  const AddressSet* os_code_starts = nullptr;
  const AddressNameMap* symbol_name_map = nullptr;
  const AddressNameMap* named_symbol_map = nullptr;
};

// The instruction list the passes read (lent or not).
inline std::span<const std::uint32_t> flow_of(const AnnotationInputs& in) { return *in.flow_insn_list; }

// The three tables `label_name_at` consults after the walk preparation, in
// its order: the label symbols, the names that outrank automatic labels,
// the labelling symbols.
inline LabelTables walk_name_tables(const AnnotationInputs& in) {
  return LabelTables{*in.symbol_name_map, *in.named_labels, *in.named_symbol_map};
}

// The instruction at `address` of the relocated TEXT+DATA, decoded with the
// run's processor and floating-point models up to the image's end. None
// below the text start or at or beyond the image's end: a caller never gets
// a decode of memory the program does not hold.
std::optional<vq::m68k::DecodedInstruction> decode_insn_at_address(const AnnotationImage& image,
                                                                   std::uint32_t address);

// The relocated image from `address` to its end; empty outside it.
std::span<const std::uint8_t> image_bytes_from(const AnnotationImage& image, std::uint32_t address);

// The NUL-terminated ASCII text at `address` of the relocated image.
std::optional<std::string> read_cstring_in_image(const AnnotationImage& image, std::uint32_t address);

// The synthetic label of `address` as the listing writes it, with the run's
// letter case, label prefix and label start.
std::string auto_label_text(const AnnotationSettings& settings, std::uint32_t text_start, std::uint32_t address);

// Puts the GFA-BASIC user program banner in front of a routine header.
void prefix_user_program_banner(std::string& header);

}  // namespace zuviz
