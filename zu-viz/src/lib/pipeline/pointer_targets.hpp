// Where the program's relocated longs point to, whether the image is a STOS
// or a GFA-BASIC program, and the views of the image that the smart-label
// pass reads: the first step of the pointer-target and naming stage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "dsp/dsp_programs.hpp"
#include "gfa/gfa_patterns.hpp"
#include "input/program_symbols.hpp"
#include "labels/label_refs.hpp"
#include "stos/runtime_candidates.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct DiscoveryViews;
struct NamingServices;
struct DisOptions;
struct TosProgram;

// The options the pointer-target and naming steps read.
struct TargetSettings {
  bool annotate_gfa = false;
  bool annotate_stos = false;
  bool annotate_stdlib = false;
  bool annotate_vdi = false;
  bool annotate_aes = false;
  bool annotate_basepage = false;
  bool smart_labels = false;
  bool disasm_dsp = false;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

TargetSettings target_settings(const DisOptions& options);

// What the stage reads: the input (the 28-byte header first) and its
// program, code discovery's views, and its settings; and the run's TEXT
// with its relocations applied, where the run keeps one (empty: the stage
// relocates a copy of its own if a step asks). Borrowed for the call.
struct PointerTargetInputs {
  std::span<const std::uint8_t> bytes;
  const TosProgram& program;
  const DiscoveryViews& discovery;
  TargetSettings settings;
  std::span<const std::uint8_t> loaded_text{};
};

// Pointer targets, relocated views and the names given to addresses by the
// STOS, smart-label and embedded-DSP steps: what the later stages and the
// pre-walk set-up read as "addresses that matter".
struct TargetsState {
  SectionBounds bounds;  // read from the program at the start of the stage
  // Where the program's relocated longs point to.
  AddressSet reloc_targets;
  std::vector<std::uint32_t> sorted_reloc_targets;  // the same, ascending
  bool stos_compiled = false;  // a compiled STOS program
  // The best STOS run-time candidate of the image, when there is one.
  std::optional<IdentityNote> stos_image;
  bool gfa_runtime = false;  // the routine starts vote for one GFA-BASIC run-time
  // Every address the smart-label pass may treat as labelled: automatic
  // labels, pointer and reference targets, usable symbols, section bounds.
  // Built only when the smart-label pass runs; the text boundary test of
  // the pass and the label fixing before the walk read it.
  AddressSet label_targets;
  // Names that outrank automatic labels (smart-label pass, DSP programs).
  // The stage runner hands the map over to the pre-walk record
  // (`PreWalkState::named_labels`) less the addresses the pre-walk set-up
  // gives back to symbols; no stage writes it after this one.
  std::unordered_map<std::uint32_t, std::string> named_labels;
  // The addresses the smart-label pass claims for the names it gave.
  AddressSet smart_label_claims;
  // The STOS run-time routines, as symbol records.
  std::vector<ProgramSymbol> stos_routine_symbols;
  // The addresses whose STOS name the smart-label pass kept: each gets its
  // label line even where nothing refers to it (a header field, a table).
  std::vector<std::uint32_t> stos_named_addresses;
  DspProgramTable dsp_program_table;  // only with --disasm-dsp
  // The addresses that carry a label of their own, ascending, no repeats.
  std::vector<std::uint32_t> named_addrs;
};


// For every relocation address r at or above the text start whose long lies
// inside TEXT+DATA and inside the file: the long stored in the file plus the
// text start (modulo 2^32).
AddressSet collect_reloc_targets(std::span<const std::uint8_t> bytes,
                                                        const TosProgram& program);

// TEXT+DATA (file offsets 28 on, cut to the file) with the text start added
// to every relocated long that fits.
std::vector<std::uint8_t> relocate_text_data(std::span<const std::uint8_t> bytes,
                                             const TosProgram& program);

// The same bytes without a copy where the program has no relocations: a
// view of `bytes` itself. Otherwise `store` takes the relocated copy and the
// view is of it; `store` must outlive the view and stay unchanged.
std::span<const std::uint8_t> relocated_text_data_view(std::span<const std::uint8_t> bytes,
                                                       const TosProgram& program,
                                                       std::vector<std::uint8_t>& store);

// The GFA-BASIC run-time vote over the routine starts that lie in the TEXT:
// at least three pattern matches whose common variant bits name some, but
// not every, run-time library.
bool gfa_runtime_vote(
    std::span<const std::uint8_t> relocated_text, std::uint32_t text_start,
    std::uint32_t text_size, std::span<const std::uint32_t> routine_starts,
    const std::function<std::optional<GfaSignatureVariants>(std::span<const std::uint8_t>)>&
        flags_at);

// The addresses the discovery and the relocations point at: the pointer
// targets, the data references of the discovery and the automatic labels.
AddressSet seed_set_of(const DiscoveryViews& discovery, const SectionBounds& bounds,
                       const AddressSet& reloc_targets);

// The views that live only until the smart-label pass has run.
struct SmartLabelViews {
  std::vector<std::uint8_t> relocated_text_data;
  AddressSet symbol_addrs;  // of symbols with usable names
  std::unordered_set<std::string> symbol_names;
  AddressSet seeds;  // handed to the pass as referenced addresses
};

// The relocated TEXT of the stage: the run's own where it is given, else
// made once when a step first asks.
class RelocatedText {
 public:
  RelocatedText(std::span<const std::uint8_t> bytes, const TosProgram& program,
                std::span<const std::uint8_t> loaded = {})
      : bytes_(bytes), program_(program), loaded_(loaded) {}
  std::span<const std::uint8_t> get();

 private:
  std::span<const std::uint8_t> bytes_;
  const TosProgram& program_;
  std::span<const std::uint8_t> loaded_;
  std::optional<std::vector<std::uint8_t>> text_;
};

// Section bounds, pointer targets, the STOS flags and the GFA-BASIC vote into
// `made`, the stage's product; the smart-label views when the pass will run.
std::optional<SmartLabelViews> collect_pointer_targets(const PointerTargetInputs& in,
                                                       const NamingServices& services,
                                                       RelocatedText& relocated_text, TargetsState& made);

}  // namespace zuviz
