/*
 * Checks the recognition code from names, hand-made bytes and assembled instructions, without
 * running the tool. The first tests take a routine name to its parameter list and turn a
 * parameter, with or without a known register value, into comment text. The byte tests then look
 * for the run-time marker, the A6 base setup and code patterns, where an index built from a table
 * must be used with that same table because it holds row positions. The last tests decode GNU as
 * output and ask what value an instruction loads and whether it ends straight-line flow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crt/gfa_pattern_table.hpp"
#include "gfa/gfa_patterns.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "mri_oracle.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using K = GfaParameterKind;

// ---------------------------------------------------------------------------
// Routine parameters

TEST(GfaRoutineParameters, PrefixRuleAndCase) {
  // This span is the reference for the spellings below, so the size is asserted before its
  // contents are compared.
  const std::span<const GfaParameter> line = gfa_routine_parameters("line");
  ASSERT_EQ(line.size(), 4u);
  // The fields are kind, own text, whether the register is an address register, and register
  // number. The four coordinates therefore sit in D0 to D3, and the empty text means that the
  // wording comes from the kind.
  const std::vector<GfaParameter> expected = {{K::X1Coordinate, "", false, 0},
                                              {K::Y1Coordinate, "", false, 1},
                                              {K::X2Coordinate, "", false, 2},
                                              {K::Y2Coordinate, "", false, 3}};
  EXPECT_TRUE(std::ranges::equal(line, expected));
  for (const std::string_view name : {"gfa_line", "_gfa_line", "_line"}) {
    // Comparing data pointers shows that the spellings reach the very same list, not just an equal
    // one.
    EXPECT_EQ(gfa_routine_parameters(name).data(), line.data()) << name;
  }
  // Only one prefix goes, case counts, and a bare prefix leaves nothing.
  for (const std::string_view name : {"__gfa_line", "GFA_LINE", "_gfa_", "gfa_", "", "lin", "linex"}) {
    // From __gfa_line just the leading underscore goes, and the remaining _gfa_line is no row. The
    // names lin and linex show that a partial or longer name does not match line.
    EXPECT_TRUE(gfa_routine_parameters(name).empty()) << name;
  }
}

TEST(GfaRoutineParameters, ListsKeepTheTableOrderNotRegisterOrder) {
  // The string pointer in A2 comes before the length in D0. Register number 2 occurs twice here,
  // for D2 and A2, so the address flag is needed to tell them apart.
  const std::vector<GfaParameter> text_xy = {{K::XCoordinate, "", false, 1},
                                             {K::YCoordinate, "", false, 2},
                                             {K::StringPointer, "", true, 2},
                                             {K::StringLength, "", false, 0}};
  EXPECT_TRUE(std::ranges::equal(gfa_routine_parameters("gfa_text_xy"), text_xy));
  // A float is listed as three entries with the same text, one for each data register. The
  // constant in D3 to D5 precedes the value in D0 to D2.
  const std::vector<GfaParameter> fxsub = {
      {K::FloatConstant, "float constant", false, 3}, {K::FloatConstant, "float constant", false, 4},
      {K::FloatConstant, "float constant", false, 5}, {K::FloatValue, "float value", false, 0},
      {K::FloatValue, "float value", false, 1},       {K::FloatValue, "float value", false, 2}};
  EXPECT_TRUE(std::ranges::equal(gfa_routine_parameters("fxsub0"), fxsub));
  // The descriptor is in A0 and the limit in D0 to D2, so register number 0 again stands for two
  // different registers.
  const std::vector<GfaParameter> for_loop = {{K::NamedValue, "loop descriptor", true, 0},
                                              {K::FloatValue, "loop limit", false, 0},
                                              {K::FloatValue, "loop limit", false, 1},
                                              {K::FloatValue, "loop limit", false, 2}};
  EXPECT_TRUE(std::ranges::equal(gfa_routine_parameters("_forw2"), for_loop));
  // D1 is listed before D0, which a list sorted by register would turn round.
  const std::vector<GfaParameter> menuxy = {{K::Value, "", false, 1}, {K::Value, "", false, 0}};
  EXPECT_TRUE(std::ranges::equal(gfa_routine_parameters("menuxy"), menuxy));
}

TEST(GfaRoutineParameters, TableCompleteness) {
  const auto table = gfa_parameter_table();
  // An exact count, so adding or removing a row must change this number too.
  EXPECT_EQ(table.size(), 271u);
  std::set<const GfaParameter*> lists;
  std::set<std::string_view> names_with_own_text;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const GfaParameterRow& row = table[i];
    if (i > 0) {
      EXPECT_LT(table[i - 1].name, row.name);  // sorted, unique
    }
    // The name lengths and list sizes are bounds on the present table. A row outside them fails
    // here even if its lookup works.
    EXPECT_GE(row.name.size(), 3u) << row.name;
    EXPECT_LE(row.name.size(), 15u) << row.name;
    EXPECT_GE(row.parameters.size(), 1u) << row.name;
    EXPECT_LE(row.parameters.size(), 6u) << row.name;
    // Every row is found through its own name.
    EXPECT_EQ(gfa_routine_parameters(row.name).data(), row.parameters.data()) << row.name;
    // Collects list addresses, not contents, so rows that share one parameter array count once.
    lists.insert(row.parameters.data());
    std::size_t floats = 0;
    for (const GfaParameter& p : row.parameters) {
      const bool named = p.kind == K::FloatValue || p.kind == K::FloatConstant || p.kind == K::NamedValue;
      // Own text is present exactly for the three named kinds. A float without text, or a
      // coordinate with one, fails.
      EXPECT_EQ(named, !p.name.empty()) << row.name;
      if (named) names_with_own_text.insert(p.name);
      EXPECT_LE(p.reg, 7) << row.name;
      if (p.kind == K::FloatValue || p.kind == K::FloatConstant) {
        // The running count covers both float kinds together, so a row with a value and a constant
        // reaches 6.
        EXPECT_FALSE(p.is_address_register) << row.name;
        ++floats;
      }
    }
    EXPECT_EQ(floats % 3, 0u) << row.name;  // a float takes three data registers
  }
  // The 271 rows share 57 lists. A new row that brings its own array raises this number, while one
  // that reuses an existing array does not.
  EXPECT_EQ(lists.size(), 57u);
  EXPECT_EQ(names_with_own_text,
            (std::set<std::string_view>{"float value", "loop limit", "float constant", "heap base",
                                        "return vector", "loop descriptor", "default button"}));
}

TEST(GfaArgumentText, KnownAndUnknownValues) {
  // One row gives both wordings for the same value: known when the register's content has been
  // found, unknown when it has not.
  struct Case {
    K kind;
    std::uint32_t value;
    std::string_view known;
    std::string_view unknown;
  };
  // Seconds appear for non-zero multiples of 50 frames: 100 gives 2.00s, 75 gives none, and
  // 4294967250 / 50 gives 85899345.00s, so the count is unsigned. Coordinates and plain values are
  // signed, so $FFFFFFF6 is -10 there but 4294967286 as a color index. A character is taken from
  // the low byte, $141 becoming 65, and is quoted from 32 to 126. PSG data is padded to two hex
  // digits and RGB to three, both in upper case, while text effects use lower case. Pointers show
  // no value.
  const Case cases[] = {
      {K::DelayFrames, 49, "delay: 49 frames", "delay frames"},
      {K::DelayFrames, 50, "delay: 50 frames (1.00s)", "delay frames"},
      {K::DelayFrames, 75, "delay: 75 frames", "delay frames"},
      {K::DelayFrames, 0, "delay: 0 frames", "delay frames"},
      {K::DelayFrames, 100, "delay: 100 frames (2.00s)", "delay frames"},
      {K::DelayFrames, 4294967250u, "delay: 4294967250 frames (85899345.00s)", "delay frames"},
      {K::DriveId, 4, "drive ID (4)", "drive ID"},
      {K::DriveId, 0, "drive ID: 0 (current / default)", "drive ID"},
      {K::DriveId, 3, "drive ID: 3 (C:)", "drive ID"},
      {K::GraphicsMode, 0, "graphics mode (0)", "graphics mode"},
      {K::GraphicsMode, 3, "graphics mode: 3 (xor)", "graphics mode"},
      {K::GraphicsMode, 5, "graphics mode (5)", "graphics mode"},
      {K::XCoordinate, 0xFFFFFFF6u, "X coordinate (-10)", "X coordinate"},
      {K::Value, 0x80000000u, "value (-2147483648)", "value"},
      {K::ColorIndex, 0xFFFFFFF6u, "color index (4294967286)", "color index"},
      {K::AsciiCode, 0x141, "ASCII code: 65 ('A')", "ASCII code"},
      {K::AsciiCode, 127, "ASCII code (127)", "ASCII code"},
      {K::AsciiCode, 32, "ASCII code: 32 (' ')", "ASCII code"},
      {K::AsciiCode, 126, "ASCII code: 126 ('~')", "ASCII code"},
      {K::PsgData, 5, "PSG data (0x05)", "PSG data"},
      {K::PsgData, 0x1AB, "PSG data (0x1AB)", "PSG data"},
      {K::RgbColor, 0x777, "RGB color (0x777)", "RGB color"},
      {K::RgbColor, 7, "RGB color (0x007)", "RGB color"},
      {K::RgbColor, 0xABCD, "RGB color (0xABCD)", "RGB color"},
      {K::TextEffects, 0x1F, "text effects (0x1f)", "text effects"},
      {K::MemoryAddress, 0xFF8240, "memory address ($FF8240)", "memory address"},
      {K::StringPointer, 0x1234, "string pointer", "string pointer"},
      {K::StringLength, 12, "string length (12)", "string length"},
      {K::BytesToAllocate, 4096, "bytes to allocate (4096 bytes)", "bytes to allocate"},
      {K::DelaySeconds, 3, "delay: 3s", "delay seconds"},
      {K::NoteFrequency, 440, "note / frequency (440)", "note / frequency"},
      {K::LengthInBytes, 16, "length in bytes (16 bytes)", "length in bytes"},
      {K::SourcePointer, 9, "source pointer", "source pointer"},
  };
  for (const Case& c : cases) {
    // The own text stays empty, which is right for these kinds because their words come from the
    // kind.
    const GfaParameter p{c.kind, "", false, 0};
    EXPECT_EQ(gfa_argument_text(p, true, c.value), c.known) << c.known;
    // The value is still passed in, which shows that the flag alone decides whether it is used.
    EXPECT_EQ(gfa_argument_text(p, false, c.value), c.unknown) << c.known;
  }
  // Floats show their name only; a named value shows its value unsigned.
  for (const K kind : {K::FloatValue, K::FloatConstant}) {
    // One entry covers one of the three registers of a float, so the 7 held there is not the
    // float's value and stays out of the text.
    const GfaParameter limit{kind, "loop limit", false, 0};
    EXPECT_EQ(gfa_argument_text(limit, true, 7), "loop limit (float)");
    EXPECT_EQ(gfa_argument_text(limit, false, 7), "loop limit (float)");
  }
  const GfaParameter button{K::NamedValue, "default button", false, 0};
  // The same bits would read -1 for a coordinate, where the value is taken as signed.
  EXPECT_EQ(gfa_argument_text(button, true, 0xFFFFFFFFu), "default button (4294967295)");
  EXPECT_EQ(gfa_argument_text(button, false, 2), "default button");
}

TEST(GfaArgumentText, FrameVariablesNamedOnlyForDescriptorsAtNegativeA5) {
  // Builds the operand d(A5), with register number 5 as the base.
  const auto a5 = [](std::int16_t d) { return m::Operand(m::AddrDisp{5, d}); };
  struct Case {
    K kind;
    m::Operand source;
    std::string_view text;
  };
  // The name is the negated displacement in at least four lower-case hex digits: -16 gives 0010
  // and -$ABC gives 0abc. The lowest displacement, -32768, must give 8000, although 32768 does not
  // fit a signed 16-bit value. The ending tells the type: $ for a string, ! for a float and () for
  // an array. A positive displacement, another base register, a data register or an empty operand
  // leaves the plain words.
  const Case cases[] = {
      {K::StringDescriptor, a5(-16), "string descriptor (s_0010$)"},
      {K::FloatVariablePointer, a5(-16), "float variable (f_0010!)"},
      {K::ArrayDescriptor, a5(-0x1234), "array descriptor (arr_1234())"},
      {K::StringDescriptor, a5(-32768), "string descriptor (s_8000$)"},
      {K::StringDescriptor, a5(-0xABC), "string descriptor (s_0abc$)"},
      {K::StringPointer, a5(-16), "string pointer"},
      {K::Value, a5(-16), "value (5)"},
      {K::StringDescriptor, a5(16), "string descriptor"},
      {K::StringDescriptor, m::Operand(m::AddrDisp{4, -16}), "string descriptor"},
      {K::StringDescriptor, m::Operand(m::DataReg{0}), "string descriptor"},
      {K::ArrayDescriptor, m::Operand(), "array descriptor"},
  };
  for (const Case& c : cases) {
    // The value 5 is passed as known for these rows, so a row without it shows that the kind does
    // not print values.
    EXPECT_EQ(gfa_argument_text_for_operand({c.kind, "", true, 0}, true, 5, c.source), c.text) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Recognition tests over bytes

std::vector<std::uint8_t> gfa_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The hex escape stops before H because H is not a hex digit. The whole string is 22 bytes, the
// length that the cut-short case reduces by one.
const std::string kBanner = "\x1bHGFA BASIC RUN ONLY\r\n";

TEST(GfaRuntimeMarker, BannerAnywhereCompareOnlyAtEvenOffsets) {
  struct Case {
    std::string bytes;
    bool marked;
    std::string_view what;
  };
  // Six bytes: the opcode word and the long immediate GfAB. The rest of the signature, ASIC, is
  // added by the cases at different distances.
  const std::string cmpi = std::string("\x0c\x90GfAB", 6);
  // The offsets count from the opcode: 6 bytes plus 30 blanks put ASIC at 36, the last place
  // accepted, and one more blank puts it at 37. At least 14 bytes must be there, so 13 fail even
  // though they hold both parts of the signature. Among the second bytes tried, $39, $90 and $B9
  // are accepted and $98 is not.
  const Case cases[] = {
      {"x" + kBanner, true, "banner at an odd offset"},
      {kBanner, true, "banner alone (22 bytes)"},
      {kBanner.substr(0, 21), false, "banner cut short"},
      {cmpi + std::string(30, ' ') + "ASIC", true, "ASIC starting at i+36"},
      {cmpi + std::string(31, ' ') + "ASIC", false, "ASIC starting at i+37"},
      {cmpi + "ASIC" + std::string(4, ' '), true, "ASIC right after GfAB (14 bytes)"},
      {cmpi + "ASIC" + std::string(3, ' '), false, "13 bytes"},
      {"x" + cmpi + "ASIC" + std::string(4, ' '), false, "CMPI at an odd offset"},
      {std::string("\x0c\x98GfABASIC    ", 14), false, "second byte outside the CMPI forms"},
      {std::string("\x0c\x39GfABASIC    ", 14), true, "CMPI to an absolute long"},
      {std::string("\x0c\xb9GfABASIC    ", 14), true, "last of the B0-B9 forms"},
      {std::string("\x0d\x90GfABASIC    ", 14), false, "not a CMPI"},
      {std::string("\x0c\x90GFABASIC    ", 14), false, "signature case counts"},
      {"", false, "nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(has_gfa_runtime_marker(gfa_bytes(c.bytes)), c.marked) << c.what;
}

TEST(GfaA6BaseSetup, FirstPositiveEvenDisplacementWins) {
  using W = std::vector<std::uint8_t>;
  // The expected setup holds the displacement first, then the byte offset of the instruction.
  struct Case {
    W bytes;
    std::optional<GfaA6BaseSetup> setup;
  };
  // The bytes 4D ED are LEA d(A5),A6. In the first row displacement 0 is passed over, and the
  // search goes on to $0100 at offset 4. Odd $0101 and negative $FF00 give nothing. In the last
  // row $7FFE, the largest even positive displacement, is found at offset 2, and the later one is
  // not considered.
  const Case cases[] = {
      {{0x4D, 0xED, 0x00, 0x00, 0x4D, 0xED, 0x01, 0x00}, GfaA6BaseSetup{0x0100, 4}},
      {{0x4D, 0xED, 0x01, 0x01}, std::nullopt},
      {{0x4D, 0xED, 0xFF, 0x00}, std::nullopt},
      {{0x4D, 0xED, 0x01}, std::nullopt},  // under 4 bytes
      {{0x00, 0x4D, 0xED, 0x01, 0x00, 0x00}, std::nullopt},  // odd offset
      {{0x4E, 0x71, 0x4D, 0xED, 0x7F, 0xFE, 0x4D, 0xED, 0x00, 0x02}, GfaA6BaseSetup{0x7FFE, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_gfa_a6_base_setup(c.bytes), c.setup);
}

// A pattern of `length` bytes starting with `head`, the rest counting up.
GfaPatternEntry gfa_test_pattern(std::vector<std::uint8_t> head, std::size_t length,
                                 GfaSignatureVariants variants, std::string_view name = "gfa_x") {
  // The stored variants are bit flags, and the caller's head supplies the first word under which
  // the pattern is indexed.
  GfaPatternEntry e;
  e.signature.name = std::string(name);
  e.signature.family = SignatureFamily::GfaBasic;
  e.signature.pattern = std::move(head);
  // The filler depends on the position alone, byte 15 being $1F for instance. Patterns with the
  // same head therefore agree up to the end of the shorter one, so that several lengths can match
  // the same code.
  while (e.signature.pattern.size() < length) {
    e.signature.pattern.push_back(static_cast<std::uint8_t>(0x10 + e.signature.pattern.size()));
  }
  // Starts with full comparison of the bytes. Tests that need a looser or shorter mask change it
  // afterwards.
  e.signature.mask.assign(length, 0xFF);
  e.object = "X.O";
  e.variants = variants;
  return e;
}

TEST(GfaPatternFlags, LongestMatchDecidesEqualLengthsJoin) {
  // The code is itself a 24-byte pattern, so an unchanged pattern of the same head and at most 24
  // bytes matches it.
  const std::vector<std::uint8_t> code = gfa_test_pattern({0x4E, 0x56}, 24, 0).signature.pattern;
  struct Case {
    std::vector<GfaPatternEntry> table;
    std::optional<GfaSignatureVariants> flags;
    std::string_view what;
  };
  const auto p = [](std::size_t n, GfaSignatureVariants v) { return gfa_test_pattern({0x4E, 0x56}, n, v); };
  // Byte 15 changes from $1F to $5F, beyond the first 12 bytes, so the shorter pattern beside it
  // still matches.
  GfaPatternEntry differs = p(20, 0x01);
  differs.signature.pattern[15] ^= 0x40;
  // Mask $BF leaves out bit $40, the one bit that differs, so this 20-byte pattern matches again
  // and beats the 12-byte one.
  GfaPatternEntry masked = differs;
  masked.signature.mask[15] = 0xBF;
  // Byte 10 differs and lies past the four mask bytes. If missing mask bytes were taken as zero,
  // this pattern would match.
  GfaPatternEntry short_mask = p(20, 0x02);
  short_mask.signature.mask.resize(4);  // the rest counts as $FF
  short_mask.signature.pattern[10] ^= 1;
  // The pattern's 12 bytes match, but the minimum of 25 exceeds the 24 bytes of code, so the
  // length test alone rejects it.
  GfaPatternEntry too_long_min = p(12, 0x02);
  too_long_min.signature.min_length = 25;
  GfaPatternEntry other_key = gfa_test_pattern({0x4E, 0x57}, 12, 0x02);
  // Flags are joined for matches of equal greatest length: $1C and $03 give $1F. When 20 bytes
  // match, the flags of the 12-byte pattern are dropped, so its $03 is absent from $1C.
  const Case cases[] = {
      {{p(12, 0x03), p(20, 0x1C)}, 0x1C, "20 bytes beat 12"},
      {{p(20, 0x1C), p(20, 0x03)}, 0x1F, "two of 20 bytes are ORed"},
      {{p(12, 0x03)}, 0x03, "one match"},
      {{p(25, 0x03)}, std::nullopt, "pattern longer than the code"},
      {{differs, p(12, 0x10)}, 0x10, "a differing byte"},
      {{masked, p(12, 0x10)}, 0x01, "the differing byte masked out"},
      {{short_mask}, std::nullopt, "missing mask bytes compare"},
      {{too_long_min}, std::nullopt, "code under the minimum length"},
      {{other_key}, std::nullopt, "another first word"},
      {{}, std::nullopt, "empty table"},
  };
  for (const Case& c : cases) {
    // The index is rebuilt for each case because its numbers are positions in that case's table.
    const GfaPatternIndex index = build_gfa_pattern_index(c.table);
    EXPECT_EQ(gfa_pattern_flags_in(code, c.table, index), c.flags) << c.what;
  }
  const std::vector<GfaPatternEntry> one = {p(2, 0x03)};
  const GfaPatternIndex index = build_gfa_pattern_index(one);
  // Two bytes are enough when the pattern is just the first word. One byte cannot form the key, so
  // the next call finds nothing.
  EXPECT_EQ(gfa_pattern_flags_in(std::span(code).first(2), one, index), 0x03);
  EXPECT_EQ(gfa_pattern_flags_in(std::span(code).first(1), one, index), std::nullopt);
}

TEST(GfaPatternIndex, KeyedByStoredFirstWordInTableOrder) {
  // The third pattern is a single byte. It has no first word to be indexed by, so position 2 is
  // absent from the expected index.
  std::vector<GfaPatternEntry> table = {
      gfa_test_pattern({0x4E, 0x56}, 8, 0x1F), gfa_test_pattern({0x20, 0x6F}, 8, 0x1F),
      gfa_test_pattern({0x4E}, 1, 0x1F), gfa_test_pattern({0x4E, 0x56}, 4, 0x1F),
      gfa_test_pattern({0x4E, 0x57}, 6, 0x1F)};
  // A masked first byte does not change the key.
  table[4].signature.mask[0] = 0x00;
  const GfaPatternIndex index = build_gfa_pattern_index(table);
  // Positions 0 and 3 share a key and stay in table order, though the later pattern is shorter.
  EXPECT_EQ(index, (GfaPatternIndex{{0x4E56, {0, 3}}, {0x206F, {1}}, {0x4E57, {4}}}));
  // Found only under the stored word, though its mask would accept $0E57.
  std::vector<std::uint8_t> code = table[4].signature.pattern;
  // The changed byte makes the lookup key $0E57, under which nothing is stored, so the mask is not
  // even consulted.
  code[0] = 0x0E;
  EXPECT_EQ(gfa_pattern_flags_in(code, table, index), std::nullopt);

  // The built-in table: one index for the run, over no pattern yet.
  EXPECT_EQ(&gfa_pattern_index(), &gfa_pattern_index());
  // These expectations hold for an empty table. Adding built-in patterns makes them fail, and they
  // must then be changed with it.
  EXPECT_TRUE(gfa_pattern_table().empty());
  EXPECT_TRUE(gfa_pattern_index().empty());
  EXPECT_EQ(gfa_pattern_flags_at(table[0].signature.pattern), std::nullopt);
  EXPECT_EQ(gfa_signature_object(0), std::nullopt);
}

// ---------------------------------------------------------------------------
// Instructions, assembled by GNU as

std::vector<m::DecodedInstruction> gfa_assembled(std::string_view source) {
  // A failed assembly is reported without stopping here, so the callers assert the instruction
  // count before they index the result.
  const auto out = mri_testing::assemble_mri(source, "gfa-recognition");
  EXPECT_EQ(out.status, 0) << out.errors;
  std::vector<m::DecodedInstruction> insns;
  for (std::size_t at = 0; at < out.bytes.size();) {
    // The decoder gets what is left of the code, with the byte offset as the address, so the
    // program is taken to start at 0.
    const auto insn = m::decode_instruction(std::span(out.bytes).subspan(at), out.bytes.size() - at,
                                            static_cast<std::uint32_t>(at), m::CpuModel::M68000,
                                            m::FpuKind::None, m::LaterForms::As68030);
    insns.push_back(insn);
    // Advances by at least one word, so an instruction decoded with length 0 cannot keep the loop
    // at the same place.
    at += std::max<std::size_t>(insn.length, 2);
  }
  return insns;
}

TEST(GfaLoadedValues, ConstantsAndStringPointers) {
  // The numbers beside the instructions are their positions in the decoded list and the keys of
  // the table below.
  const auto insns = gfa_assembled(
      " moveq #-1,d0\n"          // 0
      " clr.w d0\n"              // 1
      " move.w #$8000,d1\n"      // 2
      " lea $1234.l,a1\n"        // 3
      " lea $1234.l,a2\n"        // 4
      " lea $1234,a2\n"          // 5
      " pea $1234.l\n"           // 6
      " move.l #$1234,-(a7)\n"   // 7
      " move.l #$1234,-(a6)\n"   // 8
      " movea.l #$1234,a2\n"     // 9
      " moveq #127,d2\n"         // 10
      " move.l d0,d1\n"          // 11
      " add.w #5,d0\n"           // 12
      " pea 4(a0)\n"             // 13
      " clr.l -(a7)\n");         // 14
  // The table uses positions, so a different count would pair rows with the wrong instructions or
  // read past the end.
  ASSERT_EQ(insns.size(), 15u);
  struct Case {
    std::size_t at;
    std::optional<std::int32_t> constant;
    std::optional<std::uint32_t> pointer;
  };
  // A string pointer counts when it goes to A2 or is pushed on A7. Row 3 loads A1 and row 8 pushes
  // through A6, so neither gives one. Address loads by LEA and PEA are not constants, while MOVE.L
  // #$1234,-(A7) is both. CLR gives constant 0 but no pointer, as row 14 shows. Copies, additions
  // and register-relative addresses give neither.
  const Case cases[] = {
      {0, -1, {}},           {1, 0, {}},      {2, {}, {}},     {3, {}, {}},
      {4, {}, 0x1234},       {5, {}, 0x1234}, {6, {}, 0x1234}, {7, 0x1234, 0x1234},
      {8, 0x1234, {}},       {9, 0x1234, 0x1234}, {10, 127, {}}, {11, {}, {}},
      {12, {}, {}},          {13, {}, {}},    {14, 0, {}},
  };
  for (const Case& c : cases) {
    const m::DecodedInstruction& insn = insns[c.at];
    // Row 2 is left out here because its constant is compared below with the immediate that the
    // decoder delivers.
    if (c.at != 2) {
      EXPECT_EQ(loaded_constant_value(insn), c.constant) << insn.mnemonic << " #" << c.at;
    }
    EXPECT_EQ(string_pointer_setup_value(insn), c.pointer) << insn.mnemonic << " #" << c.at;
  }
  // MOVE.W #$8000: the immediate as the decoder gives it, not narrowed again.
  const auto* imm = insns[2].operands[0].get<m::Immediate>();
  // A null result means that the operand is not an immediate, so this must stop the test before
  // the value is read.
  ASSERT_NE(imm, nullptr);
  EXPECT_EQ(loaded_constant_value(insns[2]), static_cast<std::int32_t>(imm->value));
}

TEST(GfaFlowEnd, BranchesCallsReturnsAndTrapsEndStraightLineFlow) {
  const auto insns = gfa_assembled(
      " bra.s *+4\n bsr.s *+4\n beq.s *+4\n dbf d0,*\n jmp (a0)\n jsr (a0)\n rts\n rte\n"
      " trap #1\n trapv\n stop #$2700\n reset\n illegal\n"
      " nop\n move.l d0,d1\n lea 4(a0),a1\n");
  ASSERT_EQ(insns.size(), 16u);
  for (std::size_t i = 0; i < insns.size(); ++i) {
    // The first 13 instructions, 0 to 12, end the flow and the last three do not. Conditional
    // branches and calls count as ends although execution may reach the next instruction, and so
    // does RESET. A new instruction must go into the right group and move this limit.
    EXPECT_EQ(gfa_ends_straight_line_flow(insns[i]), i < 13) << insns[i].mnemonic;
  }
}

}  // namespace
}  // namespace zuviz
