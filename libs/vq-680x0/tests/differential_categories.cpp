// The known disagreements between the decoder and GNU objdump. Each is one
// rule of the decoder's design (or one documented habit of objdump), written
// as a predicate over the case; a difference that none of them explains is a
// fault.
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

bool has_ea_operand(const DecodedInstruction& r) {
  for (const auto& op : r.operands) {
    if (op.is<DataReg>() || op.is<AddrReg>() || op.is<AddrInd>() || op.is<AddrPostInc>() || op.is<AddrPreDec>() ||
        op.is<AddrDisp>() || op.is<AddrIdx>() || op.is<AbsShort>() || op.is<AbsLong>() || op.is<PcDisp>() ||
        op.is<PcIdx>() || op.is<Immediate>())
      return true;
  }
  return false;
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
      // The classifier does not test effective-address legality for many
      // classes (CLR/NEG/NOT/NBCD with An, LEA/PEA/JMP/JSR with any mode,
      // Scc with PC or #, MOVEM with any mode, MOVE.B from An, MOVES with a
      // register...), nor the spare bits of several extension words (CAS,
      // FMOVEM, full-format reserved codes). The decoder decodes what objdump
      // refuses; later stages judge such code.
      {"ea-not-checked-decoder-decodes-objdump-refuses",
       [](const Case& c) { return c.ours_valid && !c.theirs_valid && has_ea_operand(c.ours); }},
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
         std::string text = c.theirs_operands;
         for (auto at = text.find(")@(0,"); at != std::string::npos; at = text.find(")@(0,")) text.replace(at, 5, ",");
         for (auto at = text.find(")@(0)"); at != std::string::npos; at = text.find(")@(0)")) text.replace(at, 5, ")");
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
