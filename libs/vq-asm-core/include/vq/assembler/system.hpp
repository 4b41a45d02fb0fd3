// The supervisor and system instructions of the later 680x0 processors:
// BKPT, RTD, MOVEC and MOVES (encode_system_instruction, encoder.hpp), the
// 68040/68060 cache instructions, MOVE16 and the MMU instructions built into
// those two (the 68040 and 68060 fronts, instruction.hpp), and LPSTOP.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// Cache scopes, as bits 4-3 of a CINV or CPUSH word.
inline constexpr std::uint8_t kCacheLine = 1;
inline constexpr std::uint8_t kCachePage = 2;
inline constexpr std::uint8_t kCacheAll = 3;

// CINV or CPUSH of a scope: `base` is the word without its scope and cache
// bits. Answers true (handled) whatever it reported.
bool encode_cache_instruction(const AsmStatement& instruction, std::uint16_t base, std::uint8_t scope, Assembler& a,
                              DiagnosticSink& sink, std::string_view source_name);

// PFLUSH, PFLUSHN, PFLUSHA, PFLUSHAN, PTESTR, PTESTW, PLPAR and PLPAW of the
// 68040 (flag false) or the 68060 (flag true); the mnemonic upper-cased.
bool encode_builtin_mmu_instruction(const AsmStatement& instruction, std::string_view upper_mnemonic,
                                    bool mc68060, Assembler& a, DiagnosticSink& sink,
                                    std::string_view source_name);

// `base` | n for a first operand (An) or An, base | 7 for SP; otherwise a
// report naming the mnemonic (in the assembler's source), nothing written.
void emit_an_opcode(const AsmStatement& instruction, std::uint16_t base, std::string_view upper_mnemonic,
                    Assembler& a, DiagnosticSink& sink);

// True for exactly the eight upper-case names of the built-in MMU.
bool is_builtin_mmu_mnemonic(std::string_view upper_name);

}  // namespace vq::assembler
