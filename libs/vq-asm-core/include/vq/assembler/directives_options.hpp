// The directives that change the assembler's settings or report to the
// user: OPT, the CPU and FPU selections and the CPU stack, PIC, ALTMACRO,
// OPSYN, operandless LOCAL, UNDEFMAC, PRGFLAGS, COMMENT, MODULE, PRINT,
// FAIL/ERROR and ASSERT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

void execute_options(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_cpu(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_push_cpu(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_pop_cpu(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_fpu(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_pic(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_alt_macro(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_opsyn(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_local_scope(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_undefine_macros(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_program_flags(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_comment(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_module(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_print(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_fail(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_assert(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);

// The CPU code of the processor directives: the 68040 and 68060 bring their
// FPUs; ColdFire is reported and selected all the same. The madmac and
// rmac dialects go back to the text section first.
void select_cpu(Assembler& a, std::uint8_t cpu, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink);
// As written for gstasm, ASCII upper-cased for every other dialect.
std::string uppercase_module_name(std::string_view name, AsmDialect dialect);

}  // namespace vq::assembler
