// The head of every 680x0 listing: the comment block that says what made the
// source, for which assembler, from what input and with which run-time, then
// the option, program-flag and macro lines the chosen assembler needs before
// any code. It is written after the text walk, when every recogniser has
// spoken, into a writer of its own that the TEXT listing is then appended to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/option_codes.hpp"
#include "dsp/embedded_dsp.hpp"
#include "gfa/gfa_finding.hpp"
#include "input/sniff.hpp"
#include "annotate/library_verdict.hpp"
#include "core/listing_writer.hpp"
#include "core/name_set.hpp"
#include "stos/runtime_candidates.hpp"
#include "stos/stos_recognisers.hpp"

namespace zuviz {

// The library names of families 0-10 ("Pure C stdlib" ... "C standard
// library"); empty for other codes.
std::string_view runtime_library_name(std::uint8_t family);

// "GFA-BASIC runtime (<grade name>)" of family 12, with a confidence from the
// evidence grade: Magic 3, KnownRoutine 2, Dispatches 1, Signatures 1 with at
// least three signature matches and 0 below.
IdentityNote gfa_runtime_candidate(const GfaRuntimeFinding& finding);

// "v2 dispatch ABI", "v3 frame ABI" or "no v2 dispatch base".
std::string_view gfa_abi_text(const GfaRuntimeFinding& finding);

// "any", "unknown", or the run-time versions of the library code joined by "/".
std::string gfa_library_text(const GfaRuntimeFinding& finding);

// "; dsp: <items>  size: <n> bytes" and an empty line, or "\n" when there
// are no findings.
std::string summarize_embedded_dsp(std::span<const EmbeddedDspFinding> findings);

// The unparsed symbol table a program carries: why it was set aside, and
// its size.
struct SymtabNote {
  std::string_view kind;
  std::uint64_t bytes = 0;
};

struct HeaderInputs {
  ListingDialect dialect = ListingDialect::VqAsm;
  bool lower = false;
  bool disasm_dsp = false;
  bool spacing = true;
  bool track_addresses = false;  // of the writer the header starts
  std::optional<std::string_view> display_name;
  InputKind kind = InputKind::Tos;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t origin = 0;
  std::uint32_t prgflags = 0;
  std::optional<SymtabNote> symtab_note;
  std::string_view indent;
  std::optional<IdentityNote> stos_image;
  std::optional<GfaRuntimeFinding> gfa_program;
  std::optional<LibraryVote> library_vote;
  std::span<const EmbeddedDspFinding> dsp_findings;
  std::optional<std::string_view> dsp_word_macro;  // none: "dc24"
  // The compiled-STOS recogniser over the input, asked only when the STOS
  // candidate is chosen; when absent nothing counts as a compiled program.
  std::function<StosCompiledIdentity()> detect_stos_compiled;
  // Where the names of the header's equate lines are noted, when given.
  NotedNames* equated_names = nullptr;
};

// The header lines, in a fresh writer; no line of it renders an address.
ListingWriter write_listing_header(const HeaderInputs& in);

// Decimal digits with "," between groups of three from the right: 0 is "0",
// 1234567 is "1,234,567".
std::string format_thousands(std::uint64_t value);

// " V" followed by the version text.
std::string stos_version_suffix(std::string version);

}  // namespace zuviz
