// The rows of the instruction-form table, and what is read off them at
// compile time: the line index of the classification, the processor set of
// each class and the class's plain mnemonic.
//
// Precedence: rows are tried in the order written, and within one opcode
// line (bits 15-12) the first row that fits the word on the decoding model
// wins. Where two rows fit the same word, the one written first is the
// reading: EXT before MOVEM, SWAP and BKPT before PEA, ILLEGAL before TAS,
// EXTB before LEA, the ColdFire readings of lines 0, 4, 5 and 15 before the
// 68000's, BRA and BSR before Bcc, a form that needs a particular extension
// word before the one that takes any.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vq/m68k/forms.hpp"
#include "vq/m68k/timing.hpp"

namespace vq::m68k::detail {

namespace rows {

using C = MnemonicClass;
using S = OperandShape;
using Z = SizeRule;
using Sp = Spelling;
using Fl = FlowKind;
using E = EffectKey;
using Mk = MemoryKey;
using R = OperandRoles;
using Op = Operation;

// Decoding models (bit n = CpuModel n).
inline constexpr ModelSet kAllModels{0x7F};
// Bit 0 alone is clear, so ColdFire is included. BKPT and RTD use this set while their processor
// set stops at the 68060: what a model reads and which processors have the instruction are
// separate facts.
inline constexpr ModelSet kNot000{0x7E};
inline constexpr ModelSet k68010{0x02};
inline constexpr ModelSet k020Line{0x3C};       // 68020 to 68060
inline constexpr ModelSet k020LineCf{0x7C};     // and ColdFire
// The MMU rows at 0xF000 are read on this model alone. On the others a word such as 0xF010 passes
// them all by, which leaves the F-line row at the end of the line.
inline constexpr ModelSet k68030{0x08};
inline constexpr ModelSet k68040{0x10};
inline constexpr ModelSet k68060{0x20};
// The 68040 and 68060 share the MOVE16, cache and PFLUSH words, so those rows name both models at
// once.
inline constexpr ModelSet k040Line{0x30};
// 0x7F without bit 5. The ColdFire bit stays set, so that model still reads the MOVEP words as
// MOVEP although the rows' processor set names no ColdFire.
inline constexpr ModelSet kNot060{0x5F};
inline constexpr ModelSet kNotCf{0x3F};
inline constexpr ModelSet kCfModel{0x40};
// Bits 1 and 6. It serves the MOVES row for size field 3, whose word 0x0EC0 the 68020 line reads
// as CAS; adding a 68020 bit here would hide CAS behind MOVES, which is written first.
inline constexpr ModelSet k010AndCf{0x42};
// A row with this set is never returned by first_row and is left out of the line ranges. It still
// counts in the tables built per class, which is how CALLM, RTM and MAAC get their processors and
// mnemonic.
inline constexpr ModelSet kNoModel{0x00};

// Processors (CpuSet bits: 0-5 the 68000 to 68060, 6-9 ColdFire A, A+, B, C).
inline constexpr CpuSet kEvery{0x3FF};
// Bits 0 to 4. MOVEP uses it, as the 68060 is not among its processors.
inline constexpr CpuSet k000to040{0x01F};
inline constexpr CpuSet k000to060{0x03F};
inline constexpr CpuSet kTasCpus{0x3BF};  // every 680x0, ColdFire from ISA_A+
// Everything but the 68000, with the four ColdFire bits set as well; k010to060 is the same set
// without them.
inline constexpr CpuSet k010up{0x3FE};
inline constexpr CpuSet k010to060{0x03E};
inline constexpr CpuSet k020to060{0x03C};
// k020to060 (0x03C) joined with kCf (0x3C0), for what ColdFire took over from the 68020, such as
// EXTB and the long multiply and divide.
inline constexpr CpuSet k020up{0x3FC};
// 0x03C | 0x300. Bits 6 and 7 are clear, so ISA_A and ISA_A+ are left out, although the single
// ColdFire decoding model reads the long branch for all of them.
inline constexpr CpuSet k020LongBranch{0x33C};  // the 68020 line, ColdFire from ISA_B
inline constexpr CpuSet k020Only{0x004};
inline constexpr CpuSet k030Only{0x008};
inline constexpr CpuSet k030to060{0x038};
inline constexpr CpuSet k040to060{0x030};
inline constexpr CpuSet k060Only{0x020};
// Bits 8 and 9: a form that came with ISA_B is in ISA_C too, so both bits are set.
inline constexpr CpuSet kCfB{0x300};
inline constexpr CpuSet kCfC{0x200};
// Bits 6 to 9, all four ColdFire levels. There is one ColdFire decoding model but four processor
// bits, so the level shows in these sets and not in the ModelSet constants.
inline constexpr CpuSet kCf{0x3C0};

// A row written as a chain: F(class, text, match, mask).on(...).sz(...)...
struct F {
  // The row being built. Each entry of kRows ends in `.f` to take it out: the array's type is
  // deduced from its entries, which must all be of type InstructionForm, so an entry that stops at
  // the chain does not compile.
  InstructionForm f;

  // Sets the four facts that no row can do without; the rest keeps the defaults of InstructionForm
  // until a link of the chain changes it. `text` is stored as a view, so it must outlive the
  // table, as a string literal does. `match` may hold no bit that `mask` leaves out, which
  // rows_fix_their_line checks.
  constexpr F(C cls, std::string_view text, std::uint16_t match, std::uint16_t mask) {
    f.cls = cls;
    f.mnemonic = text;
    f.match = match;
    f.mask = mask;
  }
  // Like the links below it, this copies the row, changes the copy and returns it, so a chain
  // works on temporaries in a constant expression. The order of links matters only where two set
  // the same field: the later one wins. It replaces the earlier value and does not add to it.
  constexpr F on(ModelSet m) const { F r = *this; r.f.models = m; return r; }
  // Kept apart from on(): setting it leaves `models` alone, so a row can be read on a model and
  // also be listed here for it. The A-line row names the same models in both.
  constexpr F data_on(ModelSet m) const { F r = *this; r.f.data_on = m; return r; }
  // Plays no part in choosing a row, as first_row looks at the models and the word only. The set
  // goes into kFormClassCpuSets, where it is joined with those of the other rows of the class.
  constexpr F cpu(CpuSet c) const { F r = *this; r.f.cpus = c; return r; }
  // Replaces the modes that a helper such as immediate() has set. The second and third CMPI rows
  // rely on this: their chain first gets kDataAlterable and ends up with the PC-relative modes or
  // An alone, so the three rows cover different operands of the same words.
  constexpr F ea(EaModes e) const { F r = *this; r.f.ea = e; return r; }
  // Needed by the three MOVE rows alone, the ones with a second effective address in the opcode
  // word (EaMoveDest).
  constexpr F dest(EaModes e) const { F r = *this; r.f.dest_ea = e; return r; }
  // A rule and not a number of bytes: Standard leaves the size to the opcode's size field, so one
  // row serves byte, word and long, while Byte, Word and Long fix it for the row.
  constexpr F sz(Z s) const { F r = *this; r.f.size = s; return r; }
  // The operand's width as a plain number, for rows that give no size rule: 4 for the address of
  // LEA, PEA, JSR and JMP, 1 for Scc.
  constexpr F eab(std::uint8_t b) const { F r = *this; r.f.ea_bytes = b; return r; }
  // One word for the rows that use it, except CAS2, which has two.
  constexpr F ext(std::uint8_t n) const { F r = *this; r.f.ext_words = n; return r; }
  // Tells apart rows that share their opcode word. CMP2 and CHK2 both match 0x00C0 and differ in
  // bit 11 of the next word: 0x1800 & 0x0800 is 0x0800, so that word selects CHK2, and 0x1000
  // selects CMP2. first_row does not see the extension word, so this test is left to whoever holds
  // it, as row_text does.
  constexpr F sel(std::uint16_t match, std::uint16_t mask) const {
    F r = *this;
    r.f.ext_match = match;
    r.f.ext_mask = mask;
    return r;
  }
  // Sets all three slots at once, in the order the operands are written, source first. A second
  // call therefore clears a slot it does not name. PACK and UNPK fill all three.
  constexpr F ops(S a, S b = S::None, S c = S::None) const {
    F r = *this;
    r.f.operands = {a, b, c};
    return r;
  }
  // With any spelling but Fixed the row's text is not a whole mnemonic by itself: "B", "DB", "S"
  // and "TRAP" are stems that the condition completes. Such rows are passed over when
  // kFormClassMnemonics is built. `alternative` is emptied when it is not given; the long divides
  // use it for DIVUL.L and DIVSL.L.
  constexpr F spell(Sp s, std::string_view alternative = {}) const {
    F r = *this;
    r.f.spelling = s;
    r.f.alternative = alternative;
    return r;
  }
  // Stored in the row itself and not in `family`, so rows of one class may differ here: EXT to a
  // word sign-extends a byte, EXT to a long sign-extends a word, and both are class Ext.
  constexpr F op(Op o) const { F r = *this; r.f.operation = o; return r; }
  // This and the links below write into `family`, which must be equal in all rows of a class. A
  // value changed on one row has to be changed on its siblings too, or facts_agree_within_classes
  // stops the build.
  constexpr F flow(Fl k) const { F r = *this; r.f.family.flow = k; return r; }
  // Unmodelled is given to many rows whose decoding is complete, such as CAS or MOVEC: the key
  // concerns the instruction's effect and has no bearing on whether the word is read.
  constexpr F fx(E e) const { F r = *this; r.f.family.effect = e; return r; }
  // Describes the class as a whole, both directions together: MOVEM to memory and MOVEM from
  // memory carry the same MoveLike key, as they share one class.
  constexpr F mem(Mk m) const { F r = *this; r.f.family.memory = m; return r; }
  // For classes whose operands are not the usual source and destination: Dest for a single operand
  // that is changed, such as NEG or SWAP, Exchange for EXG and Frame for LINK.
  constexpr F role(R k) const { F r = *this; r.f.family.roles = k; return r; }
  // For forms that leave their operands as they were, such as CMP, TST, BTST, CHK and BFTST. There
  // is no link that sets the flag again, so a helper shared with writing forms must not call it;
  // BTST adds it after bit_static_reg, which BCHG uses too.
  constexpr F test() const { F r = *this; r.f.family.writes_operands = false; return r; }
  // Tests is for forms whose outcome hangs on the condition codes (Bcc, DBcc, Scc, TRAPcc, TRAPV),
  // Copies for MOVE from SR or CCR, and Replaces for MOVE to them.
  constexpr F cc(ConditionUse u) const { F r = *this; r.f.family.condition = u; return r; }
  // The cost is narrowed to eight bits for storage, so the numeric value of each Cost given here
  // has to fit in a byte. Keys such as Shift, Movem and Jump are given without a cost and store
  // MoveB. As both values belong to `family`, rows of one class must name the same cost whatever
  // their size: the word and long forms of MOVEP both carry MovepW.
  constexpr F tm(TimingKey k, Cost c = Cost::MoveB) const {
    F r = *this;
    r.f.family.timing = k;
    r.f.family.cost = static_cast<std::uint8_t>(c);
    return r;
  }
};

// The immediate-to-EA family (ORI, ANDI, EORI, SUBI, ADDI, CMPI).
constexpr F immediate(C cls, std::string_view text, std::uint16_t match) {
  // The mask leaves the size in bits 7-6 and the effective address in bits 5-0 free. Example:
  // 0x0640 & 0xFF00 is 0x0600, so it is ADDI, with size field 1 (word) and address bits 0 (D0).
  // Size field 3 passes the mask as well, which is why the CMP2, CHK2 and CAS rows have to stand
  // before these.
  return F(cls, text, match, 0xFF00).sz(Z::Standard).ea(ea::kDataAlterable).ops(S::Imm, S::Ea);
}
// ORI, ANDI and EORI to CCR (byte) and SR (word).
constexpr F to_ccr(C cls, std::string_view text, std::uint16_t match) {
  // The low six bits of these words, 0x3C, are mode 7 register 4, the immediate mode, hence kImm.
  // The word 0x003C also passes the mask of the general ORI row, so each of these rows is written
  // before its immediate() row.
  return F(cls, text, match, 0xFFFF).sz(Z::Byte).ops(S::Imm, S::Ccr).ea(ea::kImm);
}
// Differs from the CCR word by 0x40, which is size field 1: 0x027C is ANDI to SR where 0x023C is
// ANDI to CCR.
constexpr F to_sr(C cls, std::string_view text, std::uint16_t match) {
  return F(cls, text, match, 0xFFFF).sz(Z::Word).ops(S::Imm, S::Sr).ea(ea::kImm);
}
// <ea>,Dn and Dn,<ea> of ADD, SUB, AND, OR and CMP.
constexpr F to_register(C cls, std::string_view text, std::uint16_t match) {
  // Bit 8 is fixed and tells the direction; the register in bits 11-9, the size and the address
  // are free. Example: 0xD240 & 0xF100 is 0xD000, which is ADD with register 1, size field 1 and
  // address bits 0, or ADD.W D0,D1. Size field 3 passes too, so ADDA, SUBA, CMPA, the word
  // multiplies and the word divides must come earlier in their lines.
  return F(cls, text, match, 0xF100).sz(Z::Standard).ops(S::Ea, S::Dn9);
}
// The caller passes `match` with bit 8 already set. The mask also accepts the register pairs:
// 0xD101 fits ADD at 0xD100 as well as ADDX, whose mask 0xF138 gives 0xD100 too. ADDX is the right
// reading, so the pair rows of a line are kept above this one.
constexpr F to_ea(C cls, std::string_view text, std::uint16_t match) {
  return F(cls, text, match, 0xF100).sz(Z::Standard).ops(S::Dn9, S::Ea);
}
// Dy,Dx and -(Ay),-(Ax) of ADDX, SUBX, ABCD, SBCD.
constexpr F pair_registers(C cls, std::string_view text, std::uint16_t match, std::uint16_t mask) {
  // The mask comes from the caller because the families differ in their size bits: ADDX and SUBX
  // leave bits 7-6 free with 0xF138, while ABCD and SBCD have bytes only and fix them with 0xF1F8.
  // The size rule is left to the caller for the same reason.
  return F(cls, text, match, mask).ops(S::Dn0, S::Dn9);
}
// Takes the same `match` as the register form and sets bit 3 itself: 0x9100 becomes 0x9108 for
// SUBX. `mask` must therefore contain bit 3, or the row could fit no word at all.
constexpr F pair_memory(C cls, std::string_view text, std::uint16_t match, std::uint16_t mask) {
  return F(cls, text, match | 0x0008, mask).ops(S::PreDec0, S::PreDec9);
}
// A one-operand family with the standard size field (NEGX, CLR, NEG, NOT).
constexpr F unary(C cls, std::string_view text, std::uint16_t match) {
  // Size field 3 is not excluded by this mask: 0x40C0 & 0xFF00 is 0x4000, the NEGX match. Those
  // words are MOVE from or to SR and CCR, so each such MOVE row stands directly above the unary
  // row of the same group.
  return F(cls, text, match, 0xFF00).sz(Z::Standard).ops(S::Ea);
}
// Static (#n) and dynamic (Dn) bit operations, on a data register (long) and
// on memory (byte).
constexpr F bit_static_reg(C cls, std::string_view text, std::uint16_t match) {
  // Mask 0xFFF8 fixes mode 0 and leaves only the register number free. The register form needs a
  // row of its own because its operand is a long, whereas the same instruction on memory works on
  // a byte.
  return F(cls, text, match, 0xFFF8).sz(Z::Long).ops(S::ImmByte, S::Ea).ea(ea::kDn);
}
// Bits 7-6 are part of the operation here and not a size: 0x0800, 0x0840, 0x0880 and 0x08C0 are
// BTST, BCHG, BCLR and BSET. The modes are a parameter because BTST, which does not write, passes
// its own set, while the three that change the bit pass kMemoryAlterable.
constexpr F bit_static_mem(C cls, std::string_view text, std::uint16_t match, EaModes modes) {
  return F(cls, text, match, 0xFFC0).sz(Z::Byte).ops(S::ImmByte, S::Ea).ea(modes);
}
// Bits 11-9 name the register that holds the bit number. Example: 0x0300 & 0xF1F8 is 0x0100, so
// the word is BTST with D1 as the bit number and D0 as the operand.
constexpr F bit_dynamic_reg(C cls, std::string_view text, std::uint16_t match) {
  return F(cls, text, match, 0xF1F8).sz(Z::Long).ops(S::Dn9, S::Ea).ea(ea::kDn);
}
// The mask also accepts mode 1, whose words belong to MOVEP: 0x0108 & 0xF1C0 is 0x0100, the BTST
// match. The MOVEP rows are therefore written above the dynamic bit operations.
constexpr F bit_dynamic_mem(C cls, std::string_view text, std::uint16_t match, EaModes modes) {
  return F(cls, text, match, 0xF1C0).sz(Z::Byte).ops(S::Dn9, S::Ea).ea(modes);
}
// Shifts and rotates: memory (one bit, word) and register (count in bits
// 11-9 or in a data register).
constexpr F shift_memory(C cls, std::string_view text, std::uint16_t match) {
  // The mask 0xF7C0 skips bit 11, so bit-field words pass it too: 0xE8C0 & 0xF7C0 is 0xE0C0, the
  // ASR match. The bit-field rows come first and take those words on the 68020 line; on the other
  // models they are read as shifts. These rows in turn stand above the register shifts, whose mask
  // ignores size bits 7-6 and would take 0xE0D0 as well.
  return F(cls, text, match, 0xF7C0).sz(Z::Word).ops(S::One, S::Ea);
}
// Bit 5 clear means that bits 11-9 are the count itself; bit 8 is the direction and bits 4-3 the
// kind. Example: 0xE248 & 0xF138 is 0xE008, so it is LSR, with count 1, size field 1 and register
// 0, or LSR.W #1,D0.
constexpr F shift_quick(C cls, std::string_view text, std::uint16_t match) {
  return F(cls, text, match, 0xF138).sz(Z::Standard).ops(S::Quick9, S::Dn0);
}
// Sets bit 5, so both register forms of a shift are written with the same `match`. Example: 0xE268
// & 0xF138 is 0xE028, LSR again, but bits 11-9 now name D1 as the holder of the count.
constexpr F shift_register(C cls, std::string_view text, std::uint16_t match) {
  return F(cls, text, match | 0x0020, 0xF138).sz(Z::Standard).ops(S::Dn9, S::Dn0);
}
// The bit-field group: the field word, then the operand.
constexpr F bit_field(C cls, std::string_view text, std::uint16_t match, S a, S b = S::None) {
  // Sets what the eight instructions have in common and leaves the effect and timing to the row.
  // The operand order is passed in because BFINS has its register first, as a source, where the
  // extracts have it last.
  return F(cls, text, match, 0xFFC0).on(k020Line).cpu(k020to060).ext(1).eab(4).ops(a, b);
}
// The whole word is fixed, so no bits are left to hold an operand. Operands that follow in
// extension words can still be added by the chain, as STOP, RTD and MOVEC do.
constexpr F no_operand(C cls, std::string_view text, std::uint16_t word) {
  return F(cls, text, word, 0xFFFF);
}

// To add a row, put it inside the block of its line, above any row whose mask accepts the same
// words, and repeat the family facts of its class. Order decides cases like this: 0x60FF fits the
// long BRA and the short one. On the 68020 the long row comes first and wins; the 68000 does not
// read that row, goes on to the short BRA and takes 0xFF as the displacement. Bcc would accept the
// word too, but stands below both.
inline constexpr std::array kRows = {
    // ---- line 0: bit operations, immediates, MOVEP and the 68020's additions
    // MOVES, read before CAS by the 68010 and ColdFire even with size field 3.
    F(C::Moves, "MOVES", 0x0E00, 0xFF00).on(kNot000).cpu(k010to060).sz(Z::Standard).ext(1)
        .ops(S::Ea, S::GenRegExt).fx(E::Unmodelled).tm(TimingKey::CostSourceWord, Cost::Moves).f,
    F(C::Moves, "MOVES", 0x0EC0, 0xFFC0).on(k010AndCf).cpu(k010to060).eab(2).ext(1)
        .ops(S::Ea, S::GenRegExt).fx(E::Unmodelled).tm(TimingKey::CostSourceWord, Cost::Moves).f,
    F(C::Cas2, "CAS2", 0x0EFC, 0xFFFF).on(k020Line).cpu(k020to060).sz(Z::Long).ext(2)
        .ops(S::Cas2Ext).ea(ea::kImm).fx(E::Unmodelled).f,
    F(C::Cas, "CAS", 0x0EC0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Long).ext(1)
        .ea(ea::kMemoryAlterable).ops(S::CasExt, S::Ea).fx(E::Unmodelled).f,
    F(C::Bitrev, "BITREV", 0x00C0, 0xFFF8).on(kCfModel).cpu(kCfC).sz(Z::Long).ops(S::Dn0)
        .fx(E::Unmodelled).f,
    F(C::Ff1, "FF1", 0x04C0, 0xFFF8).on(kCfModel).cpu(kCfB).sz(Z::Long).ops(S::Dn0).fx(E::Unmodelled).f,
    F(C::Byterev, "BYTEREV", 0x02C0, 0xFFF8).on(kCfModel).cpu(kCfB).sz(Z::Long).ops(S::Dn0)
        .fx(E::Unmodelled).f,
    F(C::Chk2Cmp2, "CMP2", 0x00C0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Byte).ext(1)
        .sel(0x0000, 0x0800).ops(S::Ea, S::GenRegExt).fx(E::Unmodelled).test()
        .tm(TimingKey::Fixed, Cost::Chk2Cmp2).f,
    F(C::Chk2Cmp2, "CHK2", 0x00C0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Byte).ext(1)
        .sel(0x0800, 0x0800).ops(S::Ea, S::GenRegExt).fx(E::Unmodelled).test()
        .tm(TimingKey::Fixed, Cost::Chk2Cmp2).f,
    F(C::Chk2Cmp2, "CMP2", 0x02C0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Word).ext(1)
        .sel(0x0000, 0x0800).ops(S::Ea, S::GenRegExt).fx(E::Unmodelled).test()
        .tm(TimingKey::Fixed, Cost::Chk2Cmp2).f,
    F(C::Chk2Cmp2, "CHK2", 0x02C0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Word).ext(1)
        .sel(0x0800, 0x0800).ops(S::Ea, S::GenRegExt).fx(E::Unmodelled).test()
        .tm(TimingKey::Fixed, Cost::Chk2Cmp2).f,
    F(C::Chk2Cmp2, "CMP2", 0x04C0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Long).ext(1)
        .sel(0x0000, 0x0800).ops(S::Ea, S::GenRegExt).fx(E::Unmodelled).test()
        .tm(TimingKey::Fixed, Cost::Chk2Cmp2).f,
    F(C::Chk2Cmp2, "CHK2", 0x04C0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Long).ext(1)
        .sel(0x0800, 0x0800).ops(S::Ea, S::GenRegExt).fx(E::Unmodelled).test()
        .tm(TimingKey::Fixed, Cost::Chk2Cmp2).f,
    F(C::Cas2, "CAS2", 0x0CFC, 0xFFFF).on(k020Line).cpu(k020to060).sz(Z::Word).ext(2)
        .ops(S::Cas2Ext).ea(ea::kImm).fx(E::Unmodelled).f,
    F(C::Cas, "CAS", 0x0AC0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Byte).ext(1)
        .ea(ea::kMemoryAlterable).ops(S::CasExt, S::Ea).fx(E::Unmodelled).f,
    F(C::Cas, "CAS", 0x0CC0, 0xFFC0).on(k020Line).cpu(k020to060).sz(Z::Word).ext(1)
        .ea(ea::kMemoryAlterable).ops(S::CasExt, S::Ea).fx(E::Unmodelled).f,
    to_ccr(C::Ori, "ORI", 0x003C).fx(E::Arithmetic).tm(TimingKey::Immediate, Cost::OrB).op(Op::Or).f,
    to_sr(C::Ori, "ORI", 0x007C).fx(E::Arithmetic).tm(TimingKey::Immediate, Cost::OrB).op(Op::Or).f,
    immediate(C::Ori, "ORI", 0x0000).fx(E::Arithmetic).tm(TimingKey::Immediate, Cost::OrB).op(Op::Or).f,
    to_ccr(C::Andi, "ANDI", 0x023C).fx(E::Arithmetic).tm(TimingKey::Immediate68000, Cost::AndB).op(Op::And).f,
    to_sr(C::Andi, "ANDI", 0x027C).fx(E::Arithmetic).tm(TimingKey::Immediate68000, Cost::AndB).op(Op::And).f,
    immediate(C::Andi, "ANDI", 0x0200).fx(E::Arithmetic).tm(TimingKey::Immediate68000, Cost::AndB).op(Op::And).f,
    to_ccr(C::Eori, "EORI", 0x0A3C).fx(E::Arithmetic).tm(TimingKey::ImmediatePlain, Cost::EorB).op(Op::Xor).f,
    to_sr(C::Eori, "EORI", 0x0A7C).fx(E::Arithmetic).tm(TimingKey::ImmediatePlain, Cost::EorB).op(Op::Xor).f,
    immediate(C::Eori, "EORI", 0x0A00).fx(E::Arithmetic).tm(TimingKey::ImmediatePlain, Cost::EorB).op(Op::Xor).f,
    immediate(C::Subi, "SUBI", 0x0400).fx(E::Arithmetic).tm(TimingKey::Immediate, Cost::SubB).op(Op::Subtract).f,
    immediate(C::Addi, "ADDI", 0x0600).fx(E::Arithmetic).tm(TimingKey::Immediate, Cost::AddB).op(Op::Add).f,
    bit_static_reg(C::Btst, "BTST", 0x0800).fx(E::Compare).mem(Mk::ReadsOnly).test()
        .tm(TimingKey::BitTest).op(Op::TestBit).f,
    bit_static_mem(C::Btst, "BTST", 0x0800, 0x7FC).fx(E::Compare).mem(Mk::ReadsOnly).test()
        .tm(TimingKey::BitTest).op(Op::TestBit).f,
    bit_static_reg(C::Bchg, "BCHG", 0x0840).fx(E::Arithmetic).tm(TimingKey::BitChange, Cost::BchgReg).f,
    bit_static_mem(C::Bchg, "BCHG", 0x0840, ea::kMemoryAlterable).fx(E::Arithmetic)
        .tm(TimingKey::BitChange, Cost::BchgReg).f,
    bit_static_reg(C::Bclr, "BCLR", 0x0880).fx(E::Arithmetic).tm(TimingKey::BitChange, Cost::BclrReg).f,
    bit_static_mem(C::Bclr, "BCLR", 0x0880, ea::kMemoryAlterable).fx(E::Arithmetic)
        .tm(TimingKey::BitChange, Cost::BclrReg).f,
    bit_static_reg(C::Bset, "BSET", 0x08C0).fx(E::Arithmetic).tm(TimingKey::BitChange, Cost::BsetReg).f,
    bit_static_mem(C::Bset, "BSET", 0x08C0, ea::kMemoryAlterable).fx(E::Arithmetic)
        .tm(TimingKey::BitChange, Cost::BsetReg).f,
    immediate(C::Cmpi, "CMPI", 0x0C00).fx(E::Compare).mem(Mk::ReadsOnly).test()
        .tm(TimingKey::CompareImmediate).f,
    // The 68020 compares with PC-relative operands and address registers too.
    immediate(C::Cmpi, "CMPI", 0x0C00).on(k020Line).cpu(k020to060)
        .ea(ea::kPcDisp | ea::kPcIndex).fx(E::Compare).mem(Mk::ReadsOnly).test()
        .tm(TimingKey::CompareImmediate).f,
    immediate(C::Cmpi, "CMPI", 0x0C00).on(k020Line).cpu(k020to060)
        .ea(ea::kAn).fx(E::Compare).mem(Mk::ReadsOnly).test().tm(TimingKey::CompareImmediate).f,
    F(C::Movep, "MOVEP", 0x0108, 0xF1F8).on(kNot060).cpu(k000to040).sz(Z::Word)
        .ops(S::AnDisp0, S::Dn9).fx(E::Unmodelled).tm(TimingKey::WordLong, Cost::MovepW).f,
    F(C::Movep, "MOVEP", 0x0148, 0xF1F8).on(kNot060).cpu(k000to040).sz(Z::Long)
        .ops(S::AnDisp0, S::Dn9).fx(E::Unmodelled).tm(TimingKey::WordLong, Cost::MovepW).f,
    F(C::Movep, "MOVEP", 0x0188, 0xF1F8).on(kNot060).cpu(k000to040).sz(Z::Word)
        .ops(S::Dn9, S::AnDisp0).fx(E::Unmodelled).tm(TimingKey::WordLong, Cost::MovepW).f,
    F(C::Movep, "MOVEP", 0x01C8, 0xF1F8).on(kNot060).cpu(k000to040).sz(Z::Long)
        .ops(S::Dn9, S::AnDisp0).fx(E::Unmodelled).tm(TimingKey::WordLong, Cost::MovepW).f,
    bit_dynamic_reg(C::Btst, "BTST", 0x0100).fx(E::Compare).mem(Mk::ReadsOnly).test()
        .tm(TimingKey::BitTest).op(Op::TestBit).f,
    bit_dynamic_mem(C::Btst, "BTST", 0x0100, 0xFFC).fx(E::Compare).mem(Mk::ReadsOnly).test()
        .tm(TimingKey::BitTest).op(Op::TestBit).f,
    bit_dynamic_reg(C::Bchg, "BCHG", 0x0140).fx(E::Arithmetic).tm(TimingKey::BitChange, Cost::BchgReg).f,
    bit_dynamic_mem(C::Bchg, "BCHG", 0x0140, ea::kMemoryAlterable).fx(E::Arithmetic)
        .tm(TimingKey::BitChange, Cost::BchgReg).f,
    bit_dynamic_reg(C::Bclr, "BCLR", 0x0180).fx(E::Arithmetic).tm(TimingKey::BitChange, Cost::BclrReg).f,
    bit_dynamic_mem(C::Bclr, "BCLR", 0x0180, ea::kMemoryAlterable).fx(E::Arithmetic)
        .tm(TimingKey::BitChange, Cost::BclrReg).f,
    bit_dynamic_reg(C::Bset, "BSET", 0x01C0).fx(E::Arithmetic).tm(TimingKey::BitChange, Cost::BsetReg).f,
    bit_dynamic_mem(C::Bset, "BSET", 0x01C0, ea::kMemoryAlterable).fx(E::Arithmetic)
        .tm(TimingKey::BitChange, Cost::BsetReg).f,

    // ---- lines 1 to 3: MOVE and MOVEA
    F(C::Move, "MOVE", 0x1000, 0xF000).sz(Z::Byte).ea(ea::kValid).dest(ea::kDataAlterable)
        .ops(S::Ea, S::EaMoveDest).fx(E::Move).mem(Mk::MoveLike).tm(TimingKey::Move, Cost::MoveB).op(Op::Move).f,
    F(C::Movea, "MOVEA", 0x2040, 0xF1C0).sz(Z::Long).ea(ea::kValid).ops(S::Ea, S::An9).fx(E::Movea)
        .mem(Mk::MoveLike).tm(TimingKey::WordLongSource, Cost::MoveaW).op(Op::Move).f,
    F(C::Move, "MOVE", 0x2000, 0xF000).sz(Z::Long).ea(ea::kValid).dest(ea::kDataAlterable)
        .ops(S::Ea, S::EaMoveDest).fx(E::Move).mem(Mk::MoveLike).tm(TimingKey::Move, Cost::MoveB).op(Op::Move).f,
    F(C::Movea, "MOVEA", 0x3040, 0xF1C0).sz(Z::Word).ea(ea::kValid).ops(S::Ea, S::An9).fx(E::Movea)
        .mem(Mk::MoveLike).tm(TimingKey::WordLongSource, Cost::MoveaW).op(Op::Move).f,
    F(C::Move, "MOVE", 0x3000, 0xF000).sz(Z::Word).ea(ea::kValid).dest(ea::kDataAlterable)
        .ops(S::Ea, S::EaMoveDest).fx(E::Move).mem(Mk::MoveLike).tm(TimingKey::Move, Cost::MoveB).op(Op::Move).f,

    // ---- line 4: miscellaneous
    // ColdFire's reuse of line-4 words comes first.
    F(C::Stldsr, "STLDSR", 0x40E7, 0xFFFF).on(kCfModel).cpu(kCfC).ext(1).ops(S::ImmWord)
        .fx(E::Unmodelled).f,
    // A debug halt: the core goes on with the next instruction when resumed.
    F(C::Halt, "HALT", 0x4AC8, 0xFFFF).on(kCfModel).cpu(kCf).fx(E::Unmodelled).f,
    F(C::Pulse, "PULSE", 0x4ACC, 0xFFFF).on(kCfModel).cpu(kCf).fx(E::Unmodelled).f,
    F(C::Sats, "SATS", 0x4C80, 0xFFF8).on(kCfModel).cpu(kCfB).sz(Z::Long).ops(S::Dn0).fx(E::Unmodelled).f,
    F(C::MoveSrFrom, "MOVE", 0x40C0, 0xFFC0).sz(Z::Word).ops(S::Sr, S::Ea).fx(E::Unmodelled)
        .cc(ConditionUse::Copies).tm(TimingKey::MoveFromSr).op(Op::MoveSpecial).f,
    unary(C::Negx, "NEGX", 0x4000).fx(E::UnaryX).role(R::Dest).tm(TimingKey::UnaryRmw, Cost::NegxB).f,
    F(C::MoveCcrFrom, "MOVE", 0x42C0, 0xFFC0).on(kNot000).cpu(k010up).sz(Z::Word).ops(S::Ccr, S::Ea)
        .fx(E::Unmodelled).cc(ConditionUse::Copies).tm(TimingKey::MoveFromSr).op(Op::MoveSpecial).f,
    unary(C::Clr, "CLR", 0x4200).fx(E::Unary).mem(Mk::MoveLike).role(R::Dest)
        .tm(TimingKey::UnaryRmw, Cost::ClrB).op(Op::Clear).f,
    F(C::MoveCcr, "MOVE", 0x44C0, 0xFFC0).sz(Z::Word).ops(S::Ea, S::Ccr).fx(E::Unmodelled)
        .cc(ConditionUse::Replaces).tm(TimingKey::MoveToSr).op(Op::MoveSpecial).f,
    unary(C::Neg, "NEG", 0x4400).fx(E::Unary).role(R::Dest).tm(TimingKey::UnaryRmw, Cost::NegB).op(Op::Negate).f,
    F(C::MoveSr, "MOVE", 0x46C0, 0xFFC0).sz(Z::Word).ops(S::Ea, S::Sr).fx(E::Unmodelled)
        .cc(ConditionUse::Replaces).tm(TimingKey::MoveToSr).op(Op::MoveSpecial).f,
    unary(C::Not, "NOT", 0x4600).fx(E::Unary).role(R::Dest).tm(TimingKey::UnaryRmw, Cost::NotB)
        .op(Op::Complement).f,
    F(C::Ext, "EXT", 0x4880, 0xFFF8).sz(Z::Word).ops(S::Dn0).fx(E::Unary).role(R::Dest)
        .tm(TimingKey::WordLong, Cost::ExtW).op(Op::SignExtendByte).f,
    F(C::Ext, "EXT", 0x48C0, 0xFFF8).sz(Z::Long).ops(S::Dn0).fx(E::Unary).role(R::Dest)
        .tm(TimingKey::WordLong, Cost::ExtW).op(Op::SignExtendWord).f,
    F(C::Movem, "MOVEM", 0x4880, 0xFFC0).sz(Z::Word).ext(1).ops(S::RegList, S::Ea).fx(E::Movem)
        .mem(Mk::MoveLike).tm(TimingKey::Movem).f,
    F(C::Movem, "MOVEM", 0x48C0, 0xFFC0).sz(Z::Long).ext(1).ops(S::RegList, S::Ea).fx(E::Movem)
        .mem(Mk::MoveLike).tm(TimingKey::Movem).f,
    F(C::Swap, "SWAP", 0x4840, 0xFFF8).ops(S::Dn0).fx(E::Swap).role(R::Dest)
        .tm(TimingKey::Fixed, Cost::Swap).f,
    F(C::Bkpt, "BKPT", 0x4848, 0xFFF8).on(kNot000).cpu(k010to060).ops(S::Vector3).fx(E::Unmodelled).f,
    F(C::Pea, "PEA", 0x4840, 0xFFC0).eab(4).ops(S::Ea).fx(E::Pea).mem(Mk::Pushes)
        .tm(TimingKey::LeaPea, Cost::Pea).op(Op::PushAddress).f,
    F(C::Link, "LINK", 0x4808, 0xFFF8).on(k020Line).cpu(k020to060).sz(Z::Long).ops(S::An0, S::ImmLong)
        .fx(E::Frame).mem(Mk::Pushes).role(R::Frame).tm(TimingKey::Fixed, Cost::Link).f,
    F(C::Nbcd, "NBCD", 0x4800, 0xFFC0).cpu(k000to060).sz(Z::Byte).ops(S::Ea).fx(E::Unmodelled)
        .role(R::Dest).tm(TimingKey::Nbcd).f,
    F(C::Illegal, "ILLEGAL", 0x4AFC, 0xFFFF).data_on(kAllModels).flow(Fl::Stop).fx(E::Unmodelled).f,
    F(C::Tas, "TAS", 0x4AC0, 0xFFC0).cpu(kTasCpus).sz(Z::Byte).ops(S::Ea).fx(E::Unmodelled)
        .role(R::Dest).tm(TimingKey::Tas).f,
    F(C::Tst, "TST", 0x4A00, 0xFF00).sz(Z::Standard).ea(ea::kDataAlterable).ops(S::Ea).fx(E::Compare)
        .mem(Mk::ReadsOnly).test().tm(TimingKey::SizedSource, Cost::TstB).f,
    // The 68020 and ColdFire test address registers, PC-relative operands and immediates too.
    F(C::Tst, "TST", 0x4A00, 0xFF00).on(k020LineCf).cpu(k020up).sz(Z::Standard)
        .ea(ea::kAn | ea::kPcDisp | ea::kPcIndex | ea::kImm).ops(S::Ea).fx(E::Compare)
        .mem(Mk::ReadsOnly).test().tm(TimingKey::SizedSource, Cost::TstB).f,
    F(C::Movem, "MOVEM", 0x4C80, 0xFFC0).sz(Z::Word).ext(1).ops(S::Ea, S::RegList).fx(E::Movem)
        .mem(Mk::MoveLike).tm(TimingKey::Movem).f,
    F(C::Movem, "MOVEM", 0x4CC0, 0xFFC0).sz(Z::Long).ext(1).ops(S::Ea, S::RegList).fx(E::Movem)
        .mem(Mk::MoveLike).tm(TimingKey::Movem).f,
    F(C::MulDivL, "MULU.L", 0x4C00, 0xFFC0).on(k020LineCf).cpu(k020up).sz(Z::Long).ext(1)
        .ea(ea::kData).sel(0x0000, 0x0800).ops(S::Ea, S::PairExt).fx(E::Unmodelled)
        .tm(TimingKey::CostSourceWord, Cost::MulDivLong).f,
    F(C::MulDivL, "MULS.L", 0x4C00, 0xFFC0).on(k020LineCf).cpu(k020up).sz(Z::Long).ext(1)
        .ea(ea::kData).sel(0x0800, 0x0800).ops(S::Ea, S::PairExt).fx(E::Unmodelled)
        .tm(TimingKey::CostSourceWord, Cost::MulDivLong).f,
    F(C::MulDivL, "DIVU.L", 0x4C40, 0xFFC0).on(k020LineCf).cpu(k020up).sz(Z::Long).ext(1)
        .ea(ea::kData).sel(0x0000, 0x0800).ops(S::Ea, S::PairExt).spell(Sp::DivideLong, "DIVUL.L")
        .fx(E::Unmodelled).tm(TimingKey::CostSourceWord, Cost::MulDivLong).f,
    F(C::MulDivL, "DIVS.L", 0x4C40, 0xFFC0).on(k020LineCf).cpu(k020up).sz(Z::Long).ext(1)
        .ea(ea::kData).sel(0x0800, 0x0800).ops(S::Ea, S::PairExt).spell(Sp::DivideLong, "DIVSL.L")
        .fx(E::Unmodelled).tm(TimingKey::CostSourceWord, Cost::MulDivLong).f,
    F(C::Trap, "TRAP", 0x4E40, 0xFFF0).ops(S::Vector4).flow(Fl::Trap).fx(E::Unmodelled)
        .tm(TimingKey::Fixed, Cost::Trap).f,
    F(C::Link, "LINK", 0x4E50, 0xFFF8).ops(S::An0, S::Disp16).fx(E::Frame).mem(Mk::Pushes)
        .role(R::Frame).tm(TimingKey::Fixed, Cost::Link).f,
    F(C::Unlk, "UNLK", 0x4E58, 0xFFF8).ops(S::An0).fx(E::Frame).mem(Mk::Pops).role(R::Dest)
        .tm(TimingKey::Fixed, Cost::Unlk).f,
    F(C::MoveUsp, "MOVE", 0x4E60, 0xFFF8).ops(S::An0, S::Usp).fx(E::Unmodelled).op(Op::MoveSpecial).f,
    F(C::MoveUsp, "MOVE", 0x4E68, 0xFFF8).ops(S::Usp, S::An0).fx(E::Unmodelled).op(Op::MoveSpecial).f,
    no_operand(C::Reset, "RESET", 0x4E70).cpu(k000to060).flow(Fl::Stop).fx(E::Unmodelled)
        .tm(TimingKey::Fixed, Cost::Reset).f,
    no_operand(C::Nop, "NOP", 0x4E71).fx(E::Nothing).tm(TimingKey::Fixed, Cost::Nop).f,
    no_operand(C::Stop, "STOP", 0x4E72).ops(S::ImmWord).flow(Fl::Stop).fx(E::Unmodelled)
        .tm(TimingKey::Fixed, Cost::Stop).f,
    no_operand(C::Rte, "RTE", 0x4E73).flow(Fl::Return).fx(E::Unmodelled).mem(Mk::Pops)
        .tm(TimingKey::Fixed, Cost::Rte).f,
    no_operand(C::Rtd, "RTD", 0x4E74).on(kNot000).cpu(k010to060).ops(S::Disp16).flow(Fl::Return)
        .fx(E::Unmodelled).mem(Mk::Pops).tm(TimingKey::Fixed, Cost::Rtd).f,
    no_operand(C::Rts, "RTS", 0x4E75).flow(Fl::Return).fx(E::Return).mem(Mk::Pops)
        .tm(TimingKey::Fixed, Cost::Rts).f,
    no_operand(C::Trapv, "TRAPV", 0x4E76).cpu(k000to060).flow(Fl::Trap).fx(E::Unmodelled)
        .cc(ConditionUse::Tests).tm(TimingKey::Fixed, Cost::Trapv).f,
    no_operand(C::Rtr, "RTR", 0x4E77).cpu(k000to060).flow(Fl::Return).fx(E::Unmodelled).mem(Mk::Pops)
        .tm(TimingKey::Fixed, Cost::Rtr).f,
    no_operand(C::Movec, "MOVEC", 0x4E7A).on(kNot000).cpu(k010up).ext(1)
        .ops(S::CtrlRegExt, S::GenRegExt).fx(E::Unmodelled).tm(TimingKey::Fixed, Cost::Movec).f,
    no_operand(C::Movec, "MOVEC", 0x4E7B).on(kNot000).cpu(k010up).ext(1)
        .ops(S::GenRegExt, S::CtrlRegExt).fx(E::Unmodelled).tm(TimingKey::Fixed, Cost::Movec).f,
    F(C::Jsr, "JSR", 0x4E80, 0xFFC0).eab(4).ops(S::Ea).flow(Fl::Call).fx(E::Call).mem(Mk::Pushes)
        .tm(TimingKey::Jump).f,
    F(C::Jmp, "JMP", 0x4EC0, 0xFFC0).eab(4).ops(S::Ea).flow(Fl::Jump).fx(E::Unmodelled)
        .tm(TimingKey::Jump).f,
    F(C::Ext, "EXTB", 0x49C0, 0xFFF8).on(k020LineCf).cpu(k020up).sz(Z::Long).ops(S::Dn0).fx(E::Unary)
        .role(R::Dest).tm(TimingKey::WordLong, Cost::ExtW).op(Op::SignExtendByte).f,
    F(C::Lea, "LEA", 0x41C0, 0xF1C0).eab(4).ops(S::Ea, S::An9).fx(E::Lea).mem(Mk::None)
        .tm(TimingKey::LeaPea, Cost::Lea).op(Op::LoadAddress).f,
    F(C::Chk, "CHK", 0x4180, 0xF1C0).cpu(k000to060).sz(Z::Word).ops(S::Ea, S::Dn9).fx(E::Unmodelled)
        .test().tm(TimingKey::CostSourceWord, Cost::Chk).f,

    // ---- line 5: ADDQ, SUBQ, Scc, DBcc, TRAPcc
    F(C::Tpf, "TPF", 0x51FA, 0xFFFF).on(kCfModel).cpu(kCf).sz(Z::Word).ops(S::ImmWord).fx(E::Unmodelled).f,
    F(C::Tpf, "TPF", 0x51FB, 0xFFFF).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::ImmLong).fx(E::Unmodelled).f,
    F(C::Tpf, "TPF", 0x51FC, 0xFFFF).on(kCfModel).cpu(kCf).fx(E::Unmodelled).f,
    F(C::Addq, "ADDQ", 0x5000, 0xF100).sz(Z::Standard).ops(S::Quick9, S::Ea).fx(E::Quick)
        .tm(TimingKey::Quick, Cost::AddqB).op(Op::Add).f,
    F(C::Subq, "SUBQ", 0x5100, 0xF100).sz(Z::Standard).ops(S::Quick9, S::Ea).fx(E::Quick)
        .tm(TimingKey::QuickSub, Cost::SubqB).op(Op::Subtract).f,
    F(C::Dbcc, "DB", 0x50C8, 0xF0F8).cpu(k000to060).ops(S::Dn0, S::BranchWord)
        .spell(Sp::DecrementBranch).flow(Fl::Branch).fx(E::DecrementBranch).cc(ConditionUse::Tests)
        .tm(TimingKey::Fixed, Cost::Dbcc).f,
    F(C::Trapcc, "TRAP", 0x50FA, 0xF0FF).on(k020Line).cpu(k020to060).sz(Z::Word).ops(S::ImmWord)
        .spell(Sp::TrapOnCondition).fx(E::Unmodelled).cc(ConditionUse::Tests)
        .tm(TimingKey::Fixed, Cost::Trapcc).f,
    F(C::Trapcc, "TRAP", 0x50FB, 0xF0FF).on(k020Line).cpu(k020to060).sz(Z::Long).ops(S::ImmLong)
        .spell(Sp::TrapOnCondition).fx(E::Unmodelled).cc(ConditionUse::Tests)
        .tm(TimingKey::Fixed, Cost::Trapcc).f,
    F(C::Trapcc, "TRAP", 0x50FC, 0xF0FF).on(k020Line).cpu(k020to060).spell(Sp::TrapOnCondition)
        .fx(E::Unmodelled).cc(ConditionUse::Tests).tm(TimingKey::Fixed, Cost::Trapcc).f,
    F(C::Scc, "S", 0x50C0, 0xF0C0).ea(ea::kDn).eab(1).ops(S::Ea).spell(Sp::Set).fx(E::Set)
        .mem(Mk::MoveLike).role(R::Dest).cc(ConditionUse::Tests).tm(TimingKey::Set).f,
    // ColdFire sets data registers only.
    F(C::Scc, "S", 0x50C0, 0xF0C0).data_on(kCfModel).eab(1).ops(S::Ea).spell(Sp::Set).fx(E::Set)
        .mem(Mk::MoveLike).role(R::Dest).cc(ConditionUse::Tests).tm(TimingKey::Set).f,

    // ---- line 6: branches
    F(C::Bra, "BRA", 0x6000, 0xFFFF).ops(S::BranchWord).flow(Fl::Jump).fx(E::Nothing)
        .tm(TimingKey::Branch, Cost::BraShort).f,
    F(C::Bra, "BRA", 0x60FF, 0xFFFF).on(k020LineCf).cpu(k020LongBranch).ops(S::BranchLong)
        .flow(Fl::Jump).fx(E::Nothing).tm(TimingKey::Branch, Cost::BraShort).f,
    F(C::Bra, "BRA", 0x6000, 0xFF00).ops(S::BranchShort).flow(Fl::Jump).fx(E::Nothing)
        .tm(TimingKey::Branch, Cost::BraShort).f,
    F(C::Bsr, "BSR", 0x6100, 0xFFFF).ops(S::BranchWord).flow(Fl::Call).fx(E::Call).mem(Mk::Pushes)
        .tm(TimingKey::Branch, Cost::BsrShort).f,
    F(C::Bsr, "BSR", 0x61FF, 0xFFFF).on(k020LineCf).cpu(k020LongBranch).ops(S::BranchLong)
        .flow(Fl::Call).fx(E::Call).mem(Mk::Pushes).tm(TimingKey::Branch, Cost::BsrShort).f,
    F(C::Bsr, "BSR", 0x6100, 0xFF00).ops(S::BranchShort).flow(Fl::Call).fx(E::Call).mem(Mk::Pushes)
        .tm(TimingKey::Branch, Cost::BsrShort).f,
    F(C::Bcc, "B", 0x6000, 0xF0FF).ops(S::BranchWord).spell(Sp::Branch).flow(Fl::Branch)
        .fx(E::Condition).cc(ConditionUse::Tests).tm(TimingKey::Branch, Cost::BccShort).f,
    F(C::Bcc, "B", 0x60FF, 0xF0FF).on(k020LineCf).cpu(k020LongBranch).ops(S::BranchLong)
        .spell(Sp::Branch).flow(Fl::Branch).fx(E::Condition).cc(ConditionUse::Tests)
        .tm(TimingKey::Branch, Cost::BccShort).f,
    F(C::Bcc, "B", 0x6000, 0xF000).ops(S::BranchShort).spell(Sp::Branch).flow(Fl::Branch)
        .fx(E::Condition).cc(ConditionUse::Tests).tm(TimingKey::Branch, Cost::BccShort).f,

    // ---- line 7: MOVEQ and ColdFire's MVS, MVZ
    F(C::Moveq, "MOVEQ", 0x7000, 0xF100).ops(S::Quick8, S::Dn9).fx(E::Moveq).mem(Mk::MoveLike)
        .tm(TimingKey::Fixed, Cost::Moveq).op(Op::Move).f,
    F(C::Mvs, "MVS", 0x7100, 0xF1C0).on(kCfModel).cpu(kCfB).sz(Z::Byte).ops(S::Ea, S::Dn9)
        .fx(E::Unmodelled).f,
    F(C::Mvs, "MVS", 0x7140, 0xF1C0).on(kCfModel).cpu(kCfB).sz(Z::Word).ops(S::Ea, S::Dn9)
        .fx(E::Unmodelled).f,
    F(C::Mvz, "MVZ", 0x7180, 0xF1C0).on(kCfModel).cpu(kCfB).sz(Z::Byte).ops(S::Ea, S::Dn9)
        .fx(E::Unmodelled).f,
    F(C::Mvz, "MVZ", 0x71C0, 0xF1C0).on(kCfModel).cpu(kCfB).sz(Z::Word).ops(S::Ea, S::Dn9)
        .fx(E::Unmodelled).f,

    // ---- line 8: OR, DIVU, DIVS, SBCD, PACK, UNPK
    F(C::Pack, "PACK", 0x8140, 0xF1F8).on(k020Line).cpu(k020to060).ops(S::Dn0, S::Dn9, S::ImmWord)
        .fx(E::Unmodelled).f,
    F(C::Pack, "PACK", 0x8148, 0xF1F8).on(k020Line).cpu(k020to060)
        .ops(S::PreDec0, S::PreDec9, S::ImmWord).fx(E::Unmodelled).f,
    F(C::Unpk, "UNPK", 0x8180, 0xF1F8).on(k020Line).cpu(k020to060).ops(S::Dn0, S::Dn9, S::ImmWord)
        .fx(E::Unmodelled).f,
    F(C::Unpk, "UNPK", 0x8188, 0xF1F8).on(k020Line).cpu(k020to060)
        .ops(S::PreDec0, S::PreDec9, S::ImmWord).fx(E::Unmodelled).f,
    F(C::Divu, "DIVU", 0x80C0, 0xF1C0).sz(Z::Word).ops(S::Ea, S::Dn9).fx(E::Arithmetic)
        .tm(TimingKey::CostSourceWord, Cost::Divu).f,
    F(C::Divs, "DIVS", 0x81C0, 0xF1C0).sz(Z::Word).ops(S::Ea, S::Dn9).fx(E::Arithmetic)
        .tm(TimingKey::CostSourceWord, Cost::Divs).f,
    pair_registers(C::Sbcd, "SBCD", 0x8100, 0xF1F8).cpu(k000to060).sz(Z::Byte).fx(E::Unmodelled)
        .tm(TimingKey::Bcd).f,
    pair_memory(C::Sbcd, "SBCD", 0x8100, 0xF1F8).cpu(k000to060).sz(Z::Byte).fx(E::Unmodelled)
        .tm(TimingKey::Bcd).f,
    to_register(C::Or, "OR", 0x8000).fx(E::Arithmetic).tm(TimingKey::Arithmetic, Cost::OrB).op(Op::Or).f,
    to_ea(C::Or, "OR", 0x8100).fx(E::Arithmetic).tm(TimingKey::Arithmetic, Cost::OrB).op(Op::Or).f,

    // ---- line 9: SUB, SUBA, SUBX
    F(C::Suba, "SUBA", 0x90C0, 0xF1C0).sz(Z::Word).ops(S::Ea, S::An9).fx(E::AddressArith)
        .tm(TimingKey::AddressArith, Cost::SubaW).op(Op::Subtract).f,
    F(C::Suba, "SUBA", 0x91C0, 0xF1C0).sz(Z::Long).ops(S::Ea, S::An9).fx(E::AddressArith)
        .tm(TimingKey::AddressArith, Cost::SubaW).op(Op::Subtract).f,
    pair_registers(C::Subx, "SUBX", 0x9100, 0xF138).sz(Z::Standard).fx(E::Extended)
        .tm(TimingKey::Extended, Cost::SubxB).f,
    pair_memory(C::Subx, "SUBX", 0x9100, 0xF138).sz(Z::Standard).fx(E::Extended)
        .tm(TimingKey::Extended, Cost::SubxB).f,
    to_register(C::Sub, "SUB", 0x9000).fx(E::Arithmetic).tm(TimingKey::Arithmetic, Cost::SubB).op(Op::Subtract).f,
    to_ea(C::Sub, "SUB", 0x9100).fx(E::Arithmetic).tm(TimingKey::Arithmetic, Cost::SubB).op(Op::Subtract).f,

    // ---- line 10: the A-line traps, and ColdFire's MOV3Q and MAC unit
    F(C::ALine, "", 0xA000, 0xF000).on(kNotCf).data_on(kNotCf).fx(E::Unmodelled)
        .tm(TimingKey::Fixed, Cost::Trap).f,
    F(C::Mov3q, "MOV3Q", 0xA140, 0xF1C0).on(kCfModel).cpu(kCfB).ea(ea::kAlterable).eab(4)
        .ops(S::Mov3q9, S::Ea).fx(E::Unmodelled).f,
    F(C::MoveAcc, "MOVE", 0xA100, 0xF9F8).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::Dn0, S::MacUnit)
        .fx(E::Unmodelled).op(Op::MoveSpecial).f,
    F(C::MoveAcc, "MOVE", 0xA180, 0xF9F8).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::MacUnit, S::Dn0)
        .fx(E::Unmodelled).op(Op::MoveSpecial).f,
    F(C::Movclr, "MOVCLR", 0xA1C0, 0xF9F8).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::MacUnit, S::Dn0)
        .fx(E::Unmodelled).f,
    F(C::MoveMacsr, "MOVE", 0xA900, 0xFF78).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::Dn0, S::MacUnit)
        .fx(E::Unmodelled).op(Op::MoveSpecial).f,
    F(C::MoveAcc, "MOVE", 0xAB00, 0xFF78).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::Dn0, S::MacUnit)
        .fx(E::Unmodelled).op(Op::MoveSpecial).f,
    F(C::MoveMask, "MOVE", 0xAD00, 0xFF78).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::Dn0, S::MacUnit)
        .fx(E::Unmodelled).op(Op::MoveSpecial).f,
    F(C::MoveAcc, "MOVE", 0xAF00, 0xFF78).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::Dn0, S::MacUnit)
        .fx(E::Unmodelled).op(Op::MoveSpecial).f,
    // Bits 5-4 = 11 name no MAC operation.
    F(C::Illegal, "", 0xA030, 0xF130).on(kCfModel).data_on(kCfModel).flow(Fl::Stop).fx(E::Unmodelled).f,
    F(C::Mac, "MAC", 0xA000, 0xF100).on(kCfModel).cpu(kCf).sz(Z::ByDecoder).ext(1).sel(0x0000, 0x0100)
        .ops(S::MacExt).fx(E::Unmodelled).f,
    F(C::Msac, "MSAC", 0xA000, 0xF100).on(kCfModel).cpu(kCf).sz(Z::ByDecoder).ext(1).sel(0x0100, 0x0100)
        .ops(S::MacExt).fx(E::Unmodelled).f,
    // The EMAC's MAAC: no decoding model reads it.
    F(C::Maac, "MAAC", 0xA000, 0xF100).on(kNoModel).cpu(kCf).sz(Z::ByDecoder).ext(1).ops(S::MacExt)
        .fx(E::Unmodelled).f,

    // ---- line 11: CMP, CMPA, CMPM, EOR
    F(C::Cmpa, "CMPA", 0xB0C0, 0xF1C0).sz(Z::Word).ops(S::Ea, S::An9).fx(E::CompareAddress)
        .mem(Mk::ReadsOnly).test().tm(TimingKey::WordLongSource, Cost::CmpaW).f,
    F(C::Cmpa, "CMPA", 0xB1C0, 0xF1C0).sz(Z::Long).ops(S::Ea, S::An9).fx(E::CompareAddress)
        .mem(Mk::ReadsOnly).test().tm(TimingKey::WordLongSource, Cost::CmpaW).f,
    to_register(C::Cmp, "CMP", 0xB000).fx(E::Compare).mem(Mk::ReadsOnly).test()
        .tm(TimingKey::Compare, Cost::CmpB).f,
    F(C::Cmpm, "CMPM", 0xB108, 0xF138).cpu(k000to060).sz(Z::Standard).ops(S::PostInc0, S::PostInc9)
        .fx(E::Unmodelled).mem(Mk::ReadsOnly).test().tm(TimingKey::Sized, Cost::CmpmB).f,
    to_ea(C::Eor, "EOR", 0xB100).fx(E::Arithmetic).tm(TimingKey::ImmediatePlain, Cost::EorB).op(Op::Xor).f,

    // ---- line 12: AND, MULU, MULS, ABCD, EXG
    F(C::Mulu, "MULU", 0xC0C0, 0xF1C0).sz(Z::Word).ops(S::Ea, S::Dn9).fx(E::Arithmetic)
        .tm(TimingKey::CostSourceWord, Cost::Mulu).f,
    F(C::Muls, "MULS", 0xC1C0, 0xF1C0).sz(Z::Word).ops(S::Ea, S::Dn9).fx(E::Arithmetic)
        .tm(TimingKey::CostSourceWord, Cost::Muls).f,
    F(C::Exg, "EXG", 0xC140, 0xF1F8).cpu(k000to060).ops(S::Dn9, S::Dn0).fx(E::Exchange)
        .role(R::Exchange).tm(TimingKey::Fixed, Cost::Exg).f,
    F(C::Exg, "EXG", 0xC148, 0xF1F8).cpu(k000to060).ops(S::An9, S::An0).fx(E::Exchange)
        .role(R::Exchange).tm(TimingKey::Fixed, Cost::Exg).f,
    F(C::Exg, "EXG", 0xC188, 0xF1F8).cpu(k000to060).ops(S::Dn9, S::An0).fx(E::Exchange)
        .role(R::Exchange).tm(TimingKey::Fixed, Cost::Exg).f,
    pair_registers(C::Abcd, "ABCD", 0xC100, 0xF1F8).cpu(k000to060).sz(Z::Byte).fx(E::Unmodelled)
        .tm(TimingKey::Bcd).f,
    pair_memory(C::Abcd, "ABCD", 0xC100, 0xF1F8).cpu(k000to060).sz(Z::Byte).fx(E::Unmodelled)
        .tm(TimingKey::Bcd).f,
    to_register(C::And, "AND", 0xC000).fx(E::Arithmetic).tm(TimingKey::Arithmetic, Cost::AndB).op(Op::And).f,
    to_ea(C::And, "AND", 0xC100).fx(E::Arithmetic).tm(TimingKey::Arithmetic, Cost::AndB).op(Op::And).f,

    // ---- line 13: ADD, ADDA, ADDX
    F(C::Adda, "ADDA", 0xD0C0, 0xF1C0).sz(Z::Word).ops(S::Ea, S::An9).fx(E::AddressArith)
        .tm(TimingKey::AddressArith, Cost::AddaW).op(Op::Add).f,
    F(C::Adda, "ADDA", 0xD1C0, 0xF1C0).sz(Z::Long).ops(S::Ea, S::An9).fx(E::AddressArith)
        .tm(TimingKey::AddressArith, Cost::AddaW).op(Op::Add).f,
    pair_registers(C::Addx, "ADDX", 0xD100, 0xF138).sz(Z::Standard).fx(E::Extended)
        .tm(TimingKey::Extended, Cost::AddxB).f,
    pair_memory(C::Addx, "ADDX", 0xD100, 0xF138).sz(Z::Standard).fx(E::Extended)
        .tm(TimingKey::Extended, Cost::AddxB).f,
    to_register(C::Add, "ADD", 0xD000).fx(E::Arithmetic).tm(TimingKey::Arithmetic, Cost::AddB).op(Op::Add).f,
    to_ea(C::Add, "ADD", 0xD100).fx(E::Arithmetic).tm(TimingKey::Arithmetic, Cost::AddB).op(Op::Add).f,

    // ---- line 14: bit fields, shifts and rotates
    bit_field(C::Bftst, "BFTST", 0xE8C0, S::Ea, S::BitFieldExt).fx(E::Unmodelled).test()
        .tm(TimingKey::CostSourceWord, Cost::Bitfield).f,
    bit_field(C::Bfextu, "BFEXTU", 0xE9C0, S::Ea, S::DnExt).fx(E::Unmodelled)
        .tm(TimingKey::CostSourceWord, Cost::Bitfield).f,
    bit_field(C::Bfchg, "BFCHG", 0xEAC0, S::Ea, S::BitFieldExt).fx(E::Unmodelled)
        .tm(TimingKey::CostSourceWord, Cost::Bitfield).f,
    bit_field(C::Bfexts, "BFEXTS", 0xEBC0, S::Ea, S::DnExt).fx(E::Unmodelled)
        .tm(TimingKey::CostSourceWord, Cost::Bitfield).f,
    bit_field(C::Bfclr, "BFCLR", 0xECC0, S::Ea, S::BitFieldExt).fx(E::Unmodelled)
        .tm(TimingKey::CostSourceWord, Cost::Bitfield).f,
    bit_field(C::Bfffo, "BFFFO", 0xEDC0, S::Ea, S::DnExt).fx(E::Unmodelled)
        .tm(TimingKey::CostSourceWord, Cost::Bitfield).f,
    bit_field(C::Bfset, "BFSET", 0xEEC0, S::Ea, S::BitFieldExt).fx(E::Unmodelled)
        .tm(TimingKey::CostSourceWord, Cost::Bitfield).f,
    bit_field(C::Bfins, "BFINS", 0xEFC0, S::DnExt, S::Ea).fx(E::Unmodelled).mem(Mk::MoveLike)
        .tm(TimingKey::CostSourceWord, Cost::Bitfield).f,
    // The memory forms take the kind from bits 10-9; bit 11 is not looked at.
    shift_memory(C::Asr, "ASR", 0xE0C0).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_memory(C::Asl, "ASL", 0xE1C0).fx(E::Shift).tm(TimingKey::Shift).op(Op::ShiftLeft).f,
    shift_memory(C::Lsr, "LSR", 0xE2C0).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_memory(C::Lsl, "LSL", 0xE3C0).fx(E::Shift).tm(TimingKey::Shift).op(Op::ShiftLeft).f,
    shift_memory(C::Roxr, "ROXR", 0xE4C0).cpu(k000to060).fx(E::ShiftX).tm(TimingKey::Shift).f,
    shift_memory(C::Roxl, "ROXL", 0xE5C0).cpu(k000to060).fx(E::ShiftX).tm(TimingKey::Shift).f,
    shift_memory(C::Ror, "ROR", 0xE6C0).cpu(k000to060).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_memory(C::Rol, "ROL", 0xE7C0).cpu(k000to060).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_quick(C::Asr, "ASR", 0xE000).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_register(C::Asr, "ASR", 0xE000).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_quick(C::Asl, "ASL", 0xE100).fx(E::Shift).tm(TimingKey::Shift).op(Op::ShiftLeft).f,
    shift_register(C::Asl, "ASL", 0xE100).fx(E::Shift).tm(TimingKey::Shift).op(Op::ShiftLeft).f,
    shift_quick(C::Lsr, "LSR", 0xE008).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_register(C::Lsr, "LSR", 0xE008).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_quick(C::Lsl, "LSL", 0xE108).fx(E::Shift).tm(TimingKey::Shift).op(Op::ShiftLeft).f,
    shift_register(C::Lsl, "LSL", 0xE108).fx(E::Shift).tm(TimingKey::Shift).op(Op::ShiftLeft).f,
    shift_quick(C::Roxr, "ROXR", 0xE010).cpu(k000to060).fx(E::ShiftX).tm(TimingKey::Shift).f,
    shift_register(C::Roxr, "ROXR", 0xE010).cpu(k000to060).fx(E::ShiftX).tm(TimingKey::Shift).f,
    shift_quick(C::Roxl, "ROXL", 0xE110).cpu(k000to060).fx(E::ShiftX).tm(TimingKey::Shift).f,
    shift_register(C::Roxl, "ROXL", 0xE110).cpu(k000to060).fx(E::ShiftX).tm(TimingKey::Shift).f,
    shift_quick(C::Ror, "ROR", 0xE018).cpu(k000to060).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_register(C::Ror, "ROR", 0xE018).cpu(k000to060).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_quick(C::Rol, "ROL", 0xE118).cpu(k000to060).fx(E::Shift).tm(TimingKey::Shift).f,
    shift_register(C::Rol, "ROL", 0xE118).cpu(k000to060).fx(E::Shift).tm(TimingKey::Shift).f,

    // ---- line 15: ColdFire, MOVE16, cache, MMU, F-line
    F(C::Intouch, "INTOUCH", 0xF428, 0xFFF8).on(kCfModel).cpu(kCfC).ops(S::AnInd0).fx(E::Unmodelled).f,
    F(C::Wdebug, "WDEBUG", 0xFBC0, 0xFFC0).on(kCfModel).cpu(kCf).ext(1).eab(4).ops(S::Ea)
        .fx(E::Unmodelled).f,
    // The ColdFire decoder reads every word from $FBC0 up as WDEBUG.
    F(C::Wdebug, "WDEBUG", 0xFC00, 0xFC00).on(kCfModel).cpu(kCf).ext(1).eab(4).ops(S::Ea)
        .fx(E::Unmodelled).f,
    F(C::Wddata, "WDDATA", 0xFB00, 0xFFC0).on(kCfModel).cpu(kCf).sz(Z::Byte).ops(S::Ea).fx(E::Unmodelled).f,
    F(C::Wddata, "WDDATA", 0xFB40, 0xFFC0).on(kCfModel).cpu(kCf).sz(Z::Word).ops(S::Ea).fx(E::Unmodelled).f,
    F(C::Wddata, "WDDATA", 0xFB80, 0xFFC0).on(kCfModel).cpu(kCf).sz(Z::Long).ops(S::Ea).fx(E::Unmodelled).f,
    F(C::Move16, "MOVE16", 0xF620, 0xFFF8).on(k040Line).cpu(k040to060).ext(1)
        .ops(S::PostInc0, S::GenRegExt).fx(E::Unmodelled).f,
    F(C::Move16, "MOVE16", 0xF600, 0xFFF8).on(k040Line).cpu(k040to060).ops(S::PostInc0, S::AbsLong)
        .fx(E::Unmodelled).f,
    F(C::Move16, "MOVE16", 0xF608, 0xFFF8).on(k040Line).cpu(k040to060).ops(S::AbsLong, S::PostInc0)
        .fx(E::Unmodelled).f,
    F(C::Move16, "MOVE16", 0xF610, 0xFFF8).on(k040Line).cpu(k040to060).ops(S::AnInd0, S::AbsLong)
        .fx(E::Unmodelled).f,
    F(C::Move16, "MOVE16", 0xF618, 0xFFF8).on(k040Line).cpu(k040to060).ops(S::AbsLong, S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::CacheOp, "CINVL", 0xF408, 0xFF38).on(k040Line).cpu(k040to060).ops(S::CacheSel6, S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::CacheOp, "CINVP", 0xF410, 0xFF38).on(k040Line).cpu(k040to060).ops(S::CacheSel6, S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::CacheOp, "CINVA", 0xF418, 0xFF38).on(k040Line).cpu(k040to060).ops(S::CacheSel6)
        .fx(E::Unmodelled).f,
    F(C::CacheOp, "CPUSHL", 0xF428, 0xFF38).on(k040Line).cpu(k040to060).ops(S::CacheSel6, S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::CacheOp, "CPUSHP", 0xF430, 0xFF38).on(k040Line).cpu(k040to060).ops(S::CacheSel6, S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::CacheOp, "CPUSHA", 0xF438, 0xFF38).on(k040Line).cpu(k040to060).ops(S::CacheSel6)
        .fx(E::Unmodelled).f,
    // Scope 0 names no cache operation.
    F(C::CacheOp, "", 0xF400, 0xFF00).on(k040Line).data_on(k040Line).cpu(k040to060).fx(E::Unmodelled).f,
    F(C::MmuBuiltin, "PFLUSHN", 0xF500, 0xFFF8).on(k040Line).cpu(k040to060).ops(S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::PtestPflush, "PFLUSH", 0xF508, 0xFFF8).on(k040Line).cpu(k040to060).ops(S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::MmuBuiltin, "PFLUSHAN", 0xF510, 0xFFF8).on(k040Line).cpu(k040to060).fx(E::Unmodelled).f,
    F(C::PtestPflush, "PFLUSHA", 0xF518, 0xFFF8).on(k040Line).cpu(k040to060).fx(E::Unmodelled).f,
    F(C::PtestPflush, "PTESTW", 0xF548, 0xFFF8).on(k68040).cpu(k040to060).ops(S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::PtestPflush, "PTESTR", 0xF568, 0xFFF8).on(k68040).cpu(k040to060).ops(S::AnInd0)
        .fx(E::Unmodelled).f,
    F(C::MmuLpa, "PLPAW", 0xF588, 0xFFF8).on(k68060).cpu(k060Only).ops(S::AnInd0).fx(E::Unmodelled).f,
    F(C::MmuLpa, "PLPAR", 0xF5C8, 0xFFF8).on(k68060).cpu(k060Only).ops(S::AnInd0).fx(E::Unmodelled).f,
    // The 68030's MMU: the command word tells PMOVE, PLOAD, PFLUSH and PTEST apart.
    // Loading an MMU register with the flush disabled.
    F(C::Pmove, "PMOVEFD", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x0100, 0xE300)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::Pmove, "PMOVEFD", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x4100, 0xC300)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::Pmove, "PMOVE", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x0000, 0xE000)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::Pmove, "PMOVE", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x4000, 0xC000)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::Pmove, "PLOADW", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x2000, 0xFF00)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::Pmove, "PLOADR", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x2200, 0xFF00)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::PtestPflush, "PFLUSHA", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x2400, 0xFF00)
        .fx(E::Unmodelled).f,
    F(C::PtestPflush, "PFLUSH", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x3000, 0xF600)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::PtestPflush, "PTESTW", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x8000, 0xE200)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::PtestPflush, "PTESTR", 0xF000, 0xFFC0).on(k68030).cpu(k030Only).ext(1).sel(0x8200, 0xE200)
        .ops(S::MmuExt).fx(E::Unmodelled).f,
    F(C::FLine, "", 0xF000, 0xF000).sz(Z::ByDecoder).ops(S::FpuExt).spell(Sp::ByDecoder)
        .fx(E::Unmodelled).f,
    // Module calls: no decoding model reads them.
    F(C::Callm, "CALLM", 0x06C0, 0xFFC0).on(kNoModel).cpu(k020Only).ext(1).eab(4)
        .ea(ea::kControl).ops(S::ImmByte, S::Ea).fx(E::Unmodelled).f,
    F(C::Rtm, "RTM", 0x06C0, 0xFFF0).on(kNoModel).cpu(k020Only).ops(S::Dn0).flow(Fl::Return).fx(E::Unmodelled).f,
};

// Besides the size of the table, this is the "no row" answer of first_row, one past the last valid
// index.
inline constexpr std::size_t kRowCount = kRows.size();

// Rows sorted by line, every row fixing its line: the classification only
// looks at the rows of the word's line. The module-call rows at the end sit
// outside the line order; they are read by no model.
constexpr bool rows_fix_their_line() {
  // Runs over the whole table during compilation, the unread rows included, so a mistyped mask is
  // caught even on a row that no decoding model reaches.
  for (const InstructionForm& r : kRows) {
    // The line index files a row under match >> 12 alone. With a line bit missing from the mask,
    // the row would also fit words of another line, and the look-up for those words would never
    // come to it.
    if ((r.mask & 0xF000u) != 0xF000u) return false;
    // A word is masked before it is compared, so a bit that is in `match` but not in `mask` can
    // never be equal. Such a row would silently fit nothing: 0x9108 under 0xF130, for example, as
    // bit 3 is always masked away.
    if ((r.match & ~r.mask) != 0) return false;
  }
  return true;
}
static_assert(rows_fix_their_line());

// A half-open stretch of row indices, so begin == end, as in the default 0 and 0, is an empty
// range that a loop simply skips. The indices are 16 bits wide, which limits the table to 65535
// rows.
struct LineRange {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
};

inline constexpr std::array<LineRange, 16> kLineRows = [] {
  std::array<LineRange, 16> t{};
  for (unsigned line = 0; line < 16; ++line) {
    bool seen = false;
    for (std::size_t i = 0; i < kRowCount; ++i) {
      if ((kRows[i].match >> 12) != line || kRows[i].models.bits == 0) continue;
      if (!seen) t[line].begin = static_cast<std::uint16_t>(i);
      seen = true;
      // Moved forward at each matching row, so it ends up one past the last of them.
      t[line].end = static_cast<std::uint16_t>(i + 1);
    }
  }
  return t;
}();

// Every row that a model reads lies inside its line's range: the rows of one
// line are written together.
constexpr bool lines_are_contiguous() {
  // Walks the full range of each readable row's line. The work is quadratic within a line, but it
  // is done by the compiler and costs nothing at run time.
  for (std::size_t i = 0; i < kRowCount; ++i) {
    // The module-call rows are out of place on purpose, so they are not held to the order.
    if (kRows[i].models.bits == 0) continue;
    const LineRange& r = kLineRows[kRows[i].match >> 12];
    for (std::size_t j = r.begin; j < r.end; ++j) {
      if (kRows[j].models.bits != 0 && (kRows[j].match >> 12) != (kRows[i].match >> 12)) return false;
    }
  }
  return true;
}
// first_row would still give right answers with a misplaced row, because the masks fix the line,
// but it would walk through rows of other lines. This keeps the ranges tight.
static_assert(lines_are_contiguous());

// The rows of one class within one line, [begin, end): a look-up by class
// reads only the stretch of its line where the class has rows, the rows of
// other classes between them skipped as before.
inline constexpr auto kLineClassRows = [] {
  // One range for each pair of line and class; most pairs have no rows and keep the empty range.
  std::array<std::array<LineRange, kMnemonicClassCount>, 16> t{};
  for (std::size_t i = 0; i < kRowCount; ++i) {
    if (kRows[i].models.bits == 0) continue;
    // The class serves as an index, so its value must lie below kMnemonicClassCount. As this runs
    // in a constant expression, an index out of bounds is a compile error and not a stray write.
    LineRange& r = t[kRows[i].match >> 12][static_cast<std::size_t>(kRows[i].cls)];
    // Here end can tell whether the range is untouched: a recorded end is at least 1, even for row
    // 0, so 0 means that no row has been seen.
    if (r.end == 0) r.begin = static_cast<std::uint16_t>(i);
    r.end = static_cast<std::uint16_t>(i + 1);
  }
  return t;
}();

}  // namespace rows

// The first row of the word's line that fits on the model, by the first word
// alone; the row count when none does.
constexpr std::size_t first_row(std::uint16_t word, CpuModel model) {
  // A 16-bit word shifted right by 12 is at most 15, so the index needs no check.
  const rows::LineRange& r = rows::kLineRows[word >> 12];
  // Goes upwards because table order is precedence; searching in another order, or from the end,
  // would turn EXT into MOVEM and ILLEGAL into TAS.
  for (std::size_t i = r.begin; i < r.end; ++i) {
    const InstructionForm& f = rows::kRows[i];
    // Rows that differ only in their extension word are not told apart here. On the 68020, 0x4C00
    // gives the MULU.L row even if the next word says MULS.L, so a caller that needs the exact row
    // has to go on with ext_fits.
    if (f.models.has(model) && f.word_fits(word)) return i;
  }
  // Not a valid index: callers must compare with the row count before they use the result on
  // kRows.
  return rows::kRowCount;
}

// The processors of each class: every processor one of its rows names.
inline constexpr std::array<std::uint16_t, kMnemonicClassCount> kFormClassCpuSets = [] {
  // Starts at zero, as the loop below only adds bits. A class without rows therefore has no
  // processors.
  std::array<std::uint16_t, kMnemonicClassCount> t{};
  // Joins the sets of all rows, whatever model reads them. Example: PtestPflush has 68030 rows
  // with 0x008 and later ones with 0x030, which makes 0x038. The result is true of the class, but
  // a single form of it may exist on fewer processors.
  for (const InstructionForm& r : rows::kRows) t[static_cast<std::size_t>(r.cls)] |= r.cpus.bits;
  return t;
}();

// The mnemonic of a class whose rows spell it one way: the first fixed text
// of its rows; "dc.w" for the others.
inline constexpr std::array<std::string_view, kMnemonicClassCount> kFormClassMnemonics = [] {
  std::array<std::string_view, kMnemonicClassCount> t{};
  // Filled beforehand, so classes for which no row supplies a text still give something printable
  // and never an empty view.
  for (auto& v : t) v = "dc.w";
  // Remembers which classes have their text, so that the first row wins and later rows of the
  // class cannot replace it.
  std::array<bool, kMnemonicClassCount> done{};
  for (const InstructionForm& r : rows::kRows) {
    const auto i = static_cast<std::size_t>(r.cls);
    if (done[i] || r.spelling != Spelling::Fixed || r.mnemonic.empty()) continue;
    t[i] = r.mnemonic;
    done[i] = true;
  }
  return t;
}();

constexpr std::string_view class_mnemonic(MnemonicClass cls) {
  // The enumerator is turned into an index without a check, so the test comes on the next line,
  // before it is used.
  const auto i = static_cast<std::size_t>(cls);
  // A value outside the enumeration, for instance one cast from a stored number, gives the same
  // text as a class without a fixed mnemonic.
  return i < kFormClassMnemonics.size() ? kFormClassMnemonics[i] : "dc.w";
}

// The fixed text of the first row of `cls` that the words fit: the decoder
// names a form by its bits, and the text comes from the row.
constexpr std::string_view row_text(MnemonicClass cls, std::uint16_t word, std::uint16_t ext = 0,
                                    bool alternative = false) {
  // Searches the whole table and not just the word's line, and does not test the models. The class
  // given by the caller takes over that part, so rows that no model reads can be found as well.
  for (const InstructionForm& r : rows::kRows) {
    // Without an extension word the caller's 0 is tested, and the row whose selector accepts 0 is
    // chosen: class Chk2Cmp2 with word 0x00D0 gives CMP2, never CHK2. Where the selector matters,
    // the real word must be passed.
    if (r.cls == cls && r.word_fits(word) && r.ext_fits(ext)) {
      // Example: class MulDivL with word 0x4C40 and extension 0x0800 passes the MULU.L, MULS.L and
      // DIVU.L rows and stops at DIVS.L, or DIVSL.L when the alternative is asked for. On a row
      // that has no alternative, asking for it returns an empty text and not the ordinary one.
      return alternative ? r.alternative : r.mnemonic;
    }
  }
  // Reached when class and bits do not belong together; the caller gets a text that is safe to
  // print but no sign of the mismatch.
  return "dc.w";
}

// The family facts of each class; every row of a class names the same ones.
inline constexpr std::array<ClassFacts, kMnemonicClassCount> kFormClassFacts = [] {
  std::array<ClassFacts, kMnemonicClassCount> t{};
  // Each row overwrites what the one before it stored, so the last row of a class stays. That is
  // sound only because all rows of a class agree, which is asserted below. A class without rows
  // keeps the defaults of ClassFacts.
  for (const InstructionForm& r : rows::kRows) t[static_cast<std::size_t>(r.cls)] = r.family;
  return t;
}();

constexpr bool facts_agree_within_classes() {
  // Comparing each row with the one stored entry of its class is enough: if all are equal to it,
  // they are equal to each other.
  for (const InstructionForm& r : rows::kRows) {
    // The comparison takes in all of ClassFacts, the timing cost among them. A new row with the
    // right effect but another Cost than its siblings fails here, and so does one that forgets
    // test().
    if (!(kFormClassFacts[static_cast<std::size_t>(r.cls)] == r.family)) return false;
  }
  return true;
}
// Makes a look-up by class as good as one by row for these facts. A form that needs different ones
// must get a class of its own.
static_assert(facts_agree_within_classes());

}  // namespace vq::m68k::detail
