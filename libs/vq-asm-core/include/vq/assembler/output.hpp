// The whole road from one source text to the bytes of an object file or a
// flat image: include splicing, parsing, the strict-dialect source check,
// the passes, the finishing of the diagnostics, the checks that the chosen
// output can hold what was assembled, and the object writer the options
// select.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/options.hpp"

namespace vq::fs {
class FileSystem;
}

namespace vq::assembler {

struct AsmOutput {
  std::vector<std::uint8_t> bytes;  // empty when the options ask for no output
  std::vector<AsmDiagnostic> diagnostics;  // warnings only, positions resolved
  std::vector<std::filesystem::path> included_paths;  // normalised, in the set's order
  std::uint32_t prg_flags = 0;
  bool bss_word = false;
};

// The failure result holds at least one error. Include and INCBIN paths are
// confined only by the file system handed in: a host that must keep a
// source inside a folder gives a file system that holds only that folder.
std::expected<AsmOutput, std::vector<AsmDiagnostic>> assemble_and_emit(std::string_view source_text,
                                                                       std::string_view source_name,
                                                                       const AsmOptions& options,
                                                                       const vq::fs::FileSystem& fs);

// What follows the passes: the even section ends of madmac and rmac, the
// finished diagnostics (positions from `text` and `source_map`), the
// output checks and the writer. The checks and the writer read `a` only.
std::expected<AsmOutput, std::vector<AsmDiagnostic>> finish_assembly(Assembler& a, const AsmOptions& options,
                                                                     std::string_view source_name,
                                                                     DiagnosticSink& sink, std::string_view text,
                                                                     const SourceMap& source_map);

// File, line and column of every record from its start offset in the
// spliced text.
void resolve_diagnostic_positions(std::vector<AsmDiagnostic>& records, std::string_view text, const SourceMap& map);
// Drops each record an earlier one repeats in message, start, severity and
// category.
void dedup_raw_diagnostics(std::vector<AsmDiagnostic>& records);
// Drops each record an earlier one repeats in file, message, line, column,
// severity and category.
void dedup_resolved_diagnostics(std::vector<AsmDiagnostic>& records);
// An error of category none at line and column 0.
AsmDiagnostic driver_error(std::string_view file, std::uint32_t start, std::uint32_t end, std::string message);

struct CrossSectionReloc {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  AsmRelocKind kind = AsmRelocKind::Pc32;
};
// The PC-relative relocations to a section (Pc32, Pc16, Pc8, GstLink
// without a name): text, data, bss, then the named sections, each in its
// order.
std::vector<CrossSectionReloc> cross_section_pc_relocs(const Assembler& a);

// What the writers are given besides the state.
std::string object_module_name(std::string_view source_name);  // after the last '/' or '\'
std::string hunk_unit_name(AsmDialect dialect, std::string_view source_name);
std::uint8_t gst_variant(AsmDialect dialect);
std::uint8_t dri_variant(AsmDialect dialect);

}  // namespace vq::assembler
