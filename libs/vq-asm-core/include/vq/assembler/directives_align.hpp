// EVEN, ODD, ALIGN, .balign (and PHRASE, DPHRASE, QPHRASE), .p2align and
// CNOP: the location counter moved to a boundary, the gap reserved, filled
// with a pattern, or in code covered with NOPs. A user macro named ALIGN
// takes over ALIGN.
#pragma once

#include <cstdint>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

inline constexpr std::uint16_t kNopWord = 0x4E71;

void execute_even(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_odd(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_align(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_balign(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_p2align(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_cnop(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);

// `count` bytes from `start`: a zero byte first at an odd start, NOP words,
// and a zero byte for an odd byte left.
void pad_with_nops(Assembler& a, std::uint32_t start, std::uint32_t count);

}  // namespace vq::assembler
