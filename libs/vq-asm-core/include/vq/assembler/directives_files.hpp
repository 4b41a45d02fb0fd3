// The directives that read other files into the assembly (INCLUDE, INCBIN,
// INCDIR and the genpc symbol files), the macro calls of statements, and
// the one way text produced while directives execute is run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/splicer.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// Stores, parses and runs one expansion one level deeper; every report it
// makes points at the span of the statement that caused it.
void expand_text_block(Assembler& a, std::string expansion, std::uint32_t start, std::uint32_t end, bool final_pass,
                       DiagnosticSink& sink);

void execute_macro_invocation(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
// A label alone on its line that names a macro: a call without arguments.
void execute_label_macro_call(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_include(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_incbin(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_include_directory(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_symbol_file(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);

// Whether an included file is read: always when include-once is off and
// the file does not ask for it; otherwise once per path, the path recorded
// in `included` and include-once turned on.
bool should_include_file(std::optional<PathSet>& included, bool& include_once, const std::filesystem::path& path,
                         std::string_view text);
// The path beside the current file when the file system has it there,
// else the path as written.
std::filesystem::path resolve_incdir_path(const Assembler& a, std::string_view current_file, std::string_view path);

// Included files run inside one another at most this deep, as the
// splicer nests them.
inline constexpr std::uint32_t kMaxRunTimeIncludeDepth = 32;


}  // namespace vq::assembler
