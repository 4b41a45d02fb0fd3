// The form table against the decoder: over every first word on every model,
// the row that reads the word gives the class, the processors, the mnemonic,
// the size and the length that the decoder gives.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "vq/m68k/cpu.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/m68k/forms.hpp"

namespace {

using namespace vq::m68k;
using C = MnemonicClass;
using M = CpuModel;

constexpr M kAllModels[] = {M::M68000, M::M68010, M::M68020, M::M68030,
                            M::M68040, M::M68060, M::ColdFire};

std::string where(std::uint16_t word, M model, std::uint16_t ext = 0) {
  char text[64];
  std::snprintf(text, sizeof text, "word %04X ext %04X on model %d", word, ext, static_cast<int>(model));
  return text;
}

std::size_t row_index(const InstructionForm* f) {
  return static_cast<std::size_t>(f - instruction_forms().data());
}

// The classification of every first word on every model, folded into one
// number: the classes the integer rules of the classifier gave before the
// rows replaced them. A row that changes the reading of any word changes it.
TEST(FormTable, ClassificationIsTheOneTheRulesGave) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (M model : kAllModels) {
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
      h ^= static_cast<std::uint8_t>(classify_opcode(static_cast<std::uint16_t>(w), model));
      h *= 0x100000001B3u;
    }
  }
  EXPECT_EQ(h, 0x961E21E5C8909AC6u);
}

// The processors of every class, as the union of its rows' processors.
TEST(FormTable, ClassProcessors) {
  struct Group {
    std::string_view set;
    std::vector<C> classes;
  };
  const Group groups[] = {
      {"CpuSet{68000|68010|68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}",
       {C::Move, C::Movea, C::Moveq, C::Movem, C::Lea, C::Pea, C::Swap, C::Ext, C::Link, C::Unlk,
        C::MoveUsp, C::Add, C::Adda, C::Addi, C::Addq, C::Addx, C::Sub, C::Suba, C::Subi, C::Subq,
        C::Subx, C::And, C::Andi, C::Or, C::Ori, C::Eor, C::Eori, C::Not, C::Neg, C::Negx, C::Clr,
        C::Mulu, C::Muls, C::Divu, C::Divs, C::Cmp, C::Cmpa, C::Cmpi, C::Tst, C::Lsl, C::Lsr, C::Asl,
        C::Asr, C::Btst, C::Bset, C::Bclr, C::Bchg, C::Bra, C::Bsr, C::Bcc, C::Scc, C::Jmp, C::Jsr,
        C::Rts, C::Rte, C::Trap, C::Nop, C::Stop, C::Illegal, C::MoveSrFrom, C::MoveCcr, C::MoveSr,
        C::ALine, C::FLine}},
      {"CpuSet{68000|68010|68020|68030|68040}", {C::Movep}},
      {"CpuSet{68000|68010|68020|68030|68040|68060}",
       {C::Exg, C::Cmpm, C::Rol, C::Ror, C::Roxl, C::Roxr, C::Dbcc, C::Rtr, C::Abcd, C::Sbcd, C::Nbcd,
        C::Chk, C::Trapv, C::Reset}},
      {"CpuSet{68000|68010|68020|68030|68040|68060|CF_A+|CF_B|CF_C}", {C::Tas}},
      {"CpuSet{68010|68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}", {C::MoveCcrFrom, C::Movec}},
      {"CpuSet{68010|68020|68030|68040|68060}", {C::Moves, C::Bkpt, C::Rtd}},
      {"CpuSet{68020|68030|68040|68060}",
       {C::Bfextu, C::Bfexts, C::Bfchg, C::Bfclr, C::Bfins, C::Bfset, C::Bftst, C::Bfffo, C::Chk2Cmp2,
        C::Trapcc, C::Cas, C::Cas2, C::Pack, C::Unpk}},
      {"CpuSet{68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}", {C::MulDivL}},
      {"CpuSet{68020}", {C::Callm, C::Rtm}},
      {"CpuSet{68030}", {C::Pmove}},
      {"CpuSet{68030|68040|68060}", {C::PtestPflush}},
      {"CpuSet{68040|68060}", {C::MmuBuiltin, C::CacheOp, C::Move16}},
      {"CpuSet{68060}", {C::MmuLpa}},
      {"CpuSet{CF_B|CF_C}", {C::Mvs, C::Mvz, C::Mov3q, C::Byterev, C::Ff1, C::Sats}},
      {"CpuSet{CF_C}", {C::Bitrev, C::Intouch, C::Stldsr}},
      {"CpuSet{CF_A|CF_A+|CF_B|CF_C}",
       {C::Tpf, C::Wdebug, C::Wddata, C::Halt, C::Pulse, C::Mac, C::Msac, C::Maac, C::MoveAcc,
        C::MoveMacsr, C::MoveMask, C::Movclr}},
  };
  std::vector<bool> seen(kMnemonicClassCount, false);
  for (const Group& g : groups) {
    for (C cls : g.classes) {
      EXPECT_EQ(debug_string(cpu_set_of(cls)), g.set) << class_name(cls);
      seen[static_cast<std::size_t>(cls)] = true;
    }
  }
  for (int c = 0; c < kMnemonicClassCount; ++c) EXPECT_TRUE(seen[static_cast<std::size_t>(c)]) << c;
}

// Extension patterns: zeros first; the others choose the forms that an
// extension word selects (CHK2, MULS.L, DIVSL.L, MSAC, PMOVE to TC, PTEST,
// PFLUSHA, PMOVEFD to TT0) or that the decoder checks (STLDSR's second
// word, WDEBUG's).
// None of them sets bit 8 together with a displacement size, so every index
// word is as long as a brief one.
constexpr std::array<std::uint16_t, 10> kPatterns = {0x0000, 0x0100, 0x0801, 0x0C00, 0x46FC,
                                                     0x0003, 0x4000, 0x8000, 0x2400, 0x0900};

DecodedInstruction decode_with(std::uint16_t word, std::uint16_t ext, M model) {
  std::array<std::uint8_t, kMaxInstructionBytes> in{};
  in[0] = static_cast<std::uint8_t>(word >> 8);
  in[1] = static_cast<std::uint8_t>(word);
  for (std::size_t i = 2; i + 1 < in.size(); i += 2) {
    in[i] = static_cast<std::uint8_t>(ext >> 8);
    in[i + 1] = static_cast<std::uint8_t>(ext);
  }
  return decode_instruction(in, in.size(), 0x1000, model, FpuKind::M68882);
}

bool is_data_word(const DecodedInstruction& r, std::uint16_t word) {
  return r.mnemonic == "dc.w" && r.mnemonic_class == C::Illegal && r.status == kStatusNotInstruction &&
         r.operands[0] == Operand(RawWord{word});
}

// The classes whose decoders check the extension words further than a row
// can say (the 68030 MMU's command word, the MAC's, STLDSR's and WDEBUG's
// second words, the F-line): a word of theirs may stay a data word under
// every pattern.
bool checks_extension_words(C cls) {
  return cls == C::Pmove || cls == C::PtestPflush || cls == C::Mac || cls == C::Stldsr ||
         cls == C::Wdebug || cls == C::FLine;
}

TEST(FormTable, RowsGiveTheDecodersReading) {
  std::vector<bool> decoded_rows(instruction_forms().size(), false);
  int compared = 0;
  for (M model : kAllModels) {
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
      const auto word = static_cast<std::uint16_t>(w);
      const InstructionForm* first = form_of_word(word, model);
      // A row names its model's processor exactly when its class does.
      if (first != nullptr) {
        ASSERT_EQ(first->cpus.has(cpu_set_bit(model)), class_allowed_on(first->cls, model))
            << where(word, model) << ": " << class_name(first->cls);
      }
      const bool refused =
          first == nullptr || !class_allowed_on(first->cls, model) || first->data_on.has(model);
      bool decoded = false;
      // The patterns, and the extension word each row that selects by it asks for.
      std::vector<std::uint16_t> exts(kPatterns.begin(), kPatterns.end());
      for (const InstructionForm& f : instruction_forms()) {
        if (f.ext_mask != 0 && f.models.has(model) && f.word_fits(word)) exts.push_back(f.ext_match);
      }
      for (std::uint16_t ext : exts) {
        const DecodedInstruction r = decode_with(word, ext, model);
        if (refused) {
          // A class the model lacks, or a row it reads as data: the data word,
          // whatever the extension words.
          ASSERT_TRUE(is_data_word(r, word)) << where(word, model, ext) << ": " << r.mnemonic;
          continue;
        }
        if (r.status != kStatusComplete) continue;
        const InstructionForm* f = form_of_words(word, ext, model);
        ASSERT_NE(f, nullptr) << where(word, model, ext);
        decoded = true;
        decoded_rows[row_index(f)] = true;
        ++compared;
        ASSERT_EQ(r.mnemonic_class, f->cls) << where(word, model, ext) << ": " << r.mnemonic;
        if (f->spelling != Spelling::ByDecoder) {
          ASSERT_EQ(r.mnemonic, form_mnemonic(*f, word, ext)) << where(word, model, ext);
        }
        if (f->size != SizeRule::ByDecoder) {
          ASSERT_EQ(r.size, form_size(*f, word))
              << where(word, model, ext) << ": " << r.mnemonic << " size " << int(r.size.kind) << "/"
              << int(r.size.code);
        }
        if (const auto length = form_length(*f, word)) {
          ASSERT_EQ(r.length, *length) << where(word, model, ext) << ": " << r.mnemonic;
        }
        // And back: the record finds the row it was read by.
        ASSERT_EQ(form_of(r), f) << where(word, model, ext) << ": " << r.mnemonic << " found row "
                                 << (form_of(r) ? row_index(form_of(r)) : 9999) << ", read by "
                                 << row_index(f);
      }
      if (!refused && !decoded) {
        ASSERT_TRUE(checks_extension_words(first->cls))
            << where(word, model) << ": " << class_name(first->cls) << " never decoded";
      }
    }
  }
  EXPECT_GT(compared, 7 * 0x8000);
  // Every row that a model reads and decodes as an instruction is the
  // reading of some word: no row hides behind an earlier one.
  for (std::size_t i = 0; i < instruction_forms().size(); ++i) {
    const InstructionForm& f = instruction_forms()[i];
    if (f.models.bits == 0 || f.data_on == f.models) continue;
    EXPECT_TRUE(decoded_rows[i]) << "row " << i << " " << f.mnemonic << " (" << class_name(f.cls)
                                 << ") is never the reading";
  }
}

// Where two rows fit one word, the one written first is the reading.
TEST(FormTable, TheEarlierRowWinsWhereTwoFit) {
  struct Case {
    std::uint16_t word;
    std::uint16_t ext;
    M model;
    C cls;
    std::string_view mnemonic;
  };
  const Case cases[] = {
      {0x4880, 0, M::M68000, C::Ext, "EXT"},        // not MOVEM
      {0x4840, 0, M::M68000, C::Swap, "SWAP"},      // not PEA
      {0x4848, 0, M::M68010, C::Bkpt, "BKPT"},      // not PEA
      {0x4848, 0, M::M68000, C::Pea, "PEA"},        // BKPT's row is not the 68000's
      {0x4AFC, 0, M::M68000, C::Illegal, "ILLEGAL"},  // not TAS
      {0x49C0, 0, M::M68020, C::Ext, "EXTB"},       // not LEA
      {0x49C0, 0, M::M68000, C::Lea, "LEA"},
      {0x4AC8, 0, M::ColdFire, C::Halt, "HALT"},    // not TAS
      {0x4AC8, 0, M::M68000, C::Tas, "TAS"},
      {0x51FC, 0, M::ColdFire, C::Tpf, "TPF"},      // not TRAPcc or Scc
      {0x6000, 0, M::M68000, C::Bra, "BRA"},        // not Bcc
      {0x61FF, 0, M::M68020, C::Bsr, "BSR"},
      {0xA000, 0x0100, M::ColdFire, C::Msac, "MSAC"},  // the extension word chooses
      {0xA000, 0x0000, M::ColdFire, C::Mac, "MAC"},
      {0x02D0, 0x0800, M::M68020, C::Chk2Cmp2, "CHK2"},
      {0x02D0, 0x0000, M::M68020, C::Chk2Cmp2, "CMP2"},
      {0xF428, 0, M::ColdFire, C::Intouch, "INTOUCH"},  // not CPUSHL
      {0xF428, 0, M::M68040, C::CacheOp, "CPUSHL"},
  };
  for (const auto& c : cases) {
    // The first word alone fits more than one row.
    int fitting = 0;
    for (const InstructionForm& f : instruction_forms()) {
      if (f.word_fits(c.word)) ++fitting;
    }
    EXPECT_GE(fitting, 2) << where(c.word, c.model, c.ext) << ": only one row fits";
    const InstructionForm* f = form_of_words(c.word, c.ext, c.model);
    ASSERT_NE(f, nullptr) << where(c.word, c.model, c.ext);
    EXPECT_EQ(f->cls, c.cls) << where(c.word, c.model, c.ext) << ": " << class_name(f->cls);
    EXPECT_EQ(form_mnemonic(*f, c.word, c.ext), c.mnemonic) << where(c.word, c.model, c.ext);
  }
}

TEST(FormTable, MnemonicsNameTheirRows) {
  // Every spelt row is found by its text, and nothing else is.
  for (const InstructionForm& f : instruction_forms()) {
    if (f.spelling != Spelling::Fixed || f.mnemonic.empty()) continue;
    const NamedForms named = forms_named(f.mnemonic);
    EXPECT_LT(named.count, named.rows.size()) << f.mnemonic << " may have lost rows";
    bool found = false;
    for (const NamedForm& n : named.view()) {
      EXPECT_EQ(n.form->mnemonic, f.mnemonic);
      found = found || n.form == &f;
    }
    EXPECT_TRUE(found) << f.mnemonic;
  }
  struct Case {
    std::string_view mnemonic;
    C cls;
    unsigned condition;
    std::size_t rows;
  };
  const Case cases[] = {
      {"BHI", C::Bcc, 2, 3},      {"BLE", C::Bcc, 15, 3},   {"BRA", C::Bra, 0, 3},
      {"DBRA", C::Dbcc, 1, 1},    {"DBT", C::Dbcc, 0, 1},   {"SNE", C::Scc, 6, 2},
      {"TRAPEQ", C::Trapcc, 7, 3}, {"DIVSL.L", C::MulDivL, 0, 1}, {"MULU.L", C::MulDivL, 0, 1},
      {"CHK2", C::Chk2Cmp2, 0, 3}, {"MOVEQ", C::Moveq, 0, 1}, {"EXTB", C::Ext, 0, 1},
  };
  for (const auto& c : cases) {
    const NamedForms named = forms_named(c.mnemonic);
    ASSERT_EQ(named.count, c.rows) << c.mnemonic;
    for (const NamedForm& n : named.view()) {
      EXPECT_EQ(n.form->cls, c.cls) << c.mnemonic;
      EXPECT_EQ(n.condition, c.condition) << c.mnemonic;
    }
  }
  EXPECT_EQ(forms_named("BSR").count, 3u);  // the BSR rows, not Bcc with condition 1
  EXPECT_EQ(forms_named("FOO").count, 0u);
  EXPECT_EQ(forms_named("").count, 0u);
}

}  // namespace
