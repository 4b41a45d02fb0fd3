// The end of the walk_text stage: every label target's name is settled and
// the text walker writes the TEXT listing; once the stage's profile line is
// out, the header is written in front of the section prologue and the
// walked TEXT.
#pragma once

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
#include "core/listing_writer.hpp"
#include "core/name_set.hpp"
#include "core/regions.hpp"
#include "dsp/dsp_programs.hpp"
#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct AnnotationState;
struct BlobState;
struct DecisionLog;
struct DisOptions;
struct HeaderInputs;
struct InsnStartMemo;
struct LabelState;
struct SymbolLabels;

// Settles the label of every label target (the automatic labels), in
// ascending address order, in `labels`: a usable TEXT label symbol's name,
// else the name already given, else a generated label made unique. The
// texts are not kept here: the walk reads them from the label names.
void fix_label_targets(const std::set<std::uint32_t>& label_targets, LabelState& labels);

// What the walk reads: the input, the processor and FPU it decodes for, and
// the records of the stages before it, borrowed. The walk's own context
// reads the options record whole.
struct TextWalkInputs {
  std::span<const std::uint8_t> bytes{};  // the 28-byte header first
  const TosProgram& program;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  const DisOptions& options;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  bool track_addresses = false;  // per-line addresses, when the run needs them
  std::string_view line_indent;
  DecisionLog* decision_log = nullptr;
  // The processor and FPU use known before the walk.
  std::uint8_t required_cpu = 0;
  bool fpu_used = false;
  // Nothing reads the walk's lines, only what it learns: a second walk
  // that would change only the cycle comments is not made.
  bool text_unread = false;
  // The label symbols, the symbol list of the labelling, the label targets
  // and their names, as the pre-walk set-up prepared them.
  std::span<const ProgramSymbol> label_symbols;
  std::span<const ProgramSymbol> labelling_symbols;
  const std::set<std::uint32_t>& label_targets;
  const std::unordered_map<std::uint32_t, std::string>& label_names;
  const AnnotationState& annotation;
  const BlobState& blobs;
  const DspProgramTable& dsp_programs;
  // Code discovery's embedded programs and table bases, and the tables of
  // offsets its views hold.
  const CodeDiscovery& discovery;
  std::span<const AddressSpan> offset_tables;
  std::span<const std::uint32_t> raw_pointer_sites;  // a raw image's, ascending
  // The run cache's memo; once the walk's context is made, classification
  // is over, and the memo keeps only what a later run over the image reads
  // (nothing, when this is the run with the listing's label names).
  InsnStartMemo* insn_memo = nullptr;
  bool last_run_over_image = false;
};

// What the walk wrote and learned: the walked TEXT, the names its
// statements use and its lines define, everything it wrote as data inside
// TEXT (the undecodable words apart, sorted), the text items, the label
// lines with their addresses, and the processor and FPU use raised to what
// it met. A walk that could not run leaves its message and no text.
struct WalkedText {
  ListingWriter text;
  NotedNames used_names;
  NotedNames defined_names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> data_spans;
  std::vector<UndecodableSpan> undecodable_spans;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> text_items;
  std::vector<std::pair<std::uint32_t, std::string>> walk_labels;
  std::uint8_t required_cpu = 0;
  bool fpu_used = false;
  std::optional<std::string> error;
};

// The walk of the whole TEXT into a writer of its own. `symbol_labels` are
// the rendering's labels: they note the names the lines use while the walk
// runs, and only then.
WalkedText hand_off_text_walk(const TextWalkInputs& in, SymbolLabels& symbol_labels);

// The header block, then the section prologue (no address) and the walked
// TEXT with its line addresses.
ListingWriter write_head(const HeaderInputs& header, std::string_view section_prologue, ListingWriter&& walked);

// The DSP programs as the header counts them: the stored images as
// programs, the uploads by their kind (none known: unclassified).
std::vector<EmbeddedDspFinding> header_dsp_findings(const DspProgramTable& programs);

}  // namespace zuviz
