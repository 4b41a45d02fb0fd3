/*
 * Encodes a small set of 68000 instructions straight into a byte buffer, high byte first. Each
 * emitter builds one 16-bit opcode word, and the absolute-address forms follow it with a 32-bit
 * operand. All output goes through word(), so bytes are only appended, two at a time. Register and
 * trap numbers are masked to their fields, so an oversized number wraps instead of spilling into
 * the opcode.
 */
#include "vq/assembler/words68k.hpp"

namespace vq::assembler {

namespace {

// The casts drop anything above bit 15.
void word(WordBuffer& out, unsigned w) {
  out.push_back(static_cast<std::uint8_t>(w >> 8));
  out.push_back(static_cast<std::uint8_t>(w));
}

// The destination goes into bits 9 to 11, the source into bits 0 to 2: add.l d1,d2 gives 0xD080 |
// 0x400 | 1 = 0xD481.
void dn_dn(WordBuffer& out, unsigned base, unsigned source, unsigned destination) {
  word(out, base | (destination & 7u) << 9 | (source & 7u));
}

}  // namespace

void emit_add_l_dn_dn(WordBuffer& out, unsigned source, unsigned destination) {
  dn_dn(out, 0xD080, source, destination);
}
void emit_sub_l_dn_dn(WordBuffer& out, unsigned source, unsigned destination) {
  dn_dn(out, 0x9080, source, destination);
}
void emit_move_l_dn_dn(WordBuffer& out, unsigned source, unsigned destination) {
  dn_dn(out, 0x2000, source, destination);
}
void emit_move_w_dn_dn(WordBuffer& out, unsigned source, unsigned destination) {
  dn_dn(out, 0x3000, source, destination);
}
// Only the low byte of data is kept, and the CPU sign-extends it: -1 loads -1, but 200 (0xC8)
// loads -56.
void emit_moveq(WordBuffer& out, std::int32_t data, unsigned reg) {
  word(out, 0x7000u | (reg & 7u) << 9 | (static_cast<std::uint32_t>(data) & 0xFFu));
}
void emit_trap(WordBuffer& out, unsigned vector) { word(out, 0x4E40u | (vector & 15u)); }
void emit_nop(WordBuffer& out) { word(out, 0x4E71); }
void emit_nops(WordBuffer& out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) emit_nop(out);
}
void emit_reset(WordBuffer& out) { word(out, 0x4E70); }
void emit_rte(WordBuffer& out) { word(out, 0x4E73); }
void emit_rts(WordBuffer& out) { word(out, 0x4E75); }
void emit_rtr(WordBuffer& out) { word(out, 0x4E77); }
void emit_illegal(WordBuffer& out) { word(out, 0x4AFC); }
void emit_raw_word(WordBuffer& out, std::uint32_t value) { word(out, value & 0xFFFFu); }
void emit_raw_long(WordBuffer& out, std::uint32_t value) {
  word(out, value >> 16);
  word(out, value & 0xFFFFu);
}
void emit_jmp_abs_l(WordBuffer& out, std::uint32_t address) {
  word(out, 0x4EF9);
  emit_raw_long(out, address);
}
void emit_jsr_abs_l(WordBuffer& out, std::uint32_t address) {
  word(out, 0x4EB9);
  emit_raw_long(out, address);
}
void emit_lea_abs_l(WordBuffer& out, std::uint32_t address, unsigned reg) {
  word(out, 0x41F9u | (reg & 7u) << 9);
  emit_raw_long(out, address);
}

}  // namespace vq::assembler
