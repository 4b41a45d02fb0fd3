// The start-up analyses: basepage use of the start-up code and the
// small-model A4 set-up, on start-ups whose instruction words are spelled
// out. TEXT at $10000 ($400 bytes), DATA at $10400 ($40 bytes), BSS at
// $10440 ($100 bytes).
#include "annotate/basepage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "input/decode_front.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Words = std::vector<std::uint16_t>;

constexpr std::uint32_t kBasepageText = 0x10000;
constexpr std::uint32_t kData = 0x10400;
constexpr std::uint32_t kBss = 0x10440;
constexpr std::uint32_t kEnd = 0x10540;
constexpr std::uint16_t kNop = 0x4E71;
constexpr std::uint16_t kRts = 0x4E75;

// The classic start-up: size the program from the basepage, move the stack
// to its end and give the rest back.
const Words kClassic = {
    0x2A6F, 0x0004,                  // MOVEA.L 4(SP),A5
    0x202D, 0x000C,                  // MOVE.L  $C(A5),D0
    0xD0AD, 0x0014,                  // ADD.L   $14(A5),D0
    0xD0AD, 0x001C,                  // ADD.L   $1C(A5),D0
    0xD0BC, 0x0000, 0x0100,          // ADD.L   #$100,D0
    0xD0BC, 0x0000, 0x1000,          // ADD.L   #$1000,D0
    0x2200,                          // MOVE.L  D0,D1
    0xD28D,                          // ADD.L   A5,D1
    0xC2BC, 0xFFFF, 0xFFFE,          // AND.L   #-2,D1
    0x2E41,                          // MOVEA.L D1,SP
    0x2F00,                          // MOVE.L  D0,-(SP)
    0x2F0D,                          // MOVE.L  A5,-(SP)
    0x4267,                          // CLR.W   -(SP)
    0x3F3C, 0x004A,                  // MOVE.W  #$4A,-(SP)
    0x4E41,                          // TRAP    #1
    0x4FEF, 0x000C,                  // LEA     12(SP),SP
};

Words concat(std::initializer_list<Words> parts) {
  Words out;
  for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Words nops(std::size_t n) { return Words(n, kNop); }

// A TEXT holding `words` from its start, then RTS; the instruction starts
// are found by straight decoding up to the RTS unless a test gives its own.
struct Text {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> starts;

  explicit Text(const Words& words, std::optional<std::vector<std::uint32_t>> given = {}) {
    Words all = words;
    all.push_back(kRts);
    for (const std::uint16_t w : all) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
    }
    const std::size_t code = bytes.size();
    bytes.resize(kData - kBasepageText, 0);
    if (given) {
      starts = *given;
      return;
    }
    for (std::uint32_t a = kBasepageText; a < kBasepageText + code;) {
      starts.push_back(a);
      a += std::max<std::uint32_t>(decode(a)->length, 2);
    }
  }

  std::optional<m::DecodedInstruction> decode(std::uint32_t a) const {
    if (a < kBasepageText || a - kBasepageText + 2 > bytes.size()) return std::nullopt;
    return decode_insn_at(std::span(bytes).subspan(a - kBasepageText), a, m::CpuModel::M68030,
                          m::FpuKind::None);
  }
  InstructionAt decoder() const {
    return [this](std::uint32_t a) { return decode(a); };
  }

  BasepageAnnotations basepage() const {
    return annotate_basepage_startup(starts, kBasepageText, kData, decoder());
  }
  std::optional<SmallModelBase> small_model(std::span<const std::uint32_t> relocations = {},
                                            const RelocatedLongAt& reader = {},
                                            SectionBounds b = bounds()) const {
    return analyse_small_model_base(starts, b, relocations, decoder(), reader);
  }

  static SectionBounds bounds() {
    return SectionBounds{kBasepageText, kData, kData, kBss, kBss, kEnd,
                         kData - kBasepageText, kBss - kData, kEnd - kBss, kBasepageText};
  }
  // The address of the i-th instruction.
  std::uint32_t at(std::size_t i) const { return starts.at(i); }
};

std::vector<std::string> texts(const AddressNotes& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.second);
  return out;
}

std::optional<std::string> note_at(const AddressNotes& notes, std::uint32_t a) {
  for (const auto& [address, text] : notes) {
    if (address == a) return text;
  }
  return std::nullopt;
}

TEST(BasepageStartup, ClassicStartupIsCommentedStepByStep) {
  const Text t(kClassic);
  const BasepageAnnotations r = t.basepage();
  const std::vector<std::string> expected = {
      "TOS basepage pointer from stack",
      "basepage.p_tlen (text segment size)",
      "+ basepage.p_dlen (data segment size)",
      "+ basepage.p_blen (bss segment size)",
      "+ $0100 bytes (basepage size)",
      "+ stack reservation (4096 bytes)",
      "align stack to even address",
      "relocate stack pointer",
      "newsiz - new size in bytes",
      "block - start of the block to shrink",
      "zero - reserved, must be 0",
      "Mshrink - shrink a memory block",
      "GEMDOS #74 (Mshrink)",
      "restore stack frame",
  };
  EXPECT_EQ(texts(r.comments), expected);
  // MOVE.L D0,D1 and ADD.L A5,D1 (instructions 7 and 8) say nothing.
  EXPECT_EQ(note_at(r.comments, t.at(6)), std::nullopt);
  EXPECT_EQ(note_at(r.comments, t.at(7)), std::nullopt);
  EXPECT_EQ(note_at(r.comments, t.at(8)), "align stack to even address");
  EXPECT_TRUE(r.symbols.empty());
}

TEST(BasepageStartup, ImmediateAdditions) {
  struct Case {
    Words add;  // replaces ADD.L #$1000,D0
    std::optional<std::string> comment;
  };
  const Case cases[] = {
      {{0xD0BC, 0x0000, 0x0200}, "+ stack reservation (512 bytes)"},
      {{0xD0BC, 0x0000, 0x01FF}, std::nullopt},
      {{0xD0BC, 0x0010, 0x0000}, "+ stack reservation (1048576 bytes)"},
      {{0xD0BC, 0x0010, 0x0001}, std::nullopt},
      {{0x0680, 0x0000, 0x2000}, "+ stack reservation (8192 bytes)"},  // ADDI.L
      {{0xD1FC, 0x0000, 0x0100}, "+ $0100 bytes (basepage size)"},    // ADDA.L into A0
  };
  for (const Case& c : cases) {
    Words words = kClassic;
    words.erase(words.begin() + 11, words.begin() + 14);
    words.insert(words.begin() + 11, c.add.begin(), c.add.end());
    const Text t(words);
    EXPECT_EQ(note_at(t.basepage().comments, t.at(5)), c.comment) << std::hex << c.add[2];
  }
}

TEST(BasepageStartup, WhereTheAnalysisStartsAndWhetherItCounts) {
  const Words save_basepage = {0x2A6F, 0x0004, 0x23CD, 0x0001, 0x2000};  // MOVE.L A5,$12000
  struct Case {
    const char* name;
    Words words;
    bool found;
  };
  const Case cases[] = {
      {"the classic start-up", kClassic, true},
      // BRA.W over a header: followed when it lands at most $100 on.
      {"BRA.W to +$100", concat({{0x6000, 0x00FE}, nops(126), kClassic}), true},
      {"BRA.W to +$102", concat({{0x6000, 0x0100}, nops(127), kClassic}), false},
      {"BRA.S over two words", concat({{0x6004}, {0x1234, 0x5678}, kClassic}), true},
      // Only a look at A0: the start-up is not there.
      {"A0 test only", {0x4A88, 0x6702, 0x4E71}, false},  // TST.L A0; BEQ.S; NOP
      {"MOVE.L A0,D0 only", {0x2008, 0x6602, 0x4E71}, false},
      // Loaded and read, or saved: enough.
      {"load and one field read", {0x2A6F, 0x0004, 0x206D, 0x002C}, true},
      {"load without a field read", {0x2A6F, 0x0004, 0x2005}, false},
      {"load and save", save_basepage, true},
      // The load must come before a call or a change of the stack.
      {"BSR first", concat({{0x6100, 0x0010}, kClassic}), false},
      {"stack moved first", concat({{0x4FEF, 0xFF00}, kClassic}), false},
      {"LINK first", concat({{0x4E56, 0x0000}, kClassic}), false},
      // A conditional branch over the stack change is a second path.
      {"BEQ around a stack change",
       concat({{0x4A80, 0x6704}, {0x4FEF, 0xFF00}, kClassic}), true},
      // Mshrink without its function number: no start-up.
      {"TRAP #1 without #74", {0x4267, 0x3F3C, 0x0030, 0x4E41, 0x4FEF, 0x000C}, false},
  };
  for (const Case& c : cases) {
    const Text t(c.words);
    EXPECT_EQ(!t.basepage().comments.empty(), c.found) << c.name;
  }
}

TEST(BasepageStartup, ShortBranchMovesTheStart) {
  const Text t(concat({{0x6000, 0x00FE}, nops(126), kClassic}));
  const auto r = t.basepage();
  ASSERT_FALSE(r.comments.empty());
  EXPECT_EQ(r.comments.front(), std::pair(kBasepageText + 0x100, std::string("TOS basepage pointer from stack")));
}

TEST(BasepageStartup, SavedGlobalsAreNamed) {
  const Words load = {0x2A6F, 0x0004, 0x202D, 0x000C};  // MOVEA.L 4(SP),A5; MOVE.L $C(A5),D0
  // Each case's own instructions follow `load`; the comments of `load`
  // itself are not compared.
  struct Case {
    const char* name;
    Words words;
    std::vector<std::pair<std::string, std::string>> comment_and_symbol;
  };
  const Case cases[] = {
      {"basepage", concat({load, {0x23CD, 0x0001, 0x2000}}),
       {{"save basepage pointer", "SAVED_BASEPAGE"}}},
      {"basepage to abs.W", concat({load, {0x21CD, 0x7000}}),
       {{"save basepage pointer", "SAVED_BASEPAGE"}}},
      {"program size", concat({load, {0x23C0, 0x0001, 0x2000}}),
       {{"save total program size", "PROGRAM_SIZE"}}},
      {"environment from the basepage", concat({load, {0x23ED, 0x002C, 0x0001, 0x2000}}),
       {{"save environment pointer", "SAVED_ENV_PTR"}}},
      {"environment through A1",
       concat({load, {0x226D, 0x002C, 0x23C9, 0x0001, 0x2000}}),
       {{"basepage.p_env (environment string pointer)", ""},
        {"save environment pointer", "SAVED_ENV_PTR"}}},
      {"command line", concat({load, {0x43ED, 0x0080, 0x23C9, 0x0001, 0x2000}}),
       {{"basepage.p_cmdlin (command line tail)", ""},
        {"save command line pointer", "SAVED_CMDLINE"}}},
      {"end of text", concat({load, {0x206D, 0x0008, 0xD1ED, 0x000C, 0x23C8, 0x0001, 0x2000}}),
       {{"basepage.p_tbase (text segment base)", ""},
        {"+ basepage.p_tlen = end of text segment", ""},
        {"save end of text segment", "END_OF_TEXT"}}},
      {"end of data", concat({load, {0x206D, 0x0010, 0xD1ED, 0x0014, 0x23C8, 0x0001, 0x2000}}),
       {{"basepage.p_dbase (data segment base)", ""},
        {"+ basepage.p_dlen = end of data segment", ""},
        {"save end of data segment", "END_OF_DATA"}}},
      {"end of bss", concat({load, {0x206D, 0x0018, 0xD1ED, 0x001C, 0x23C8, 0x0001, 0x2000}}),
       {{"basepage.p_bbase (bss segment base)", ""},
        {"+ basepage.p_blen = end of bss segment", ""},
        {"save end of bss segment", "END_OF_BSS"}}},
      // The bss base less a heap reservation is a size from then on.
      {"heap break", concat({load, {0x206D, 0x0018, 0x91FC, 0x0000, 0x1000, 0x23C8, 0x0001,
                                    0x2000}}),
       {{"basepage.p_bbase (bss segment base)", ""},
        {"- $1000 = initial heap break", ""},
        {"save total program size", "PROGRAM_SIZE"}}},
      // A copy of the basepage pointer is one too.
      {"copy", concat({load, {0x2C4D, 0x23CE, 0x0001, 0x2000}}),
       {{"copy basepage pointer", ""}, {"save basepage pointer", "SAVED_BASEPAGE"}}},
      // A system call's result replaces the size in D0.
      {"after a system call", concat({load, {0x4E41, 0x23C0, 0x0001, 0x2000}}), {}},
      // A register loaded through itself holds the basepage no more.
      {"overwritten", concat({load, {0x2A6D, 0x0024, 0x23CD, 0x0001, 0x2000}}),
       {{"basepage.p_parent (parent basepage)", ""}}},
  };
  for (const Case& c : cases) {
    const Text t(c.words);
    const auto r = t.basepage();
    std::vector<std::pair<std::string, std::string>> got;
    std::size_t next_symbol = 0;
    for (const auto& [address, text] : r.comments) {
      if (address < t.at(2)) continue;
      std::string symbol;
      if (text.starts_with("save ") && next_symbol < r.symbols.size()) {
        symbol = r.symbols[next_symbol++].name;
      }
      got.emplace_back(text, symbol);
    }
    EXPECT_EQ(got, c.comment_and_symbol) << c.name;
    EXPECT_EQ(next_symbol, r.symbols.size()) << c.name;
  }
}

TEST(BasepageStartup, SymbolsCarryTheDestinationAndPriority) {
  const Text t({0x2A6F, 0x0004, 0x23CD, 0x0001, 0x2000,     // MOVE.L A5,$12000
                0x206D, 0x0018, 0xD1ED, 0x001C,             // bss base + p_blen in A0
                0x21C8, 0x7000,                             // MOVE.L A0,$7000.W
                0x23CD, 0x0001, 0x2004});                   // MOVE.L A5,$12004
  const std::vector<LabelCandidate> expected = {
      {"SAVED_BASEPAGE", 0x12000, 30, false},
      {"END_OF_BSS", 0x7000, 25, false},
      {"SAVED_BASEPAGE", 0x12004, 30, false},
  };
  EXPECT_EQ(t.basepage().symbols, expected);
}

TEST(BasepageStartup, ApplicationFlag) {
  const Words load = {0x2A6F, 0x0004, 0x202D, 0x000C};
  for (const std::uint16_t zero : {std::uint16_t{0x7E00}, std::uint16_t{0x4247}}) {  // MOVEQ #0 / CLR.W
    const Text t(concat({load, {0x7E01, kNop, zero, kNop, 0x33C7, 0x0001, 0x2000}}));
    const auto r = t.basepage();
    EXPECT_EQ(note_at(r.comments, t.at(2)), "application flag = 1");
    EXPECT_EQ(note_at(r.comments, t.at(4)), "accessory flag = 0");
    EXPECT_EQ(note_at(r.comments, t.at(6)), "save application flag");
    ASSERT_EQ(r.symbols.size(), 1u);
    EXPECT_EQ(r.symbols[0], (LabelCandidate{"APP_FLAG", 0x12000, 30, false}));
  }
  // Saved straight after MOVEQ #1, the flag is still named so.
  const Text t(concat({load, {0x7E01, 0x33C7, 0x0001, 0x2000}}));
  const auto r = t.basepage();
  EXPECT_EQ(note_at(r.comments, t.at(2)), "application flag = 1");
  EXPECT_EQ(note_at(r.comments, t.at(3)), "save application flag");
  // CLR.L is no accessory flag, and MOVEQ #0 without an earlier MOVEQ #1
  // says nothing either.
  const Text clr_long(concat({load, {0x7E01, 0x4287}}));
  EXPECT_EQ(note_at(clr_long.basepage().comments, clr_long.at(3)), std::nullopt);
  const Text alone(concat({load, {0x7E00}}));
  EXPECT_EQ(note_at(alone.basepage().comments, alone.at(2)), std::nullopt);
}

// A TRAP #1 that is no Mshrink call, and the stack clean-up after it.
TEST(BasepageStartup, OtherGemdosCallsAreNotMshrink) {
  const Words load = {0x2A6F, 0x0004, 0x202D, 0x000C};
  for (const std::uint16_t function : {std::uint16_t{0x30}, std::uint16_t{0x4A}}) {
    // CLR.W -(SP); MOVE.W #function,-(SP); TRAP #1; LEA 12(SP),SP
    const Text t(concat({load, {0x4267, 0x3F3C, function, 0x4E41, 0x4FEF, 0x000C}}));
    const auto r = t.basepage();
    const bool mshrink = function == 0x4A;
    EXPECT_EQ(note_at(r.comments, t.at(4)),
              mshrink ? std::optional<std::string>("GEMDOS #74 (Mshrink)") : std::nullopt);
    EXPECT_EQ(note_at(r.comments, t.at(5)),
              mshrink ? std::optional<std::string>("restore stack frame") : std::nullopt);
  }
}

TEST(BasepageStartup, AccessoryTestThenLoad) {
  // MOVEA.L A0,A3; MOVE.L A3,D0; BNE.S; MOVEA.L 4(SP),A3; ...; MOVE.L A3,$12000
  const Text t({0x2648, 0x200B, 0x6604, 0x266F, 0x0004, 0x23CB, 0x0001, 0x2000});
  const auto r = t.basepage();
  EXPECT_EQ(note_at(r.comments, t.at(0)), "test desk accessory basepage (A0 != 0)");
  EXPECT_EQ(note_at(r.comments, t.at(3)), "TOS basepage pointer from stack");
  EXPECT_EQ(note_at(r.comments, t.at(4)), "save basepage pointer");
}

TEST(BasepageStartup, WalkLimits) {
  // The load and a field read, then a save as the n-th instruction of the
  // walk or at an offset from the text start.
  const Words load = {0x2A6F, 0x0004, 0x202D, 0x000C};
  const Words save = {0x23CD, 0x0001, 0x2000};
  const auto saved = [](const Text& t) {
    for (const auto& s : t.basepage().symbols) {
      if (s.name == "SAVED_BASEPAGE") return true;
    }
    return false;
  };
  EXPECT_TRUE(saved(Text(concat({load, nops(45), save}))));   // the 48th
  EXPECT_FALSE(saved(Text(concat({load, nops(46), save}))));  // the 49th
  // Instruction starts with a gap: the save lies at +$1FE or +$200.
  for (const auto& [offset, expected] : {std::pair{0x1FEu, true}, std::pair{0x200u, false}}) {
    Words words = load;
    words.resize(offset / 2, 0);
    words.insert(words.end(), save.begin(), save.end());
    const Text t(words, std::vector<std::uint32_t>{kBasepageText, kBasepageText + 4, kBasepageText + offset});
    EXPECT_EQ(saved(t), expected) << offset;
  }
}

TEST(BasepageStartup, PredicatesOnSingleInstructions) {
  struct Case {
    Words words;
    bool a0;
    bool pops;
  };
  const Case cases[] = {
      {{0x4A88}, true, false},          // TST.L A0
      {{0x2008}, true, false},          // MOVE.L A0,D0
      {{0x2648}, true, false},          // MOVEA.L A0,A3
      {{0xB1C9}, true, false},          // CMPA.L A1,A0
      {{0xB3C8}, false, false},         // CMPA.L A0,A1: A0 is the source
      {{0x4A89}, false, false},         // TST.L A1
      {{0x2F08}, false, false},         // MOVE.L A0,-(SP)
      {{0x4FEF, 0x000C}, false, true},  // LEA 12(SP),SP
      {{0x4FEF, 0x000A}, false, false}, // LEA 10(SP),SP
      {{0x4FE8, 0x000C}, false, false}, // LEA 12(A0),SP
      {{0xDEFC, 0x000C}, false, true},  // ADDA.W #12,SP
      {{0xDFFC, 0x0000, 0x000C}, false, true},  // ADDA.L #12,SP
      {{0x508F}, false, false},         // ADDQ.L #8,SP
      {{0xD0FC, 0x000C}, false, false}, // ADDA.W #12,A0
  };
  for (const Case& c : cases) {
    const Text t(c.words);
    const auto insn = t.decode(kBasepageText);
    ASSERT_TRUE(insn);
    EXPECT_EQ(looks_at_a0(*insn), c.a0) << std::hex << c.words[0];
    EXPECT_EQ(pops_mshrink_frame(*insn), c.pops) << std::hex << c.words[0];
  }
}

TEST(BasepageStartup, EmptyInputs) {
  const Text t(kClassic);
  EXPECT_TRUE(annotate_basepage_startup({}, kBasepageText, kData, t.decoder()).comments.empty());
  EXPECT_TRUE(annotate_basepage_startup(t.starts, kData, kBasepageText, t.decoder()).comments.empty());
  const std::vector<std::uint32_t> later(t.starts.begin() + 1, t.starts.end());
  EXPECT_TRUE(annotate_basepage_startup(later, kBasepageText, kData, t.decoder()).comments.empty());
}

// --- Small model ---

// MOVEA.L 4(SP),A5; MOVEA.L $10(A5),A4; ADDA.L $1C(A5),A4; ADDA.L #$8000,A4
const Words kSmallModel = {0x2A6F, 0x0004, 0x286D, 0x0010, 0xD9ED, 0x001C,
                           0xD9FC, 0x0000, 0x8000};
// The same without the $8000.
const Words kSmallModelNoWindow = {0x2A6F, 0x0004, 0x286D, 0x0010, 0xD9ED, 0x001C};

TEST(SmallModelBase, SetUpIsRecognised) {
  const std::string base = "Alcyon small-model A4 base = p_dbase + p_blen ([TEXT][BSS][DATA])";
  const std::string window = "Alcyon small-model A4 += $8000 (64 KB signed window)";
  {
    const Text t(kSmallModel);
    const auto r = t.small_model();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->notes, (AddressNotes{{t.at(2), base}, {t.at(3), window}}));
  }
  {
    // Through D0: MOVE.L $10(A5),D0; ADD.L $1C(A5),D0; MOVEA.L D0,A4
    const Text t({0x2A6F, 0x0004, 0x202D, 0x0010, 0xD0AD, 0x001C, 0x2840});
    const auto r = t.small_model();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->notes, (AddressNotes{{t.at(2), base}}));
  }
  struct Case {
    const char* name;
    Words words;
  };
  const Case not_found[] = {
      {"ADDA.W of p_blen", {0x2A6F, 0x0004, 0x286D, 0x0010, 0xD8ED, 0x001C}},
      {"no p_blen", {0x2A6F, 0x0004, 0x286D, 0x0010, 0xD9FC, 0x0000, 0x8000}},
      {"p_blen of no basepage", {0x286D, 0x0010, 0xD9ED, 0x001C}},
      {"p_tbase in place of p_dbase", {0x2A6F, 0x0004, 0x286D, 0x0008, 0xD9ED, 0x001C}},
      {"A4 overwritten after", concat({kSmallModel, {0x49F9, 0x0001, 0x0000}})},  // LEA abs,A4
      {"set up in A3", {0x2A6F, 0x0004, 0x266D, 0x0010, 0xD7ED, 0x001C}},
      {"basepage register overwritten",
       {0x2A6F, 0x0004, 0x2A7C, 0x0000, 0x0000, 0x286D, 0x0010, 0xD9ED, 0x001C}},
  };
  for (const Case& c : not_found) EXPECT_FALSE(Text(c.words).small_model()) << c.name;
}

TEST(SmallModelBase, WalkLimits) {
  // The set-up's last instruction as the 64th or 65th of the walk, or at
  // +$1FE / +$200 past the text start.
  const Words head = {0x2A6F, 0x0004, 0x286D, 0x0010};
  const Words blen = {0xD9ED, 0x001C};
  EXPECT_TRUE(Text(concat({head, nops(61), blen})).small_model());
  EXPECT_FALSE(Text(concat({head, nops(62), blen})).small_model());
  for (const auto& [offset, expected] : {std::pair{0x1FEu, true}, std::pair{0x200u, false}}) {
    Words words = head;
    words.resize(offset / 2, 0);
    words.insert(words.end(), blen.begin(), blen.end());
    const Text t(words, std::vector<std::uint32_t>{kBasepageText, kBasepageText + 4, kBasepageText + offset});
    EXPECT_EQ(t.small_model().has_value(), expected) << offset;
  }
}

TEST(SmallModelBase, RelocationsBrokenByTheLayout) {
  // After the set-up: MOVE.L #kData+8,D0 (a relocated immediate into the
  // data), MOVE.L #kBasepageText,D1 (into the text).
  const Text t(concat({kSmallModel, {0x203C, 0x0001, 0x0408, 0x223C, 0x0001, 0x0000}}));
  const std::uint32_t into_data_site = t.at(4) + 2;
  const std::uint32_t into_text_site = t.at(5) + 2;
  const std::map<std::uint32_t, std::uint32_t> stored = {{kData + 4, kBasepageText + 0x10},
                                                         {kData + 8, kBss + 4}};
  const RelocatedLongAt reader = [&](std::uint32_t a) -> std::optional<std::uint32_t> {
    const auto it = stored.find(a);
    if (it == stored.end()) return std::nullopt;
    return it->second;
  };
  const auto warning = [](std::uint32_t x) {
    return fmt::format(
        "warning: DRI relocation fixup at ${:06X} invalid under [TEXT][BSS][DATA] small-model "
        "layout",
        x);
  };
  struct Case {
    const char* name;
    std::vector<std::uint32_t> relocations;
    const RelocatedLongAt* reader;
    SectionBounds bounds;
    std::vector<std::uint32_t> invalid;
    AddressNotes notes;  // the relocation warnings
  };
  SectionBounds no_bss = Text::bounds();
  no_bss.bss_end = no_bss.bss_start;
  const Case cases[] = {
      {"an instruction's immediate into the data", {into_data_site}, nullptr, Text::bounds(),
       {into_data_site}, {{t.at(4), warning(into_data_site)}}},
      {"an instruction's immediate into the text", {into_text_site}, nullptr, Text::bounds(), {},
       {}},
      {"a stored long into the text", {kData + 4}, &reader, Text::bounds(), {}, {}},
      {"a stored long into the bss", {kData + 8}, &reader, Text::bounds(), {kData + 8},
       {{kData + 8, warning(kData + 8)}}},
      // Without a value, the site itself is judged.
      {"a site in the data with no value", {kData + 12}, &reader, Text::bounds(), {kData + 12},
       {{kData + 12, warning(kData + 12)}}},
      {"a site in the bss", {kBss + 4}, &reader, Text::bounds(), {kBss + 4},
       {{kBss + 4, warning(kBss + 4)}}},
      {"no bss: nothing is flagged", {into_data_site, kData + 8, kData + 12}, &reader, no_bss,
       {}, {}},
      {"in relocation order", {kData + 12, into_data_site}, nullptr, Text::bounds(),
       {kData + 12, into_data_site},
       {{t.at(4), warning(into_data_site)}, {kData + 12, warning(kData + 12)}}},
  };
  for (const Case& c : cases) {
    const auto r = t.small_model(c.relocations, c.reader ? *c.reader : RelocatedLongAt{},
                                 c.bounds);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->invalid_relocations, c.invalid) << c.name;
    AddressNotes warnings;
    for (const auto& n : r->notes) {
      if (n.second.starts_with("warning:")) warnings.push_back(n);
    }
    EXPECT_EQ(warnings, c.notes) << c.name;
  }
}

TEST(SmallModelBase, A4RelativeGlobals) {
  // bss $100 bytes, data $40 bytes: under the layout the bss lies at
  // [kData, kData+$100) and the data at [kData+$100, kData+$140).
  struct Case {
    const char* name;
    bool window;
    std::uint16_t disp;
    std::string note;
  };
  const Case cases[] = {
      {"-32768(A4) with $8000", true, 0x8000, fmt::format("Alcyon A4 global -> DATA+$0 (${:06X})", kData + 0x100)},
      {"-32764(A4) with $8000", true, 0x8004, fmt::format("Alcyon A4 global -> DATA+$4 (${:06X})", kData + 0x104)},
      {"32767(A4): past the data, with $8000", true, 0x7FFF, "Alcyon A4 global (disp 32767)"},
      {"-4(A4)", false, 0xFFFC, fmt::format("Alcyon A4 global -> BSS+$FC (${:06X})", kData + 0xFC)},
      {"-256(A4)", false, 0xFF00, fmt::format("Alcyon A4 global -> BSS+$0 (${:06X})", kData)},
      {"-258(A4): below the bss", false, 0xFEFE, "Alcyon A4 global (disp -258)"},
      {"0(A4)", false, 0x0000, fmt::format("Alcyon A4 global -> DATA+$0 (${:06X})", kData + 0x100)},
      {"$40(A4): past the data", false, 0x0040, "Alcyon A4 global (disp 64)"},
  };
  for (const Case& c : cases) {
    // MOVE.W d(A4),D0 and MOVE.W D0,d(A4): the note names the operand of
    // either slot.
    for (const std::uint16_t opcode : {std::uint16_t{0x302C}, std::uint16_t{0x3940}}) {
      const Text t(concat({c.window ? kSmallModel : kSmallModelNoWindow, {opcode, c.disp}}));
      const auto r = t.small_model();
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(note_at(r->notes, t.at(c.window ? 4 : 3)), c.note) << c.name;
    }
  }
}

}  // namespace
}  // namespace zuviz
