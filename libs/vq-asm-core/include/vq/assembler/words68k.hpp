// Fixed 68000 instructions appended to a byte buffer, big-endian, for a
// host that builds small code stubs without a source text. The builders take
// register numbers and data modulo their field widths; they check nothing
// and report nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::assembler {

using WordBuffer = std::vector<std::uint8_t>;

void emit_add_l_dn_dn(WordBuffer& out, unsigned source, unsigned destination);   // ADD.L Ds,Dd
void emit_sub_l_dn_dn(WordBuffer& out, unsigned source, unsigned destination);   // SUB.L Ds,Dd
void emit_move_l_dn_dn(WordBuffer& out, unsigned source, unsigned destination);  // MOVE.L Ds,Dd
void emit_move_w_dn_dn(WordBuffer& out, unsigned source, unsigned destination);  // MOVE.W Ds,Dd
void emit_moveq(WordBuffer& out, std::int32_t data, unsigned reg);               // MOVEQ #data,Dn (low byte)
void emit_trap(WordBuffer& out, unsigned vector);                                // TRAP #v (low 4 bits)
void emit_nop(WordBuffer& out);
void emit_nops(WordBuffer& out, std::size_t count);
void emit_reset(WordBuffer& out);
void emit_rte(WordBuffer& out);
void emit_rts(WordBuffer& out);
void emit_rtr(WordBuffer& out);
void emit_illegal(WordBuffer& out);
void emit_jmp_abs_l(WordBuffer& out, std::uint32_t address);                // JMP (xxx).L
void emit_jsr_abs_l(WordBuffer& out, std::uint32_t address);                // JSR (xxx).L
void emit_lea_abs_l(WordBuffer& out, std::uint32_t address, unsigned reg);  // LEA (xxx).L,An
void emit_raw_word(WordBuffer& out, std::uint32_t value);                   // the low 16 bits
void emit_raw_long(WordBuffer& out, std::uint32_t value);

}  // namespace vq::assembler
