// A bench for the instruction encoders' tests: a fresh assembler whose
// lines are parsed and kept alive, encoded at the current text offset in a
// first or a final pass, with every configurable message reported as a
// warning so that the tests see what a user who asks for it would see.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler::testing {

inline DiagnosticLevels all_reported() {
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  for (std::uint8_t& l : levels) {
    if (l == 0) l = 1;
  }
  return levels;
}

inline AsmOptions with_cpu(std::uint8_t code) {
  AsmOptions o = testing::fully_optimised();
  o.cpu = code;
  return o;
}

struct Bench {
  explicit Bench(AsmOptions options = fully_optimised(), AsmDialect dialect = AsmDialect::Devpac3) : f(with(options, dialect)) {}

  static AsmOptions with(AsmOptions options, AsmDialect dialect) {
    options.dialect = dialect;
    return options;
  }

  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(all_reported());
  std::deque<Parsed> lines;

  Assembler& a() { return f.a; }

  // Parsed in place: the statement's names point into the kept text.
  const AsmStatement& parse(std::string text) {
    Parsed& p = lines.emplace_back();
    p.text = std::move(text);
    const AsmDialect dialect = f.a.options.dialect;
    DiagnosticSink parse_sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    p.statements =
        parse_source(dialect, dialect_features(dialect), p.text, "t.s", nullptr, MacroSnapshot{}, parse_sink).statements;
    EXPECT_FALSE(parse_sink.has_errors) << p.text;
    EXPECT_EQ(p.statements.size(), 1u) << p.text;
    return p.statements.at(0);
  }

  // The context of the current position in the pass.
  EvalContext context(bool final_pass) {
    f.a.symbols.final_pass = final_pass;
    return new_eval_context(f.a, final_pass);
  }

  // The integer dispatcher on one line, in a context whose optimisation
  // bits may be set apart from the defaults.
  bool integer(std::string line, bool final_pass = true, std::optional<std::uint32_t> opt_flags = std::nullopt) {
    const AsmStatement& s = parse(std::move(line));
    EvalContext c = context(final_pass);
    if (opt_flags) c.opt_flags = *opt_flags;
    return encode_integer_instruction(s, c, f.a, f.a.symbols, f.a.options, sink, "t.s");
  }

  // The whole statement encoder on one line, as the executor calls it.
  std::uint32_t statement(std::string line, bool final_pass = true) {
    const AsmStatement& s = parse(std::move(line));
    f.a.current_source_text = lines.back().text;
    f.a.symbols.final_pass = final_pass;
    return encode_instruction_statement(f.a, s, final_pass, sink).encoded;
  }

  // Pads the text with NOPs up to `offset`.
  void pad_to(std::uint32_t offset) {
    while (section_offset(f.a) < offset) emit_word(f.a, 0x4E71);
  }

  void label(std::string_view name, std::uint32_t offset) { define_label(f.a, name, offset); }
  void absolute(std::string_view name, std::uint32_t value) {
    symtab_insert(f.a.symbols, name, value, SymbolSection::absolute(), false);
  }

  static std::vector<std::uint16_t> words_of(const std::vector<std::uint8_t>& b) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) out.push_back(static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]));
    return out;
  }

  // The words of the text from `from` on.
  std::vector<std::uint16_t> words(std::uint32_t from = 0) const {
    std::vector<std::uint16_t> out;
    const std::vector<std::uint8_t>& b = f.a.text.content;
    for (std::size_t i = from; i + 1 < b.size(); i += 2) out.push_back(static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]));
    return out;
  }

  std::vector<std::string> messages() const { return describe_diagnostics(sink); }
  std::string joined() const {
    std::string out;
    for (const std::string& m : messages()) out += m + "\n";
    return out;
  }
  bool said(std::string_view text) const {
    for (const AsmDiagnostic& d : sink.records) {
      if (d.message.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

inline std::string hex_words(const std::vector<std::uint16_t>& words) {
  std::string out;
  for (std::uint16_t w : words) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:04X}", w);
  }
  return out;
}

// One line through the integer dispatcher in the final pass on a CPU, with
// the optimisation bits given: its words and messages; an earlier pass lays
// out as many bytes.
struct EncodedCase {
  const char* line;
  std::uint8_t cpu;
  std::uint32_t opt_flags;
  const char* words;
  const char* messages;  // each message and a newline; "" for none
};

inline void expect_encoded(const EncodedCase& k) {
  SCOPED_TRACE(k.line);
  Bench b(with_cpu(k.cpu));
  EXPECT_TRUE(b.integer(k.line, true, k.opt_flags));
  EXPECT_EQ(hex_words(b.words()), k.words);
  EXPECT_EQ(b.joined(), k.messages);
  Bench early(with_cpu(k.cpu));
  EXPECT_TRUE(early.integer(k.line, false, k.opt_flags));
  EXPECT_EQ(early.words().size(), b.words().size());
}

// The lines in one source through GNU as with `flags` and through the
// integer dispatcher under gas in the final pass, both from `start` on
// (NOPs before it), so that the words follow each other as in one file:
// the same words, and no message of ours.
inline void expect_words_of_gas(std::span<const char* const> lines, std::string_view flags, AsmOptions options,
                                std::uint32_t opt_flags, std::uint32_t start = 0) {
  std::string source = start == 0 ? std::string() : fmt::format(" .fill {},2,0x4e71\n", start / 2);
  for (const char* l : lines) source += std::string(l) + "\n";
  const GasResult gas = assemble_with_gas(source, flags);
  VQ_REQUIRE_GAS(gas);
  ASSERT_TRUE(gas.accepted) << source;
  Bench b(options, AsmDialect::Gas);
  b.pad_to(start);
  for (const char* l : lines) EXPECT_TRUE(b.integer(l, true, opt_flags)) << l;
  EXPECT_TRUE(b.sink.records.empty()) << b.joined();
  EXPECT_EQ(hex_words(b.words()), hex_words(Bench::words_of(gas.text)));
}

}  // namespace vq::assembler::testing
