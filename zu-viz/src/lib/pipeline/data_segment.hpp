// The DATA segment of a program listing: its section line, then its bytes
// as data directives, except where they read as a structure the listing
// knows (an embedded GEMDOS program with its TEXT as instructions, an
// embedded DSP program, a VDI or AES parameter block, an AES control array),
// a relocated pointer or text; the labels of the data symbols stand at
// their offsets. The data_bss_emit stage writes this segment and then the
// BSS segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/comment_table.hpp"
#include "core/address_set.hpp"
#include "core/name_set.hpp"
#include "core/option_codes.hpp"
#include "dsp/dsp_programs.hpp"
#include "dsp/embedded_dsp_render.hpp"
#include "input/program_symbols.hpp"
#include "labels/label_refs.hpp"

namespace zuviz {

struct DisOptions;
struct ListingWriter;
struct SymbolLabels;
struct TosProgram;

// The directive writers the segment hands its decisions to. The defaults
// are the listing renderer's own; tests put recording fakes in their place
// to see what was decided without depending on how it is spelled.
struct DataWriters {
  // Data lines for bytes[start, end) at `address`, in the unit width that
  // the options choose.
  std::function<void(ListingWriter&, std::span<const std::uint8_t> bytes, std::size_t start,
                     std::size_t end, std::uint32_t address, const DisOptions&)>
      emit_data_region;
  // Quoted text lines; `first_line_suffix` (ending in "\n") closes the
  // first line in place of its line end.
  std::function<void(ListingWriter&, std::span<const std::uint8_t> bytes, std::uint32_t address,
                     std::string_view indent, std::optional<std::string_view> first_line_suffix)>
      emit_text_data;
  // The offset inside a data run at which a readable string begins; the
  // run's length when none does.
  std::function<std::size_t(std::span<const std::uint8_t> bytes)> find_string_start;
};

// The writers of the listing's dialect (its quote marks).
DataWriters default_data_writers(ListingDialect dialect = ListingDialect::VqAsm);

// Whether the DATA segment labels `s`: a DATA symbol with a usable name
// from DATA start to DATA end (both included).
bool is_data_label_symbol(const ProgramSymbol& s, const TosProgram& program);

// The label context through which relocated pointers in DATA are named:
// `named_labels` first, then the first usable name per address of
// `label_symbols` (only addresses in `filter` when it is given) and of the
// run's symbols outside TEXT; the label targets get generated labels, with
// the names `label_names` already gave them.
LabelNaming map_symbol_names_by_address(
    const TosProgram& program, const DisOptions& options,
    std::span<const ProgramSymbol> label_symbols,
    const std::optional<AddressSet>& filter,
    std::span<const ProgramSymbol> symbols, const AddressNameMap& named_labels,
    const AddressSet& label_targets, const AddressNameMap& label_names);

// What the DATA segment reads.
struct DataSegmentInputs {
  const TosProgram& program;
  const DisOptions& options;
  // The whole input file, the 28-byte program header first.
  std::span<const std::uint8_t> file;
  std::string_view indent;
  // The run's symbol list: the program's symbols and the entries made for
  // named addresses, as the labelling filtered it.
  std::span<const ProgramSymbol> symbols;
  const LabelNaming& naming;
  // Comments of the annotation phase by address.
  const CommentTable* comments = nullptr;
  // Start addresses of the embedded DSP programs, ascending.
  std::span<const std::uint32_t> dsp_program_starts{};
  // The embedded DSP programs by address, as they are listed.
  const std::unordered_map<std::uint32_t, EmbeddedDspBlock>* dsp_blocks = nullptr;
  // Start addresses of the GEM parameter blocks and of the AES control
  // arrays that the TRAP #2 calls hand over.
  const AddressSet* vdi_blocks = nullptr;
  const AddressSet* aes_blocks = nullptr;
  const AddressSet* aes_control_blocks = nullptr;
  // The names that outrank symbols; an unrelocated block field names its
  // value with them first.
  const AddressNameMap* named_labels = nullptr;
  // What the TEXT of an embedded program is listed with: the run's symbol
  // labels and label targets (none: no symbols, no targets).
  const SymbolLabels* labels = nullptr;
  const std::set<std::uint32_t>* label_targets = nullptr;
  // Where the names of the label lines written are noted, if anywhere.
  NotedNames* defined_names = nullptr;
};

// What the segment's instructions (those of embedded programs) need of the
// processor, for the processor directives.
struct DataSegmentResult {
  std::uint8_t required_cpu = 0;  // numbered as the processor models
  bool fpu_used = false;
};

// The comments of `comments` at the relocations inside DATA: the segment
// prints a comment only on a relocated long, so these are all it can
// print. The run keeps these alone past the text walk, which has printed
// the rest.
CommentTable data_segment_comments(const CommentTable& comments, const TosProgram& program);

// Appends the DATA segment: an empty line, the section line and the
// segment's contents.
DataSegmentResult emit_data_segment(ListingWriter& w, const DataSegmentInputs& in,
                                    const DataWriters& writers);

// What the DATA and BSS segments read of the run: the program and the
// input, the options the directives are written under, the line indent,
// the symbol lists, the names of the stages before the walk, the DSP
// programs found, and the annotation phase's comments and GEM blocks.
struct DataAndBssInputs {
  const TosProgram& program;
  const DisOptions& options;
  std::span<const std::uint8_t> file;  // the 28-byte header first
  std::string_view indent;
  std::span<const ProgramSymbol> label_symbols;
  std::span<const ProgramSymbol> labelling_symbols;
  const AddressNameMap& named_labels;
  // The smart-label targets and the names of the automatic labels, which
  // name relocated pointers; the automatic labels, which an embedded
  // program's TEXT is listed with.
  const AddressSet& label_targets;
  const AddressNameMap& label_names;
  const std::set<std::uint32_t>& auto_labels;
  const DspProgramTable& dsp_programs;
  const CommentTable& comments;
  const AddressSet& vdi_blocks;
  const AddressSet& aes_blocks;
  const AddressSet& aes_control_blocks;
};

// Where the segments write: the listing, the names its statements use
// and the labels its lines define. `symbol_labels` is the run's symbol
// labelling, which notes the names it gives into `used_names` while the
// segments write.
struct DataAndBssSinks {
  ListingWriter& writer;
  NotedNames& used_names;
  NotedNames& defined_names;
  SymbolLabels& symbol_labels;
};

// The data_bss_emit stage: the DATA and then the BSS segment, appended to
// the listing; what the DATA segment's instructions need of the processor.
DataSegmentResult emit_data_and_bss(const DataAndBssInputs& in, const DataAndBssSinks& out,
                                    const DataWriters& writers);

}  // namespace zuviz
