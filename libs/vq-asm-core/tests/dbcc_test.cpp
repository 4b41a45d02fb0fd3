// DBcc: the condition of each mnemonic, the displacement from the
// displacement word, the range report of the final pass, the relocations
// of targets the linker settles, and the operands that name no counter or
// no target; GNU as for every condition and the ends of the range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder_bench.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/m68000.hpp"

namespace vq::assembler {
namespace {

using testing::Bench;
using testing::hex_words;

TEST(DecrementBranch, ConditionOfEachMnemonic) {
  const std::pair<const char*, const char*> cases[] = {
      {"dbt", "50CB"},  {"dbf", "51CB"},  {"dbra", "51CB"}, {"dbhi", "52CB"}, {"dbls", "53CB"}, {"dbcc", "54CB"},
      {"dbhs", "54CB"}, {"dbcs", "55CB"}, {"dblo", "55CB"}, {"dbne", "56CB"}, {"dbnz", "56CB"}, {"dbeq", "57CB"},
      {"dbze", "57CB"}, {"dbvc", "58CB"}, {"dbvs", "59CB"}, {"dbpl", "5ACB"}, {"dbmi", "5BCB"}, {"dbge", "5CCB"},
      {"dblt", "5DCB"}, {"dbgt", "5ECB"}, {"dble", "5FCB"},
  };
  for (const auto& [mnemonic, word] : cases) {
    for (const char* suffix : {"", ".w", ".l"}) {
      const std::string line = fmt::format(" {}{} d3,*", mnemonic, suffix);
      Bench b;
      EXPECT_TRUE(b.integer(line)) << line;
      // To itself: -2 from the displacement word.
      EXPECT_EQ(hex_words(b.words()), fmt::format("{} FFFE", word)) << line;
      EXPECT_TRUE(b.sink.records.empty()) << line << ": " << b.joined();
    }
  }
}

TEST(DecrementBranch, DisplacementFromTheDisplacementWord) {
  Bench back;
  back.label("loop", 0);
  back.pad_to(10);
  EXPECT_TRUE(back.integer(" dbra d0,loop"));
  EXPECT_EQ(hex_words(back.words(10)), "51C8 FFF4");
  Bench next;
  next.label("next", 4);
  EXPECT_TRUE(next.integer(" dbt d7,next"));
  EXPECT_EQ(hex_words(next.words()), "50CF 0002");
  EXPECT_TRUE(back.sink.records.empty() && next.sink.records.empty()) << back.joined() << next.joined();
}

// Out of reach: the final pass says so and keeps the low 16 bits, so that
// the instruction keeps its four bytes.
TEST(DecrementBranch, TargetOutOfReachIsAnErrorInTheFinalPass) {
  for (const bool final_pass : {false, true}) {
    Bench b;
    b.label("far", 40000);
    EXPECT_TRUE(b.integer(" dbne d1,far", final_pass));
    EXPECT_EQ(hex_words(b.words()), "56C9 9C3E");
    if (final_pass) {
      EXPECT_EQ(b.messages(), std::vector<std::string>{
                                  "E:branch displacement 39998 does not fit the 16-bit word form (-32768..=32767) and "
                                  "the 68000 has no long conditional branch — this target cannot be encoded (vasm: "
                                  "error 2029)"});
    } else {
      EXPECT_TRUE(b.sink.records.empty()) << b.joined();
    }
  }
  // The ends of the range are in reach.
  for (const auto& [at, word] : {std::pair{32769u, "7FFF"}, std::pair{0u, "8000"}}) {
    Bench b;
    b.label("lab", at);
    b.pad_to(at == 0 ? 32766 : 0);
    EXPECT_TRUE(b.integer(" dbra d0,lab"));
    EXPECT_EQ(hex_words(b.words(at == 0 ? 32766 : 0)), fmt::format("51C8 {}", word));
    EXPECT_TRUE(b.sink.records.empty()) << b.joined();
  }
}

// GNU as makes a DBcc to a name it cannot settle a longer sequence (DBcc
// over a BRA.S to a long branch); this assembler keeps the one form of
// four bytes, with a 16-bit PC-relative relocation for the linker.
TEST(DecrementBranch, TargetsTheLinkerSettle) {
  Bench b;
  b.pad_to(6);
  EXPECT_TRUE(b.integer(" dbra d0,ext+4"));
  EXPECT_EQ(hex_words(b.words(6)), "51C8 0000");
  ASSERT_EQ(b.a().text.relocations.size(), 1u);
  const AsmReloc& r = b.a().text.relocations[0];
  EXPECT_EQ(r.symbol, std::optional<std::string>("ext"));
  EXPECT_EQ(r.kind, AsmRelocKind::Pc16);
  EXPECT_EQ(r.offset, 8u);
  EXPECT_EQ(r.addend, 4);
  // Not declared: taken as an external, and said so.
  ASSERT_EQ(b.sink.records.size(), 1u);
  EXPECT_EQ(b.sink.records[0].category, DiagnosticCategory::ImplicitExtern);
  EXPECT_NE(b.sink.records[0].message.find("declare it with `xref ext`"), std::string::npos);

  Bench declared;
  declare_external(declared.a().symbols, "ext");
  EXPECT_TRUE(declared.integer(" dbf d2,ext"));
  EXPECT_EQ(hex_words(declared.words()), "51CA 0000");
  EXPECT_TRUE(declared.sink.records.empty()) << declared.joined();
  ASSERT_EQ(declared.a().text.relocations.size(), 1u);
  EXPECT_EQ(declared.a().text.relocations[0].offset, 2u);

  // A label of another section: a relocation against that section.
  Bench data;
  symtab_insert(data.a().symbols, "table", 0x40, SymbolSection{SymbolSection::kData, 0, 0}, false);
  EXPECT_TRUE(data.integer(" dbeq d0,table"));
  EXPECT_EQ(hex_words(data.words()), "57C8 0000");
  ASSERT_EQ(data.a().text.relocations.size(), 1u);
  const AsmReloc& d = data.a().text.relocations[0];
  EXPECT_FALSE(d.symbol);
  EXPECT_EQ(d.section.code, SymbolSection::kData);
  EXPECT_EQ(d.addend, 0x40);
}

// Under the option that keeps relocations for PC-relative references into
// the current section, a DBcc to a label here has one too, with the
// displacement still written.
TEST(DecrementBranch, SameSectionRelocationWhenAsked) {
  for (const bool asked : {false, true}) {
    AsmOptions o = testing::fully_optimised();
    o.eval_flag_b9 = asked;
    Bench b(o);
    b.label("loop", 0x20);
    b.pad_to(0x10);
    EXPECT_TRUE(b.integer(" dbra d0,loop"));
    EXPECT_EQ(hex_words(b.words(0x10)), "51C8 000E");
    if (!asked) {
      EXPECT_TRUE(b.a().text.relocations.empty());
      continue;
    }
    ASSERT_EQ(b.a().text.relocations.size(), 1u);
    const AsmReloc& r = b.a().text.relocations[0];
    EXPECT_FALSE(r.symbol);
    EXPECT_EQ(r.section.code, SymbolSection::kText);
    EXPECT_EQ(r.kind, AsmRelocKind::Pc16);
    EXPECT_EQ(r.offset, 0x12u);
    EXPECT_EQ(r.addend, 0x20);
  }
}

// Every fault but a missing operand keeps the four bytes.
TEST(DecrementBranch, FaultsKeepTheFourBytes) {
  const struct {
    const char* line;
    bool final_pass;
    const char* words;
    const char* messages;
  } cases[] = {
      {" dbra 9,loop", true, "51C8 FFFE", "W:expected data register Dn\n"},
      {" dbra a0,loop", true, "51C8 FFFE", "W:expected data register Dn\n"},
      {" dbra three,loop", true, "51CB FFFE", ""},
      {" dbra d0,(a0)", true, "51C8 0000", "E:branch target must be a label or expression\n"},
      {" dbra d0,d1", true, "51C8 0000", "E:branch target must be a label or expression\n"},
      {" dbra d0,later", false, "51C8 0000", ""},
      {" dbra d0,loop/0", false, "51C8 0000", ""},
      {" dbra d0,loop/0", true, "51C8 0000", "E:branch target expression does not evaluate to an address\n"},
      {" dbra d0,loop-later", true, "51C8 FFFE",
       "W:branch target expression does not evaluate past this point — interpreting the trailing expression as a "
       "comment\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    Bench b;
    b.label("loop", 0);
    b.absolute("three", 3);
    EXPECT_TRUE(b.integer(k.line, k.final_pass));
    EXPECT_EQ(hex_words(b.words()), k.words);
    EXPECT_EQ(b.joined(), k.messages);
  }
  for (const char* line : {" dbra d0", " dbra"}) {
    Bench b;
    EXPECT_TRUE(b.integer(line));
    EXPECT_EQ(b.messages(), std::vector<std::string>{"E:DBcc requires 2 operands"}) << line;
    EXPECT_TRUE(b.a().text.content.empty()) << line;
  }
}

// GNU as knows every condition by the decoder's names and HS; the other
// spellings (LO, NZ, ZE) are this assembler's and tested above.
TEST(DecrementBranchOracle, SameWordsAsGnuAs) {
  const char* lines[] = {
      " dbt %d0,.+10",    " dbra %d1,.",     " dbf %d2,.-20",    " dbhi %d3,.+0x100", " dbls %d4,.+4",
      " dbcc %d5,.-4",    " dbhs %d6,.+2",   " dbcs %d7,.+8",    " dbne %d0,.+100",   " dbeq %d1,.-100",
      " dbvc %d2,.+6",    " dbvs %d3,.+6",   " dbpl %d4,.+6",    " dbmi %d5,.+6",     " dbge %d6,.+6",
      " dblt %d7,.+6",    " dbgt %d0,.+6",   " dble %d1,.+6",    " dbra %d2,.+32769", " dbra %d3,.-32766",
  };
  // Far enough from the start that the backward targets are in the section.
  testing::expect_words_of_gas(lines, "-m68000", testing::fully_optimised(), kDefaultOptFlags, 0x8000);
}

}  // namespace
}  // namespace vq::assembler
