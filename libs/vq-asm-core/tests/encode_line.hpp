// One source line encoded in the final pass for a target CPU, through the
// instruction statement encoder as the statement executor calls it: the
// words written and the reports, for the encoder tests.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/encoder.hpp"

namespace vq::assembler::testing {

struct Result {
  std::vector<std::uint16_t> words;
  std::vector<std::string> messages;  // "E:..." or "W:..."
  std::vector<AsmDiagnostic> records;
  std::string text;
  bool parsed = false;
  bool encoded = false;
  // A service this line needs is not built yet.
  bool needs_missing_service = false;
};

inline std::vector<std::uint16_t> words_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  }
  return words;
}

// One line assembled in the final pass for a target CPU. The integer
// encoder behind the chain is built elsewhere; the report of a stand-in is
// kept apart from the messages. `strict`: the line must parse.
inline Result assemble(std::string line, std::uint8_t cpu, const DiagnosticLevels& levels = kDefaultDiagnosticLevels,
                       AsmDialect dialect = AsmDialect::Devpac3, bool strict = true) {
  Result r;
  r.text = "\t" + line + "\n";
  AsmOptions options = testing::fully_optimised();
  options.dialect = dialect;
  options.cpu = cpu;
  Fresh fresh(options);
  Assembler& a = fresh.a;
  a.source_text = r.text;
  a.current_source_text = r.text;
  DiagnosticSink parse_sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const auto statements =
      parse_source(dialect, dialect_features(dialect), r.text, "t.s", nullptr, MacroSnapshot{}, parse_sink).statements;
  r.parsed = !parse_sink.has_errors && statements.size() == 1;
  if (strict) {
    EXPECT_FALSE(parse_sink.has_errors) << line;
    EXPECT_EQ(statements.size(), 1u) << line;
  }
  if (!r.parsed) return r;
  a.symbols.final_pass = true;
  DiagnosticSink sink = new_diagnostic_sink(levels);
  r.encoded = encode_instruction_statement(a, statements.front(), true, sink).encoded != 0;
  r.words = words_of(a.text.content);
  for (const AsmDiagnostic& d : sink.records) {
    if (d.message.find("is not available yet") != std::string::npos) {
      r.needs_missing_service = true;
      continue;
    }
    r.messages.push_back((d.severity == Severity::Error ? "E:" : "W:") + d.message);
    r.records.push_back(d);
  }
  return r;
}

inline std::string hex(const std::vector<std::uint16_t>& words) {
  std::string s;
  for (std::uint16_t w : words) s += fmt::format("{}{:04X}", s.empty() ? "" : " ", w);
  return s;
}

struct EncodeCase {
  const char* line;
  std::uint8_t cpu;
  const char* words;  // "" for none
  std::vector<std::string> messages;
};

inline void check(const EncodeCase& c, const DiagnosticLevels& levels = kDefaultDiagnosticLevels) {
  const Result r = assemble(c.line, c.cpu, levels);
  EXPECT_TRUE(r.encoded) << c.line;
  EXPECT_EQ(hex(r.words), c.words) << c.line;
  EXPECT_EQ(r.messages, c.messages) << c.line;
}

// The same instruction in this assembler's syntax and in GNU as's, for a
// target CPU code (0 68000 ... 5 68060).
struct GasCase {
  const char* ours;
  const char* gas;
  std::uint8_t cpu;
};

// Each line gives GNU as's words (for its -m680x0) and no message.
inline void check_against_gas(const std::vector<GasCase>& cases) {
  for (const GasCase& c : cases) {
    const GasResult gas = assemble_with_gas(std::string(c.gas) + "\n", fmt::format("-m680{}0", c.cpu == 5 ? 6 : c.cpu));
    VQ_REQUIRE_GAS(gas);
    ASSERT_TRUE(gas.accepted) << c.gas;
    const Result r = assemble(c.ours, c.cpu);
    EXPECT_EQ(hex(r.words), hex(words_of(gas.text))) << c.ours;
    EXPECT_TRUE(r.messages.empty()) << c.ours << ": " << r.messages.front();
  }
}

}  // namespace vq::assembler::testing
