// Naming the variable slots of a compiled STOS program: from its own tables,
// from its code alone, or from the tokenised source checked line by line
// against the code. No compiled program or source is at hand: texts are
// built from the header layout, code is assembled at test time and the
// sources are built from the tokenised format.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_source.hpp"
#include "stos/stos_variables.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using stos_test::gemdos_file;
using stos_test::StosText;
using Slots = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

constexpr std::uint32_t kBase = 0x30000;

// A text whose relocation stream (from text index 1200) names variable
// slots through the longs at 900, 910, ... and whose variable table sits at
// text index 1300.
StosText tabled_text() {
  StosText text(1400);
  text.put32(900, 0x2000).put32(910, 0x2008).put32(920, 0x2000).put32(930, 0x2010);
  text.put32(940, 0x2011).put32(950, 0);
  std::vector<std::uint8_t> stream(7, 0x01);  // position 2 + 7 * 126 = 884
  stream.insert(stream.end(), {0x90, 0x40,    // 900: slot $2000, float
                               0x8A, 0x80,    // 910: slot $2008, string
                               0x8A, 0x20,    // 920: slot $2000 again, array
                               0x0A,          // 930: a relocated long, no variable
                               0x8A, 0x80,    // 940: odd, no slot
                               0x8A, 0x80,    // 950: zero, no slot
                               0x00});
  text.put32(150, 1198).put_bytes(1200, stream);
  text.put32(166, 1298);
  text.put32(1300, 0x80000010).put32(1304, 0x00002008).put32(1308, 0x80000000).put32(1312, 0x11);
  text.put32(1316, 0).put32(1320, 0x3000);
  return text;
}

TEST(StosCompiledVariables, SlotsFromTheProgramTables) {
  EXPECT_EQ(compiled_variable_slots(tabled_text().bytes()),
            (Slots{{0x10, 0xA0}, {0x2000, 0x60}, {0x2008, 0x80}}));
  StosText no_stream = tabled_text();
  no_stream.put32(150, 0);
  EXPECT_TRUE(compiled_variable_slots(no_stream.bytes()).empty());
  no_stream.put32(150, 1398);  // the stream would start at the text's end
  EXPECT_TRUE(compiled_variable_slots(no_stream.bytes()).empty());
  StosText no_marker = tabled_text();
  no_marker.bytes()[546] = 0;
  EXPECT_TRUE(compiled_variable_slots(no_marker.bytes()).empty());
  // A table that reaches the text's end without its zero long.
  StosText open_table = tabled_text();
  open_table.put32(166, 1390).put32(1392, 0x00002020).put32(1396, 0x80002030);
  EXPECT_EQ(compiled_variable_slots(open_table.bytes()),
            (Slots{{0x2000, 0x60}, {0x2008, 0x80}, {0x2020, 0x80}, {0x2030, 0xA0}}));
}

using CodeText = stos_test::CodeImage;

// `code` assembled into `text` at text index 100.
std::optional<CodeText> with_code(StosText text, std::string_view code) {
  return stos_test::code_image(code, kBase, text.bytes(), 100);
}

TEST(StosVariableLabels, NamesFromTheTables) {
  const auto file = gemdos_file(tabled_text().bytes());
  const StosDecodeContext context{};
  EXPECT_EQ(stos_variable_labels(file, std::nullopt, {}, context),
            (StosVariableNames{{0x10, "STOS_VAR_0$()"}, {0x2000, "STOS_VAR_1#()"}, {0x2008, "STOS_VAR_2$"}}));
  EXPECT_TRUE(stos_variable_labels(std::vector<std::uint8_t>(27, 0), std::nullopt, {}, context).empty());
}

TEST(StosVariableLabels, NamesFromTheCodeAlone) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // Text of 600 bytes: W = 598.
  const auto code = with_code(StosText(600), R"( lea (598).l,%a0
 lea (602).l,%a0
 lea (604).l,%a0
 lea (598+4096).l,%a0
 lea (594).l,%a0
 lea (606).l,%a1
 move.l (610).l,%d0
 lea (598).l,%a0
 lea (614).l,%a0)");
  ASSERT_TRUE(code);
  const auto file = gemdos_file(code->bytes);
  const auto& at = code->instructions;
  EXPECT_EQ(stos_variable_labels(file, std::nullopt, at, code->context()),
            (StosVariableNames{{598, "STOS_VAR_0"}, {602, "STOS_VAR_1"}, {614, "STOS_VAR_4"}}));
  EXPECT_EQ(stos_variable_labels(file, at[8], at, code->context()),
            (StosVariableNames{{598, "STOS_VAR_0"}, {602, "STOS_VAR_1"}}));
  // A text of 2 bytes or less has no variable area.
  std::vector<std::uint8_t> tiny = gemdos_file({0x4E, 0x75});
  EXPECT_TRUE(stos_variable_labels(tiny, std::nullopt, {}, code->context()).empty());
}

TEST(StosVariableComments, FirstNamedAbsoluteOperand) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto code = with_code(StosText(600), R"( move.l (0x100).l,(0x104).l
 move.l %d0,(0x104).l
 lea (0x108).l,%a0
 move.w (0x104).w,%d0
 move.l (0x108).l,(0x100).l
 clr.l (0x100).l)");
  ASSERT_TRUE(code);
  const StosVariableNames names = {{0x100, "A"}, {0x104, "B$"}};
  const auto& at = code->instructions;
  const StosComments all = {{at[0], "A"}, {at[1], "B$"}, {at[4], "A"}, {at[5], "A"}};
  EXPECT_EQ(stos_variable_comments(names, false, std::nullopt, at, code->context()), all);
  EXPECT_EQ(stos_variable_comments(names, false, at[1], at, code->context()), all);
  EXPECT_EQ(stos_variable_comments(names, true, at[1], at, code->context()), (StosComments{{at[0], "A"}}));
  EXPECT_TRUE(stos_variable_comments({}, false, std::nullopt, at, code->context()).empty());
}

// A matched program: one line of code per source line, each line's code the
// LEA abs.L,A0 of the slots it accesses (a NOP for none).
struct Matched {
  CodeText code;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // (address, line)
};

std::optional<Matched> matched(const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& lines) {
  std::string source;
  for (const auto& [line, slots] : lines) {
    source += " nop\n";
    for (const std::uint32_t s : slots) source += fmt::format(" lea ({:#x}).l,%a0\n", s);
  }
  auto code = with_code(StosText(600), source);
  if (!code) return std::nullopt;
  Matched m{*code, {}};
  std::size_t i = 0;
  for (const auto& [line, slots] : lines) {
    m.lines.emplace_back(m.code.instructions.at(i), line);
    i += 1 + slots.size();
  }
  return m;
}

StosVariableNames collect(const StosSourceProgram& source, std::uint32_t v, const Matched& m, bool with_lines = true) {
  return collect_stos_variables(source, v, m.code.instructions, m.code.context(),
                                with_lines ? std::span<const std::pair<std::uint32_t, std::uint32_t>>(m.lines)
                                           : std::span<const std::pair<std::uint32_t, std::uint32_t>>());
}

// The tokenised form of lines that mention variables, with an optional
// $82 mark before a variable, read back through the reader.
StosSourceProgram read_source(const std::vector<std::pair<std::uint16_t, std::vector<std::pair<std::string, bool>>>>& lines) {
  std::vector<std::uint8_t> bytes(kStosSourceMagic.begin(), kStosSourceMagic.end());
  bytes.resize(kStosSourceLinesStart, 0);
  for (const auto& [number, mentions] : lines) {
    std::vector<std::uint8_t> tokens;
    const std::size_t start = bytes.size() + 4;
    for (const auto& [name, marked] : mentions) {
      if (marked) tokens.push_back(0x82);
      tokens.push_back(0xFA);
      if ((start + tokens.size()) % 2 != 0) tokens.push_back(0);
      const std::uint8_t type = name.ends_with('$') ? 0x80 : name.ends_with('#') ? 0x40 : 0;
      const std::string bare = type != 0 ? name.substr(0, name.size() - 1) : name;
      tokens.push_back(static_cast<std::uint8_t>(type | bare.size()));
      tokens.insert(tokens.end(), {0, 0, 0});
      tokens.insert(tokens.end(), bare.begin(), bare.end());
    }
    tokens.push_back(0);
    const auto length = static_cast<std::uint16_t>(tokens.size() + 4);
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                               static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)});
    bytes.insert(bytes.end(), tokens.begin(), tokens.end());
  }
  bytes.insert(bytes.end(), {0, 0});
  const auto program = parse_stos_source_variables(bytes);
  EXPECT_TRUE(program.has_value());
  return program.value_or(StosSourceProgram{});
}

constexpr std::uint32_t kV = 0x1000;

TEST(StosSourceVariables, AMatchedSourceNamesEverySlot) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto source = read_source({{10, {{"A", false}, {"B$", false}}}, {20, {{"C#", false}, {"A", false}}}});
  // A at V, B$ at V + 4, C# at V + 8 (8 bytes).
  const auto m = matched({{10, {kV, kV + 4}}, {20, {kV + 8, kV}}});
  ASSERT_TRUE(m);
  EXPECT_EQ(collect(source, kV, *m), (StosVariableNames{{kV, "A"}, {kV + 4, "B$"}, {kV + 8, "C#"}}));
  EXPECT_TRUE(collect(source, 0, *m).empty());
}

TEST(StosSourceVariables, DisagreementsCostNames) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto two = read_source({{10, {{"A", false}}}, {20, {{"B", false}}}});
  struct Case {
    std::string what;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> code;
    StosVariableNames names;
  } cases[] = {
      {"B is never accessed", {{10, {kV}}, {20, {}}}, {}},
      {"an access to the middle of a slot", {{10, {kV, kV + 2}}, {20, {kV + 4}}}, {}},
      {"an access to a slot the source lacks", {{10, {kV}}, {20, {kV + 4, kV + 8}}}, {}},
      {"V + 4096 is outside the window", {{10, {kV, kV + 4096}}, {20, {kV + 4}}}, {{kV, "A"}, {kV + 4, "B"}}},
      {"A accessed only in line 20", {{10, {}}, {20, {kV, kV + 4}}}, {{kV + 4, "B"}}},
      {"A accessed in both lines", {{10, {kV}}, {20, {kV, kV + 4}}}, {{kV + 4, "B"}}},
      {"a line the source lacks", {{10, {kV}}, {20, {kV + 4}}, {30, {kV}}}, {{kV + 4, "B"}}},
  };
  for (const Case& c : cases) {
    const auto m = matched(c.code);
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(collect(two, kV, *m), c.names) << c.what;
  }
  // A string variable mentioned in line 10 but compiled into line 20.
  const auto three = read_source({{10, {{"A$", false}}}, {20, {{"B", false}, {"C", false}}}});
  const auto moved = matched({{10, {}}, {20, {kV, kV + 4, kV + 8}}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(collect(three, kV, *moved), (StosVariableNames{{kV + 4, "B"}, {kV + 8, "C"}}));
}

TEST(StosSourceVariables, WithoutALineTableOnlyMarkedVariablesStay) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto source = read_source({{10, {{"A", false}, {"M", true}}}, {20, {{"N", true}, {"A", false}}}});
  const auto m = matched({{10, {kV, kV + 4}}, {20, {kV + 8, kV}}});
  ASSERT_TRUE(m);
  EXPECT_EQ(collect(source, kV, *m, false), (StosVariableNames{{kV + 4, "M"}, {kV + 8, "N"}}));
  // With the line table, marked variables need no access in their line.
  const auto sparse = matched({{10, {kV, kV + 8}}, {20, {kV + 4, kV}}});
  ASSERT_TRUE(sparse);
  EXPECT_EQ(collect(source, kV, *sparse), (StosVariableNames{{kV, "A"}}));
}

TEST(StosSourceVariables, ArraysTakeFourBytes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  StosSourceProgram source;
  source.variables = {{"X", true}, {"B#", false}, {"C", false}};
  source.lines = {SourceLine{10, {0, 1, 2}, {}}};
  const auto m = matched({{10, {kV, kV + 4, kV + 12}}});
  ASSERT_TRUE(m);
  EXPECT_EQ(collect(source, kV, *m), (StosVariableNames{{kV, "X()"}, {kV + 4, "B#"}, {kV + 12, "C"}}));
}

}  // namespace
}  // namespace zuviz
