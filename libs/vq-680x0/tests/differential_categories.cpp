#include <algorithm>
// The known disagreements between the decoder and GNU objdump. Each is one
// rule of the decoder's design (or one documented habit of objdump), written
// as a predicate over the case; a difference that none of them explains is a
// fault.
#include <initializer_list>
#include <string_view>

#include "differential_harness.hpp"

namespace vq::m68k::testing::diff {
namespace {

using C = MnemonicClass;

bool is_68000_or_68010(const Case& c) {
  return c.target.model == CpuModel::M68000 || c.target.model == CpuModel::M68010;
}

bool has_indexed(const DecodedInstruction& r) {
  for (const auto& op : r.operands)
    if (op.is<AddrIdx>() || op.is<PcIdx>()) return true;
  return false;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// objdump's operand text without index scales (":2", ":4", ":8").
std::string without_scales(std::string text) {
  for (std::string_view s : {":2", ":4", ":8"}) {
    for (auto at = text.find(s); at != std::string::npos; at = text.find(s)) text.erase(at, 2);
  }
  return text;
}

// The general floating-point operation word: register-to-register or
// memory-to-register with an operation code of 40 or more (the single- and
// double-rounding forms only the 68040 and 68060 units have).
bool is_rounding_fpu_op(std::uint16_t opcode, std::uint16_t ext) {
  if ((opcode & 0xFE00u) != 0xF200u || (opcode & 0x01C0u) != 0) return false;
  const unsigned kind = ext >> 13;
  return (kind == 0 || kind == 2) && (ext & 0x0040u) != 0;
}

// `text` with every `from` replaced by `to`, built by appending (GCC 12
// takes an in-place std::string::replace here for an overlapping copy).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
    out.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  return out.append(text);
}

// The decoder decodes the word; objdump refuses it.
bool decoded_but_refused(const Case& c) { return c.ours_valid && !c.theirs_valid; }

// The effective-address field of the first word.
unsigned ea_mode(const Case& c) { return (c.word(0) >> 3) & 7u; }
unsigned ea_reg(const Case& c) { return c.word(0) & 7u; }
bool ea_is_pc_or_immediate(const Case& c) { return ea_mode(c) == 7 && ea_reg(c) >= 2 && ea_reg(c) <= 4; }
bool ea_is_immediate(const Case& c) { return ea_mode(c) == 7 && ea_reg(c) == 4; }

bool is_class(const DecodedInstruction& r, std::initializer_list<MnemonicClass> classes) {
  for (const MnemonicClass k : classes)
    if (r.mnemonic_class == k) return true;
  return false;
}

bool is_bit_field(const DecodedInstruction& r) {
  return is_class(r, {C::Bfextu, C::Bfexts, C::Bfchg, C::Bfclr, C::Bfins, C::Bfset, C::Bftst, C::Bfffo});
}

bool is_byte_or_word(const DecodedInstruction& r) {
  return r.size.kind == SizeKind::Integer &&
         (r.size.code == InstructionSize::kByte || r.size.code == InstructionSize::kWord);
}

// A shift or rotate of a memory word: size bits 11, bit 11 clear.
bool is_memory_shift(const Case& c) { return (c.word(0) & 0xF8C0u) == 0xE0C0u; }

// The class writes the operand its effective-address field names.
bool writes_its_ea(const Case& c) {
  const DecodedInstruction& r = c.ours;
  if (is_class(r, {C::Add, C::Sub, C::And, C::Or})) return (c.word(0) & 0x0100u) != 0;
  if (r.mnemonic_class == C::Movem) return (c.word(0) & 0x0400u) == 0;  // registers to memory
  if (is_fline(r) && r.mnemonic == "FSAVE") return true;
  return is_memory_shift(c) ||
         is_class(r, {C::Addq, C::Subq, C::Addi, C::Subi, C::Andi, C::Ori, C::Eori, C::Eor, C::Clr, C::Neg,
                      C::Negx, C::Not, C::Nbcd, C::Scc, C::Tas, C::Bchg, C::Bclr, C::Bset, C::Bfchg, C::Bfclr,
                      C::Bfset, C::Bfins, C::Moves, C::Cas, C::MoveSrFrom, C::MoveCcrFrom});
}

// The bits of the first extension word that the class keeps no field in.
std::uint16_t spare_extension_bits(const Case& c) {
  const DecodedInstruction& r = c.ours;
  if (r.mnemonic_class == C::Cas) return 0xFE38u;
  if (r.mnemonic_class == C::MulDivL) return 0x83F8u;
  if (r.mnemonic_class == C::Moves || r.mnemonic_class == C::Chk2Cmp2) return 0x07FFu;
  if (r.mnemonic_class == C::Move16 && (c.word(0) & 0xFFF8u) == 0xF620u) return 0x0FFFu;
  if (is_bit_field(r)) return 0x8000u;
  if (is_fline(r) && r.mnemonic == "FMOVEM") {
    const std::uint16_t ext = c.word(1);
    if ((ext & 0xC000u) == 0x8000u) return 0x03FFu;  // control registers
    return (ext & 0x0800u) != 0 ? 0x078Fu : 0x0700u;  // dynamic list in Dn, or a static list
  }
  return 0;
}

}  // namespace

const std::vector<Category>& categories() {
  static const std::vector<Category> kCategories = {
      // The 68000 and 68010 ignore the scale bits of a brief extension word
      // (scale 1); objdump prints the scale the bits name.
      {"brief-scale-ignored-on-68000/010",
       [](const Case& c) {
         return is_68000_or_68010(c) && c.ours_valid && c.theirs_valid && has_indexed(c.ours) && c.same_length &&
                c.same_name && operands_match(c.ours, without_scales(c.theirs_operands));
       }},
      // The 68000 and 68010 ignore bit 8 of the extension word and read every
      // one as brief format; objdump reads a full-format word there.
      {"full-format-read-as-brief-on-68000/010",
       [](const Case& c) {
         return is_68000_or_68010(c) && c.ours_valid && has_indexed(c.ours) &&
                (!c.theirs_valid || c.theirs_operands.find("@(") != std::string::npos);
       }},
      // FMOVEM of control registers from an immediate reads one long per
      // selected register; objdump reads a single long.
      {"fmovem-control-immediate-one-long-per-register",
       [](const Case& c) {
         return c.ours_valid && c.theirs_valid && is_fline(c.ours) && c.ours.operands[0].is<Immediate>() &&
                (c.ours.mnemonic == "FMOVEM" || c.ours.mnemonic == "FMOVE") && c.ours.length > c.theirs.length;
       }},
      // MOVE16 (Ax)+,(Ay)+ does not test bit 15 of its extension word; objdump
      // requires it set.
      {"move16-postincrement-extension-bit15-clear",
       [](const Case& c) {
         return c.ours_valid && !c.theirs_valid && c.ours.mnemonic_class == C::Move16 &&
                (c.word(0) & 0xFFF8u) == 0xF620u && (c.word(1) & 0x8000u) == 0;
       }},
      // MOVEP is not part of the 68060; objdump decodes it there.
      {"movep-absent-on-68060",
       [](const Case& c) {
         return c.target.model == CpuModel::M68060 && !c.ours_valid && c.theirs_valid &&
                starts_with(c.theirs.mnemonic, "movep");
       }},
      // ColdFire's only extension-word form is the brief one with a long
      // index; any other (a word index, a full-format word) becomes a data
      // operand. objdump's isa-c accepts word indexes and full format.
      {"coldfire-extension-word-not-brief-long-is-data",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && !c.ours_valid && c.ours.status == kStatusComplete &&
                c.theirs_valid && (c.ours.operands[0].is<RawWord>() || c.ours.operands[1].is<RawWord>());
       }},
      // The ColdFire floating-point unit lacks FINT/FINTRZ, the byte and word
      // formats and FSAVE-style state frames; the decoder refuses them with
      // status 2, objdump's cfv4e decodes them.
      {"coldfire-fpu-refuses-what-the-unit-lacks",
       [](const Case& c) {
         return c.target.fpu == FpuKind::ColdFire && c.ours.status == kStatusFpuUnsupported && c.theirs_valid;
       }},
      // $F428-$F42F on ColdFire is INTOUCH; objdump's isa-c reads CPUSHL.
      {"coldfire-intouch-vs-cpushl",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && c.ours.mnemonic_class == C::Intouch &&
                starts_with(c.theirs.mnemonic, "cpush");
       }},
      // The register-to-register floating-point form requires its
      // effective-address field to be zero; objdump ignores the field.
      {"fpu-register-form-requires-zero-ea-field",
       [](const Case& c) {
         return !c.ours_valid && c.theirs_valid && c.target.fpu != FpuKind::None &&
                (c.word(0) & 0xF1C0u) == 0xF000u && (c.word(0) & 0x0E00u) == 0x0200u && (c.word(0) & 0x3Fu) != 0 &&
                (c.word(1) >> 13) == 0;
       }},
      // A data register holds 32 bits: the double, extended and packed
      // formats cannot come from one, and the decoder refuses the source.
      // objdump reads the register as if it could.
      {"fpu-wide-format-from-data-register",
       [](const Case& c) {
         const unsigned format = (c.word(1) >> 10) & 7u;
         return !c.ours_valid && c.theirs_valid && c.target.fpu != FpuKind::None &&
                (c.word(0) & 0xFFF8u) == 0xF200u && (c.word(1) >> 13) == 2 &&
                (format == 2 || format == 3 || format == 5);
       }},
      // The units accept several codes for one operation (FSQRT $04/$05,
      // FSUB $28-$2F, FCMP $38/$39/$3C/$3D, ...); objdump knows the first
      // code of each alone.
      {"fpu-operation-code-aliases",
       [](const Case& c) {
         static constexpr std::uint8_t kAliases[] = {0x05, 0x07, 0x0B, 0x13, 0x17, 0x1B, 0x29, 0x2A, 0x2B, 0x2C,
                                                     0x2D, 0x2E, 0x2F, 0x39, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
         const unsigned op_class = c.word(1) >> 13;
         const auto code = static_cast<std::uint8_t>(c.word(1) & 0x7Fu);
         return c.ours_valid && !c.theirs_valid && is_fline(c.ours) && (c.word(0) & 0xFFC0u) == 0xF200u &&
                (op_class == 0 || op_class == 2) && std::ranges::find(kAliases, code) != std::end(kAliases);
       }},
      // FTRAPcc.W/.L count their operand word or long in the length; objdump
      // prints the operand but steps over the condition word only.
      {"objdump-ftrapcc-length-omits-operand",
       [](const Case& c) {
         return c.ours_valid && c.theirs_valid && is_fline(c.ours) && starts_with(c.ours.mnemonic, "FTRAP") &&
                c.same_name && c.ours.length > c.theirs.length;
       }},
      // CAS2's packed register words keep only the register fields; the other
      // bits of the two extension words are not tested. objdump refuses
      // extension words with those bits set.
      {"cas2-extension-other-bits-not-tested",
       [](const Case& c) { return c.ours.mnemonic_class == C::Cas2 && c.ours_valid && !c.theirs_valid; }},
      // A PC-relative full-format operand keeps the target and the index
      // only: a base-suppress bit and the outer displacement are read past.
      // objdump prints them (%zpc, @(od)).
      {"pc-full-format-keeps-target-and-index",
       [](const Case& c) {
         bool pc_idx = false;
         for (const auto& op : c.ours.operands) pc_idx = pc_idx || op.is<PcIdx>();
         return pc_idx && c.ours_valid && c.theirs_valid && c.same_length && c.same_name &&
                (c.theirs_operands.find("%zpc") != std::string::npos ||
                 c.theirs_operands.find(")@(") != std::string::npos);
       }},
      // With no floating-point unit every F-line word is a data word; objdump's
      // 680x0 machines decode the coprocessor words (68881, 68851) anyway.
      {"fline-is-data-without-fpu",
       [](const Case& c) {
         return c.target.fpu == FpuKind::None && !c.ours_valid && (c.word(0) & 0xF000u) == 0xF000u && c.theirs_valid;
       }},
      // The 68030's PMMU opcodes ($F000-$F03F) are F-line words on the 68040
      // and 68060, decoded by the floating-point decoder; objdump still reads
      // PTEST/PMOVE/PFLUSH/PLOAD there.
      {"68030-pmmu-words-are-fline-on-68040/060",
       [](const Case& c) {
         return (c.target.model == CpuModel::M68040 || c.target.model == CpuModel::M68060) &&
                (c.word(0) & 0xFFC0u) == 0xF000u && c.theirs_valid && starts_with(c.theirs.mnemonic, "p") &&
                !c.ours_valid;
       }},
      // The F-line decoder knows the floating-point coprocessor and the
      // 68030's built-in MMU words; objdump also decodes the separate 68851
      // PMMU's coprocessor set (PBcc, PDBcc, PScc, PTRAPcc, PSAVE, PRESTORE,
      // PVALID, PFLUSHR...).
      {"68851-pmmu-coprocessor-not-decoded",
       [](const Case& c) {
         return !c.ours_valid && (c.word(0) & 0xFE00u) == 0xF000u && c.theirs_valid &&
                starts_with(c.theirs.mnemonic, "p");
       }},
      // Every non-ColdFire unit decodes the full floating-point set alike, the
      // 68040 single/double-rounding operations included; objdump refuses them
      // on 68020/68030 machines.
      {"rounding-fpu-ops-decoded-on-68881/68882",
       [](const Case& c) {
         return (c.target.fpu == FpuKind::M68881 || c.target.fpu == FpuKind::M68882) && c.ours_valid &&
                !c.theirs_valid && is_rounding_fpu_op(c.word(0), c.word(1));
       }},
      // The classifier is lenient by design: it reads the fields a word has
      // and leaves the judgement of odd combinations to the later stages that
      // weigh code against data. The next rules are the forms of that
      // leniency.
      //
      // An extension word's register fields are kept and its other bits not
      // tested (CAS, MULx.L/DIVx.L, bit fields, MOVES, CHK2/CMP2, FMOVEM,
      // MOVE16 (Ax)+,(Ay)+); objdump refuses words with those bits set.
      {"extension-word-spare-bits-not-tested",
       [](const Case& c) { return decoded_but_refused(c) && (c.word(1) & spare_extension_bits(c)) != 0; }},
      // Before the 68020 (and on ColdFire) bit 11 of a memory shift word is
      // not tested: the word is the shift or rotate its bits 10-9 name,
      // whatever the field holds. objdump refuses the bit-field space there.
      {"memory-shift-bit-11-not-tested-before-68020",
       [](const Case& c) {
         return decoded_but_refused(c) && (c.word(0) & 0xF8C0u) == 0xE8C0u &&
                is_class(c.ours, {C::Asl, C::Asr, C::Lsl, C::Lsr, C::Roxl, C::Roxr, C::Rol, C::Ror});
       }},
      // The 68010 reads a MOVES word with size field 3 (the 68020's CAS.L)
      // as MOVES without a size.
      {"moves-size-field-3-on-68010",
       [](const Case& c) {
         return c.target.model == CpuModel::M68010 && decoded_but_refused(c) && c.ours.mnemonic_class == C::Moves &&
                ((c.word(0) >> 6) & 3u) == 3;
       }},
      // On ColdFire the classes are the 680x0's: the byte and word sizes of
      // operations that ColdFire has only for longs are decoded too.
      {"coldfire-byte-and-word-sizes-of-long-only-operations",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && decoded_but_refused(c) && is_byte_or_word(c.ours) &&
                is_class(c.ours, {C::Add, C::Adda, C::Addi, C::Addq, C::Addx, C::Sub, C::Suba, C::Subi, C::Subq,
                                  C::Subx, C::And, C::Andi, C::Or, C::Ori, C::Eor, C::Eori, C::Not, C::Neg, C::Negx,
                                  C::Lsl, C::Lsr, C::Asl, C::Asr, C::Cmpa, C::Movem});
       }},
      // ... and the 680x0 forms and modes that ColdFire restricts: MOVE from
      // SR or CCR to memory, MULx.L/DIVx.L with an indexed, absolute, PC or
      // immediate operand, MOVEC from a control register, WDDATA from PC or
      // an immediate, MOVEM other than (An) and (d16,An), a static bit number
      // with an indexed, absolute or PC operand, MOVE pairs whose two
      // operands both need extension words.
      {"coldfire-680x0-modes-of-restricted-forms",
       [](const Case& c) {
         if (c.target.model != CpuModel::ColdFire || !decoded_but_refused(c)) return false;
         if (is_class(c.ours, {C::MoveSrFrom, C::MoveCcrFrom})) return ea_mode(c) != 0;
         if (c.ours.mnemonic_class == C::MulDivL) return ea_mode(c) >= 6;
         if (c.ours.mnemonic_class == C::Movec) return c.word(0) == 0x4E7Au;
         if (c.ours.mnemonic_class == C::Wddata) return ea_is_pc_or_immediate(c);
         if (c.ours.mnemonic_class == C::Movem) return ea_mode(c) != 2 && ea_mode(c) != 5;
         if (is_class(c.ours, {C::Btst, C::Bchg, C::Bclr, C::Bset}) && (c.word(0) & 0x0100u) == 0) {
           return ea_mode(c) >= 6;  // a static bit number: (d8,An,Xi), absolute and PC modes
         }
         if (c.ours.mnemonic_class == C::Move) {
           const unsigned dest_mode = (c.word(0) >> 6) & 7u;
           return ea_mode(c) >= 5 && dest_mode >= 5;
         }
         return false;
       }},
      // The ColdFire model has the ISA_C additions (BITREV, BYTEREV, FF1);
      // objdump's cfv4e machine is ISA_B and refuses them.
      {"coldfire-isa-c-instructions-on-cfv4e",
       [](const Case& c) {
         return c.target.fpu == FpuKind::ColdFire && decoded_but_refused(c) &&
                is_class(c.ours, {C::Bitrev, C::Byterev, C::Ff1});
       }},
      // An address register is an operand of word and long arithmetic only
      // (ADD, SUB, CMP, MOVE, ADDQ, SUBQ, their A forms, and TST from the
      // 68020); the register field of every other class, and of byte sizes,
      // is read as An all the same.
      {"address-register-outside-word-and-long-arithmetic",
       [](const Case& c) {
         if (!decoded_but_refused(c) || ea_mode(c) != 1 || is_memory_shift(c)) return false;
         const bool arithmetic = is_class(c.ours, {C::Add, C::Adda, C::Sub, C::Suba, C::Cmp, C::Cmpa, C::Move,
                                                   C::Movea, C::Addq, C::Subq, C::Tst});
         return !arithmetic || (c.ours.size.kind == SizeKind::Integer && c.ours.size.code == InstructionSize::kByte);
       }},
      // LEA, PEA, JMP, JSR, MOVEM, the bit fields, FSAVE and FRESTORE take
      // control modes (MOVEM also -(An) or (An)+ by its direction, a bit field
      // also Dn, FSAVE -(An), FRESTORE (An)+); the classifier decodes every
      // mode of their field.
      {"control-class-with-register-increment-or-immediate-mode",
       [](const Case& c) {
         if (!decoded_but_refused(c)) return false;
         const unsigned mode = ea_mode(c);
         const bool non_control = mode == 0 || mode == 1 || mode == 3 || mode == 4 || ea_is_immediate(c);
         if (is_class(c.ours, {C::Lea, C::Pea, C::Jmp, C::Jsr})) return non_control;
         if (c.ours.mnemonic_class == C::Movem) {
           const bool to_memory = (c.word(0) & 0x0400u) == 0;
           return non_control && !(to_memory ? mode == 4 : mode == 3);
         }
         if (is_bit_field(c.ours)) return non_control && mode != 0;
         if (is_fline(c.ours) && c.ours.mnemonic == "FSAVE") return non_control && mode != 4;
         if (is_fline(c.ours) && c.ours.mnemonic == "FRESTORE") return non_control && mode != 3;
         return false;
       }},
      // The forms that write memory (the Dn,<ea> forms of ADD, SUB, AND and
      // OR, the memory shifts, MOVES, CAS, ColdFire's WDDATA) take a memory
      // operand; a register in their field is read as that register.
      {"memory-form-with-register-ea",
       [](const Case& c) {
         if (!decoded_but_refused(c) || ea_mode(c) > 1) return false;
         if (is_memory_shift(c) || is_class(c.ours, {C::Moves, C::Cas, C::Wddata})) return true;
         return is_class(c.ours, {C::Add, C::Sub, C::And, C::Or}) && (c.word(0) & 0x0100u) != 0;
       }},
      // A PC-relative or immediate operand cannot be written, and TST, CMPI
      // and CHK2/CMP2 read one only from the 68020; the classifier reads the
      // field as such an operand wherever it stands.
      {"pc-relative-or-immediate-destination",
       [](const Case& c) {
         if (!decoded_but_refused(c) || !ea_is_pc_or_immediate(c)) return false;
         return writes_its_ea(c) ||
                (is_68000_or_68010(c) && is_class(c.ours, {C::Tst, C::Cmpi, C::Chk2Cmp2}));
       }},
      // FBF with displacement 0 is objdump's "fnop".
      {"fbf-zero-is-fnop",
       [](const Case& c) { return c.ours_valid && c.ours.mnemonic == "FBF" && c.theirs.mnemonic == "fnop"; }},
      // The classifier has no CHK.L (only CHK.W in that column of line 4).
      {"chk-long-not-classified",
       [](const Case& c) { return !c.ours_valid && starts_with(c.theirs.mnemonic, "chkl"); }},
      // CALLM and RTM always give the data-word record.
      {"callm-rtm-are-data",
       [](const Case& c) {
         return !c.ours_valid && (starts_with(c.theirs.mnemonic, "callm") || starts_with(c.theirs.mnemonic, "rtm"));
       }},
      // HALT and PULSE belong to ColdFire; objdump also decodes them on 680x0.
      {"halt-pulse-coldfire-only",
       [](const Case& c) {
         return c.target.model != CpuModel::ColdFire && (c.theirs.mnemonic == "halt" || c.theirs.mnemonic == "pulse");
       }},
      // objdump's "swbeg" is an assembler switch-table marker, not an
      // instruction; the decoder reads the word by its class.
      {"objdump-swbeg-pseudo-op", [](const Case& c) { return starts_with(c.theirs.mnemonic, "swbeg"); }},
      // objdump's isa-c tables match the register-only ColdFire forms (NEG,
      // NEGX, NOT, ADDI, SUBI, CMPI, Scc, MOVE to CCR...) without looking at
      // the mode bits, and print a data register for any mode ("sgt %d0" for
      // $5ED0). The decoder reads the effective address the word names.
      {"objdump-coldfire-register-only-forms-ignore-mode",
       [](const Case& c) {
         const unsigned mode = (c.word(0) >> 3) & 7u;
         return c.target.model == CpuModel::ColdFire && c.theirs_valid && mode >= 1 &&
                c.theirs_operands.find('@') == std::string::npos &&
                c.theirs_operands.find(fmt::format("%d{}", c.word(0) & 7u)) != std::string::npos &&
                (!c.ours_valid || c.same_name);
       }},
      // The moves between MAC registers and general registers take a data
      // register only (the classifier's masks leave bits 5-3 zero); objdump
      // also accepts an address register.
      {"mac-register-moves-take-data-registers-only",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && !c.ours_valid && (c.word(0) & 0xF000u) == 0xA000u &&
                (c.word(0) & 0x0038u) != 0 && c.theirs_valid &&
                (c.theirs.mnemonic == "movel" || c.theirs.mnemonic == "movclrl");
       }},
      // MAC/MSAC refuse extension words with the reserved scale code (bits
      // 10-9 = 10), bit 5 set, long operands with bits 7-6 set, stray bits in
      // the register form, or a load mode outside 2-5; objdump decodes them.
      {"mac-extension-reserved-fields-refused",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && !c.ours_valid && (c.word(0) & 0xF000u) == 0xA000u &&
                c.theirs_valid && (starts_with(c.theirs.mnemonic, "mac") || starts_with(c.theirs.mnemonic, "msac"));
       }},
      // The long multiply/divide word is read alike on every model: with a
      // remainder register other than the quotient it is DIVUL.L/DIVSL.L.
      // ColdFire's manuals call that encoding REMU.L/REMS.L.
      {"coldfire-rem-named-divl",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && c.ours.mnemonic_class == C::MulDivL && c.same_length &&
                (c.theirs.mnemonic == "remul" || c.theirs.mnemonic == "remsl");
       }},
      // On ColdFire line 15 holds only INTOUCH, WDEBUG and WDDATA besides the
      // floating-point unit; objdump's cfv4e also decodes CPUSHL and the
      // coprocessor interface words (cp0ld, cp1st, cp0bcbusy...).
      {"coldfire-line15-only-fpu-intouch-wdebug-wddata",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && !c.ours_valid && (c.word(0) & 0xF000u) == 0xF000u &&
                c.theirs_valid && (starts_with(c.theirs.mnemonic, "cpush") || starts_with(c.theirs.mnemonic, "cp0") ||
                                   starts_with(c.theirs.mnemonic, "cp1"));
       }},
      // A byte MOVE to an address register does not exist (MOVEA has no byte
      // size); objdump's ColdFire tables print "moveb ...,%aN".
      {"objdump-move-byte-to-address-register",
       [](const Case& c) {
         const auto ops = split_operands(c.theirs_operands);
         return !c.ours_valid && c.theirs.mnemonic == "moveb" && !ops.empty() && ops.back().size() == 3 &&
                starts_with(ops.back(), "%a");
       }},
      // A full-format operand is memory-indirect only when an outer
      // displacement was read; with a null outer displacement the record is
      // the plain indexed form. objdump prints the indirection "@(0)".
      {"full-format-null-outer-displacement-not-indirect",
       [](const Case& c) {
         if (!c.ours_valid || !c.theirs_valid || !c.same_length || !c.same_name) return false;
         const std::string text = replace_all(replace_all(c.theirs_operands, ")@(0,", ","), ")@(0)", ")");
         return text != c.theirs_operands && operands_match(c.ours, text);
       }},
      // The floating-point record keeps the destination register field of
      // every general operation, FTST's included; objdump writes FTST with
      // its source only.
      {"ftst-keeps-destination-field",
       [](const Case& c) {
         return c.ours_valid && c.theirs_valid && c.ours.mnemonic == "FTST" && c.same_length && c.same_name &&
                c.ours.operands[1].is<FpReg>();
       }},
      // Register-to-register floating-point operations have extended size on
      // every unit; objdump's cfv4e writes the ColdFire unit's double ("fmoved").
      {"fpu-register-form-is-extended-on-coldfire",
       [](const Case& c) {
         return c.target.fpu == FpuKind::ColdFire && c.ours_valid && c.theirs_valid && is_fline(c.ours) &&
                c.ours.size == InstructionSize::floating(InstructionSize::kExtended) && c.same_name &&
                !c.same_size && c.theirs.mnemonic.back() == 'd';
       }},
      // LPSTOP ($F800 $01C0) is not among the line-15 classes of the 68060;
      // the word goes to the floating-point decoder, which refuses it.
      {"lpstop-not-decoded",
       [](const Case& c) { return !c.ours_valid && c.theirs.mnemonic == "lpstop"; }},
      // A branch whose low byte is $FF reads a 32-bit displacement on ColdFire
      // as on the 68020; objdump's isa-c reads the 8-bit displacement -1.
      {"coldfire-branch-ff-reads-long",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && c.ours_valid && c.theirs_valid &&
                (c.word(0) & 0xF0FFu) == 0x60FFu && c.ours.length == 6 && c.theirs.length == 2;
       }},
      // Line 10 on ColdFire classifies MOVE to/from MACSR, MASK and the
      // accumulators, not MOVE MACSR,CCR ($A9C0); objdump decodes it.
      {"mac-move-macsr-to-ccr-not-classified",
       [](const Case& c) {
         return c.target.model == CpuModel::ColdFire && !c.ours_valid && c.word(0) == 0xA9C0u && c.theirs_valid;
       }},
  };
  return kCategories;
}

}  // namespace vq::m68k::testing::diff
