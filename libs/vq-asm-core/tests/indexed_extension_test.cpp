// The indexed and full-format extension words: the brief word of every
// index form, the full format on 68020-class targets, the memory-indirect
// forms, PC-relative indexes with their byte relocation, the scale and
// index-register checks; GNU as for the words, and the decoder's corpus
// (assembled by GNU as) for every indexed line the built encoders take.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "encoder_bench.hpp"
#include "vq/assembler/indexed_extension.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"

namespace vq::assembler {
namespace {

using testing::Bench;
using testing::EncodedCase;
using testing::expect_encoded;
using testing::with_cpu;
using testing::hex_words;
using namespace relax_rules;

constexpr std::uint32_t kDefaults = kDefaultOptFlags;
constexpr std::uint32_t kNoWordBd = kDefaultOptFlags & ~0x20u;

constexpr const char* kAnRange =
    "E:displacement out of range for (d8,An,Xn) — too far for 8-bit (needs a 68020+ target for the full extension "
    "format)\n";

TEST(IndexedExtension, BriefWords) {
  const EncodedCase cases[] = {
      {" tst.w 10(a0,d1.l*4)", 0, kDefaults, "4A70 1C0A", ""},
      {" tst.w -2(a1,a3.l)", 0, kDefaults, "4A71 B8FE", ""},
      {" tst.w (a0,d1.w*2)", 0, kDefaults, "4A70 1200", ""},
      {" tst.w 127(a0,d7.w*8)", 0, kDefaults, "4A70 767F", ""},
      {" tst.w -128(a6,sp.l)", 0, kDefaults, "4A76 F880", ""},
      {" tst.w 127(a0,d1.w)", 2, kDefaults, "4A70 107F", ""},
      {" tst.w -128(a0,d1.w)", 2, kDefaults, "4A70 1080", ""},
      // Beyond 8 bits on a 68000: the low byte after the message, in every
      // pass.
      {" tst.w 300(a0,d1.w)", 0, kDefaults, "4A70 102C", kAnRange},
      {" tst.w 128(a0,d1.w)", 0, kDefaults, "4A70 1080", kAnRange},
      {" tst.w (10.l,a0,d1.w)", 0, kDefaults, "4A70 100A",
       "E:base-displacement size hint requires a 68020+ target for the full extension format\n"},
  };
  for (const EncodedCase& k : cases) expect_encoded(k);
}

TEST(IndexedExtension, FullFormatOn68020) {
  const EncodedCase cases[] = {
      // A displacement beyond 8 bits: a word base displacement where the
      // options allow it, else a long; a .L hint always a long.
      {" tst.w 300(a0,d1.w)", 2, kDefaults, "4A70 1120 012C", ""},
      {" tst.w 300(a0,d1.w)", 2, kNoWordBd, "4A70 1130 0000 012C", ""},
      {" tst.w 128(a0,d1.w)", 2, kDefaults, "4A70 1120 0080", ""},
      {" tst.w 40000(a0,d1.w)", 2, kDefaults, "4A70 1130 0000 9C40", ""},
      {" tst.w (10.l,a0,d1.w)", 2, kDefaults, "4A70 1130 0000 000A", ""},
      // (bd,An) promoted from (d16,An).
      {" tst.w $12345(a0)", 2, kDefaults, "4A70 0170 0001 2345", ""},
      {" tst.w (4.l,a0)", 2, kDefaults, "4A70 0170 0000 0004", ""},
      {" tst.w (4.b,a0)", 2, kDefaults, "4A70 0160 0004", ""},
      // Memory indirect, post- and pre-indexed, with null, word and long
      // outer displacements.
      {" tst.w ([4,a0],d0.w,8)", 2, kDefaults, "4A70 0126 0004 0008", ""},
      {" tst.w ([4,a0],d0.w,8)", 2, kNoWordBd, "4A70 0137 0000 0004 0000 0008", ""},
      {" tst.w ([$1234,a0,d1.w*2],-4)", 2, kDefaults, "4A70 1322 1234 FFFC", ""},
      {" tst.w ([$10,a2],a3.l*8,$12345678)", 2, kDefaults, "4A72 BF27 0010 1234 5678", ""},
      {" tst.w ([a0])", 2, kDefaults, "4A70 0151", ""},
      {" tst.w ([a0],d2.l)", 2, kDefaults, "4A70 2915", ""},
      {" tst.w ([$20.l,a1],d3.w)", 2, kDefaults, "4A71 3135 0000 0020", ""},
      // Base suppressed.
      {" tst.w (d0.w*4)", 2, kDefaults, "4A70 0590", ""},
      {" tst.w (d0.w*4,$1234)", 2, kDefaults, "4A70 05A0 1234", ""},
      {" tst.w (d0.w*4,$123456)", 2, kDefaults, "4A70 05B0 0012 3456", ""},
      // A base displacement that no size holds is reported and keeps its
      // size.
      {" tst.w ([$12345.w,a0])", 2, kDefaults, "4A70 0161 2345",
       "E:base displacement out of range for full-format effective address\n"},
      {" tst.w ([$123456789,a0])", 2, kDefaults, "4A70 0171 2345 6789",
       "E:base displacement out of range for full-format effective address\n"},
  };
  for (const EncodedCase& k : cases) expect_encoded(k);
}

TEST(IndexedExtension, ScalesAndIndexRegisters) {
  {
    // A number written as the scale is reported by the parser alone; the
    // word takes scale 1.
    Bench b;
    const std::string text = " tst.w 4(a0,d1.w*3)";
    DiagnosticSink parse_sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    const auto statements =
        parse_source(AsmDialect::Devpac3, dialect_features(AsmDialect::Devpac3), text, "t.s", nullptr,
                     MacroSnapshot{}, parse_sink).statements;
    ASSERT_EQ(testing::describe_diagnostics(parse_sink),
              std::vector<std::string>{"E:index scale must be 1, 2, 4, or 8 (got 3)"});
    EvalContext c = b.context(true);
    EXPECT_TRUE(encode_integer_instruction(statements.at(0), c, b.a(), b.a().symbols, b.a().options, b.sink, "t.s"));
    EXPECT_EQ(hex_words(b.words()), "4A70 1004");
    EXPECT_EQ(b.joined(), "");
  }
  struct Case {
    const char* line;
    bool final_pass;
    const char* words;
    const char* messages;
  };
  // sc is 4, three is 3, xa is 9 (A1), xd is 5 (D5), far is 16.
  const Case cases[] = {
      {" tst.w 4(a0,d1.w*sc)", true, "4A70 1404", ""},
      {" tst.w 4(a0,d1.w*three)", true, "4A70 1004", "E:index scale must be 1, 2, 4, or 8 (got 3)\n"},
      {" tst.w 4(a0,d1.w*three)", false, "4A70 1004", ""},
      {" tst.w 4(a0,d1.w*nowhere)", true, "4A70 1004",
       "E:symbolic index scale must evaluate to an integer (1, 2, 4, or 8)\n"},
      {" tst.w 4(a0,xa.l)", true, "4A70 9804", ""},
      {" tst.w 4(a0,xd)", true, "4A70 5004", ""},
      {" tst.w 4(a0,far)", true, "4A70 0004", "W:index register 'far' does not resolve to D0-A7; using D0\n"},
      {" tst.w 4(a0,far)", false, "4A70 0004", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    Bench b;
    b.absolute("sc", 4);
    b.absolute("three", 3);
    b.absolute("xa", 9);
    b.absolute("xd", 5);
    b.absolute("far", 16);
    EXPECT_TRUE(b.integer(k.line, k.final_pass));
    EXPECT_EQ(hex_words(b.words()), k.words);
    EXPECT_EQ(b.joined(), k.messages);
  }
}

TEST(IndexedExtension, DisplacementThatIsNoConstant) {
  // An address-register index takes no relocation: the byte is 0 after the
  // message of the final pass.
  Bench b;
  b.label("here", 0);
  EXPECT_TRUE(b.integer(" tst.w here(a0,d0.w)"));
  EXPECT_EQ(hex_words(b.words()), "4A70 0000");
  EXPECT_EQ(b.joined(), "W:displacement does not evaluate to a constant; using 0\n");
  EXPECT_TRUE(b.a().text.relocations.empty());
}

TEST(IndexedExtension, PcRelativeIndex) {
  // lab lies 100 bytes after the extension word (at offset 4).
  for (const bool pc_relocs : {false, true}) {
    SCOPED_TRACE(pc_relocs);
    AsmOptions options = testing::fully_optimised();
    options.eval_flag_b9 = pc_relocs;
    Bench b(options);
    b.pad_to(2);
    b.label("lab", 104);
    EXPECT_TRUE(b.integer(" lea lab(pc,d0.w),a1"));
    EXPECT_EQ(hex_words(b.words(2)), "43FB 0064");
    EXPECT_EQ(b.joined(), "");
    const auto& relocs = b.a().text.relocations;
    ASSERT_EQ(relocs.size(), pc_relocs ? 1u : 0u);
    if (pc_relocs) {
      // The low byte of the word, and the target + 1: the byte lies one past
      // the PC it counts from.
      EXPECT_EQ(relocs[0].kind, AsmRelocKind::Pc8);
      EXPECT_EQ(relocs[0].offset, 5u);
      EXPECT_EQ(relocs[0].addend, 105);
      EXPECT_FALSE(relocs[0].symbol.has_value());
    }
  }
  {
    // An external target: 0 and a relocation against its name, + 1.
    Bench b;
    declare_external(b.a().symbols, "ext");
    EXPECT_TRUE(b.integer(" lea ext+6(pc,d0.w),a1"));
    EXPECT_EQ(hex_words(b.words()), "43FB 0000");
    const auto& relocs = b.a().text.relocations;
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(relocs[0].kind, AsmRelocKind::Pc8);
    EXPECT_EQ(relocs[0].offset, 3u);
    EXPECT_EQ(relocs[0].addend, 7);
    EXPECT_EQ(relocs[0].symbol, std::optional<std::string>("ext"));
  }
  // Beyond 8 bits: the full format on a 68020, the error and the low byte
  // on a 68000 (only in the final pass, where the distance is settled).
  const EncodedCase far[] = {
      {" lea lab(pc,d0.w),a1", 2, kDefaults, "43FB 0120 0200", ""},
      {" lea lab(pc,d0.w),a1", 2, kNoWordBd, "43FB 0130 0000 0200", ""},
  };
  for (const EncodedCase& k : far) {
    Bench b(with_cpu(k.cpu));
    b.label("lab", 0x202);
    EXPECT_TRUE(b.integer(k.line, true, k.opt_flags));
    EXPECT_EQ(hex_words(b.words()), k.words);
    EXPECT_EQ(b.joined(), k.messages);
  }
  for (const bool final_pass : {true, false}) {
    Bench b;
    b.label("lab", 0x202);
    EXPECT_TRUE(b.integer(" lea lab(pc,d0.w),a1", final_pass));
    EXPECT_EQ(hex_words(b.words()), "43FB 0000");
    EXPECT_EQ(b.joined(), final_pass ? "E:PC-relative displacement out of range for (d8,PC,Xn) — too far for 8-bit "
                                       "(needs a 68020+ target for the full extension format)\n"
                                     : "");
  }
}

// A PC-relative base displacement to a label is a long in every pass: the
// first pass does not know a forward label, and nothing lets the layout
// shrink the word afterwards.
TEST(IndexedExtension, PcRelativeBaseDisplacementKeepsItsLength) {
  Bench first(with_cpu(2));
  EXPECT_TRUE(first.integer(" lea ([fwd,pc],d1.w),a1", false));
  Bench last(with_cpu(2));
  last.label("fwd", 8);
  EXPECT_TRUE(last.integer(" lea ([fwd,pc],d1.w),a1"));
  EXPECT_EQ(hex_words(first.words()), "43FB 1135 0000 0000");
  EXPECT_EQ(hex_words(last.words()), "43FB 1135 0000 0006");
}

TEST(IndexedExtension, FixupsOfDisplacementsTheLayoutMayMove) {
  {
    Bench b(with_cpu(2));
    EXPECT_TRUE(b.integer(" tst.w later(a0,d0.w)", false));
    EXPECT_EQ(hex_words(b.words()), "4A70 0000");
    ASSERT_EQ(b.a().pair_state, kPairOne);
    const Fixup& f = b.a().pending_fixups[0];
    EXPECT_EQ(f.relax_rule, &kPcidxBriefWordLong);
    EXPECT_EQ(f.rung, 0u);
    EXPECT_EQ(f.ceil, 2u);
    EXPECT_EQ(f.value_rule, 1);
  }
  {
    // A 68000 has no other form to grow into.
    Bench b;
    EXPECT_TRUE(b.integer(" tst.w later(a0,d0.w)", false));
    EXPECT_EQ(b.a().pair_state, kPairIdle);
  }
}

// GNU as writes the same words for every form (its word base displacements
// are optimisation bit 0x20; its PC-relative targets are written as `.`). It
// takes a scale only for a 68020 target; the 68000's brief word has the
// same bits all the same.
TEST(IndexedExtensionOracle, SameWordsAsGnuAs) {
  struct Line {
    const char* gas;
    bool m68020;
  };
  const Line lines[] = {
      {" tst.w 10(%a0,%d1.l*4)", true},
      {" tst.w -2(%a1,%a3.l)", false},
      {" lea (%a0,%d1.w*2),%a2", true},
      {" tst.w 127(%a0,%d7.w*8)", true},
      {" pea -128(%a6,%sp.l)", false},
      {" jmp (.+20,%pc,%d0.w)", false},
      {" lea (.-8,%pc,%d0.l),%a1", false},
      {" tst.w 300(%a0,%d1.w)", true},
      {" tst.w 40000(%a0,%d1.w)", true},
      {" tst.w (0x12345,%a0)", true},
      {" tst.w ([4,%a0],%d0.w,8)", true},
      {" tst.w ([0x1234,%a0,%d1.w*2],-4)", true},
      {" tst.w ([0x10,%a2],%a3.l*8,0x12345678)", true},
      {" tst.w ([%a0])", true},
      {" tst.w ([%a0],%d2.l)", true},
      {" tst.w (%d0.w*4)", true},
      {" lea (.+300,%pc,%d0.w),%a1", true},
      {" lea ([.+8,%pc],%d1.w,4),%a1", true},
  };
  for (const bool m68020 : {false, true}) {
    std::vector<const char*> group;
    for (const Line& l : lines) {
      if (l.m68020 == m68020) group.push_back(l.gas);
    }
    testing::expect_words_of_gas(group, m68020 ? "-m68020" : "-m68000", testing::with_cpu(m68020 ? 2 : 0), 0x20);
  }
}

// The encoders built so far on the decoder's corpus, which GNU as assembled:
// every line of theirs whose operands hold an index, a memory indirection or
// a PC-relative displacement, or that is one of the address, jump, frame and
// MOVEP instructions, must give the bytes at its place in the binary.
TEST(IndexedExtensionCorpus, CorpusLinesGiveTheirBytes) {
  const std::vector<std::string_view> built = {"move", "movea", "add", "adda", "sub", "suba", "tst", "clr", "neg",
                                               "negx", "not", "lea", "pea", "jmp", "jsr", "link", "unlk", "movep"};
  struct File {
    const char* name;
    std::uint8_t cpu;
    vq::m68k::CpuModel model;
  };
  // An index register carries its size in these files.
  static const std::regex kIndexed(R"(%pc|\[|%[ad][0-7]\.[wl]|%sp\.[wl])");
  const auto dir = vq::testing::source_dir() / "libs/vq-680x0/tests/corpus";
  std::size_t compared = 0;
  for (const File& file : {File{"m68000", 0, vq::m68k::CpuModel::M68000}, File{"m68020", 2, vq::m68k::CpuModel::M68020}}) {
    SCOPED_TRACE(file.name);
    const auto bin = vq::testing::read_file(dir / (std::string(file.name) + ".bin"));
    ASSERT_TRUE(bin.has_value());
    std::ifstream in(dir / (std::string(file.name) + ".s"));
    ASSERT_TRUE(in.good());
    std::size_t at = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != ' ') continue;
      ASSERT_LT(at, bin->size()) << line;
      const auto rest = std::span<const std::uint8_t>(*bin).subspan(at);
      const auto insn = vq::m68k::decode_instruction(rest, static_cast<std::uint32_t>(at), file.model,
                                                     vq::m68k::FpuKind::M68881);
      const std::size_t length = std::min<std::size_t>(std::max<std::size_t>(insn.length, 2), rest.size());
      const std::string mnemonic = line.substr(1, line.find_first_of(". ", 1) - 1);
      const bool ours = std::find(built.begin(), built.end(), mnemonic) != built.end();
      const bool mnemonic_of_this_change = mnemonic == "lea" || mnemonic == "pea" || mnemonic == "jmp" ||
                                           mnemonic == "jsr" || mnemonic == "link" || mnemonic == "unlk" ||
                                           mnemonic == "movep";
      const bool indexed = std::regex_search(line, kIndexed);
      if (ours && (indexed || mnemonic_of_this_change)) {
        SCOPED_TRACE(line);
        Bench b(with_cpu(file.cpu), AsmDialect::Gas);
        b.pad_to(static_cast<std::uint32_t>(at));
        EXPECT_TRUE(b.integer(line, true, 0x20));
        EXPECT_EQ(b.joined(), "");
        const std::vector<std::uint8_t> theirs(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(hex_words(b.words(static_cast<std::uint32_t>(at))),
                  hex_words(testing::with_byte_immediate_as_written(line, Bench::words_of(theirs))));
        ++compared;
      }
      at += length;
    }
  }
  // Both files hold well over a hundred such lines.
  std::printf("%zu corpus lines compared\n", compared);
  EXPECT_GE(compared, 150u);
}

}  // namespace
}  // namespace vq::assembler
