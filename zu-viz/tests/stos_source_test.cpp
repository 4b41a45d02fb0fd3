// Reading tokenised STOS BASIC sources. No real .BAS file is at hand (and
// real ones would not carry the reader's magic), so each source is built by
// hand: the magic, 68 unread bytes, then lines of (length, number, tokens).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_source.hpp"

namespace zuviz {
namespace {

using FileBytes = std::vector<std::uint8_t>;

FileBytes header() {
  FileBytes out(kStosSourceMagic.begin(), kStosSourceMagic.end());
  out.resize(78, 0);
  return out;
}

// One line: the length word counts the four header bytes.
void add_line(FileBytes& out, std::uint16_t number, const FileBytes& tokens) {
  const auto length = static_cast<std::uint16_t>(tokens.size() + 4);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.push_back(static_cast<std::uint8_t>(number >> 8));
  out.push_back(static_cast<std::uint8_t>(number));
  out.insert(out.end(), tokens.begin(), tokens.end());
}

FileBytes source(std::initializer_list<std::pair<std::uint16_t, FileBytes>> lines) {
  FileBytes out = header();
  for (const auto& [number, tokens] : lines) add_line(out, number, tokens);
  out.push_back(0);
  out.push_back(0);
  return out;
}

// A variable token at line offset `at` (the token's own offset in the
// file decides the alignment): $FA, padding to an even offset, the flags,
// three bytes, the name.
void variable(FileBytes& tokens, std::size_t file_offset_of_token, std::uint8_t type, std::string_view name) {
  tokens.push_back(0xFA);
  if ((file_offset_of_token + 1) % 2 != 0) tokens.push_back(0xEE);
  tokens.push_back(static_cast<std::uint8_t>(type | name.size()));
  tokens.insert(tokens.end(), {0, 0, 0});
  tokens.insert(tokens.end(), name.begin(), name.end());
}

// The tokens of a line whose tokens start at file offset `start`, built by
// `build` that appends tokens knowing their offsets.
template <typename Build>
FileBytes tokens_at(std::size_t start, Build build) {
  FileBytes tokens;
  build(tokens, [&tokens, start] { return start + tokens.size(); });
  return tokens;
}

constexpr std::size_t kFirstTokens = 78 + 4;

StosSourceProgram read_ok(const FileBytes& bytes) {
  const auto program = parse_stos_source_variables(bytes);
  EXPECT_TRUE(program.has_value()) << (program ? "" : fmt_stos_source_error(program.error()));
  return program.value_or(StosSourceProgram{});
}

TEST(StosSource, HeaderAndLengthErrors) {
  FileBytes short_file = header();
  short_file.pop_back();
  EXPECT_EQ(parse_stos_source_variables(short_file).error(), StosSourceError::not_tokenized());
  FileBytes other = header();
  other[0] = 'm';
  EXPECT_EQ(parse_stos_source_variables(other).error(), StosSourceError::not_tokenized());
  EXPECT_EQ(parse_stos_source_variables(header()).error(), StosSourceError::cut_short(78));
  FileBytes one_more = header();
  one_more.push_back(0);
  EXPECT_EQ(parse_stos_source_variables(one_more).error(), StosSourceError::cut_short(78));
  EXPECT_EQ(read_ok(source({})), StosSourceProgram{});

  FileBytes three = header();
  three.insert(three.end(), {0, 3, 0, 10, 0, 0});
  EXPECT_EQ(parse_stos_source_variables(three).error(), StosSourceError::cut_short(78));
  // The second line claims more bytes than the file holds.
  FileBytes second = source({{10, {0x10, 0x00}}});
  second.resize(second.size() - 2);
  second.insert(second.end(), {0, 100, 0, 20});
  EXPECT_EQ(parse_stos_source_variables(second).error(), StosSourceError::cut_short(78 + 6));
}

TEST(StosSource, ErrorTexts) {
  EXPECT_EQ(fmt_stos_source_error(StosSourceError::not_tokenized()),
            "not a tokenized STOS program (no \"Marvendolt\" header)");
  EXPECT_EQ(fmt_stos_source_error(StosSourceError::cut_short(78)), "the program is cut short at byte 0x4e");
  EXPECT_EQ(fmt_stos_source_error(StosSourceError::cut_short(0x1F2)), "the program is cut short at byte 0x1f2");
}

TEST(StosSource, VariableTokenAlignment) {
  // At an odd file offset the flags byte follows at once; at an even one
  // it is two bytes on.
  for (const std::size_t padding : {0u, 1u}) {
    FileBytes tokens(padding, 0x01);  // one-byte tokens
    const std::size_t token_at = kFirstTokens + padding;
    variable(tokens, token_at, 0x00, "AB");
    tokens.push_back(0x00);
    const auto program = read_ok(source({{10, tokens}}));
    ASSERT_EQ(program.variables.size(), 1u) << padding;
    EXPECT_EQ(program.variables[0], (SourceVariable{"AB", false})) << padding;
  }
}

TEST(StosSource, NamesTakeTheirTypeSuffix) {
  struct Case {
    std::uint8_t type;
    std::string_view name;
    SourceVariable read;
  } cases[] = {
      {0x80, "A", {"A$", false}},   {0x40, "B#", {"B#", false}}, {0xC0, "S$", {"S$#", false}},
      {0x20, "T", {"T", true}},     {0x40, "C", {"C#", false}},  {0x80, "D$", {"D$", false}},
      {0xA0, "N", {"N$", true}},    {0x00, "P", {"P", false}},
  };
  for (const Case& c : cases) {
    const FileBytes tokens = tokens_at(kFirstTokens, [&](FileBytes& t, auto at) { variable(t, at(), c.type, c.name); });
    const auto program = read_ok(source({{10, tokens}}));
    ASSERT_EQ(program.variables.size(), 1u) << c.name;
    EXPECT_EQ(program.variables[0], c.read) << c.name;
  }
}

TEST(StosSource, VariablesLinesAndMarks) {
  const FileBytes line10 = tokens_at(kFirstTokens, [](FileBytes& t, auto at) {
    variable(t, at(), 0, "X");
    t.push_back(0x20);
    variable(t, at(), 0, "Y");
    variable(t, at(), 0, "X");
    variable(t, at(), 0x20, "X");  // the array X is another variable
  });
  const std::size_t line20_at = kFirstTokens + line10.size() + 4;
  const FileBytes line20 = tokens_at(line20_at, [](FileBytes& t, auto at) {
    t.push_back(0x82);
    variable(t, at(), 0, "Y");
    variable(t, at(), 0, "Z");
    t.push_back(0x82);
    t.push_back(0x82);
    variable(t, at(), 0, "W");
    t.insert(t.end(), {0x82, 0xB8, 0x07});
    variable(t, at(), 0, "X");
  });
  const auto program = read_ok(source({{10, line10}, {20, line20}}));
  EXPECT_EQ(program.variables, (std::vector<SourceVariable>{{"X", false}, {"Y", false}, {"X", true}, {"Z", false},
                                                            {"W", false}}));
  ASSERT_EQ(program.lines.size(), 2u);
  EXPECT_EQ(program.lines[0], (SourceLine{10, {0, 1, 2}, {}}));
  EXPECT_EQ(program.lines[1], (SourceLine{20, {1, 3, 4, 0}, {1, 4}}));
}

TEST(StosSource, OperandsAndTheirReach) {
  // Operand tokens are stepped over whole: a 4-byte and an 8-byte operand,
  // a string, a byte operand; a zero byte ends the line's tokens.
  const FileBytes tokens = tokens_at(kFirstTokens, [](FileBytes& t, auto at) {
    t.push_back(0x98);  // at an even offset: one byte of padding
    if (at() % 2 != 0) t.push_back(0);
    t.insert(t.end(), {0xFA, 0xFA, 0xFA, 0xFA});  // operand bytes that look like tokens
    t.push_back(0xFF);
    if (at() % 2 != 0) t.push_back(0);
    t.insert(t.end(), 8, 0xFA);
    t.push_back(0xFC);
    if (at() % 2 != 0) t.push_back(0);
    t.insert(t.end(), {0, 0, 0, 3, 0xFA, 0xFA, 0xFA});
    t.insert(t.end(), {0xB8, 0xFA});
    variable(t, at(), 0, "V");
    t.push_back(0x00);
    t.insert(t.end(), {0xFA, 0x01});  // after the end of the tokens
  });
  const auto program = read_ok(source({{10, tokens}}));
  EXPECT_EQ(program.variables, (std::vector<SourceVariable>{{"V", false}}));
}

TEST(StosSource, CutShortWhereTheOperandEnds) {
  // A string whose length runs past the file: cut short where it would end.
  FileBytes file = header();
  const FileBytes tokens = {0xFC, 0x00, 0x00, 0x00, 0x00, 0x10};  // the token at 82, its length at 84
  add_line(file, 10, tokens);
  EXPECT_EQ(parse_stos_source_variables(file).error(), StosSourceError::cut_short(84 + 4 + 0x10));
  // A variable whose name runs past the end of the line (inside the file).
  FileBytes line = header();
  FileBytes name_past = {0xFA, 0x00, 0x05, 0, 0, 0, 'A'};  // name of 5 at 88, the line ends at 89
  add_line(line, 10, name_past);
  line.insert(line.end(), {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(parse_stos_source_variables(line).error(), StosSourceError::cut_short(88 + 5));
  // The same at the end of the file: cut at the name's start.
  FileBytes at_end = header();
  add_line(at_end, 10, name_past);
  EXPECT_EQ(parse_stos_source_variables(at_end).error(), StosSourceError::cut_short(88));
}

TEST(StosSource, SlotMaps) {
  const std::vector<SourceVariable> variables = {{"A", false}, {"B#", false}, {"Q", true}, {"Z#", true}, {"E", false}};
  const std::map<std::uint32_t, std::string> expected = {
      {100, "A"}, {104, "B#"}, {112, "Q()"}, {116, "Z#()"}, {120, "E"}};
  EXPECT_EQ(source_variable_slot_map(variables, 100), expected);
  EXPECT_EQ(source_variable_slot_map_from_base(variables, 102), expected);
  EXPECT_EQ(source_variable_slot_map_from_base(variables, 1).begin()->first, 0u);
  EXPECT_EQ(source_variable_slot_size({"B#", false}), 8u);
  EXPECT_EQ(source_variable_slot_size({"B#", true}), 4u);
  EXPECT_EQ(source_variable_slot_size({"B$", false}), 4u);
  // Offsets wrap; a later slot at an offset replaces the earlier one.
  const std::vector<SourceVariable> two = {{"A", false}, {"B", false}};
  const auto wrapped = source_variable_slot_map(two, 0xFFFFFFFC);
  EXPECT_EQ(wrapped, (std::map<std::uint32_t, std::string>{{0, "B"}, {0xFFFFFFFC, "A"}}));
}

}  // namespace
}  // namespace zuviz
