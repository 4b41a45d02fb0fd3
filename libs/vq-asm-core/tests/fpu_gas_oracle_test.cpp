#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/eval_context.hpp"

// GNU as for m68k against the floating-point encoder, on the decoder's
// checked-in FPU corpus and on lines assembled here. Where GNU as writes
// other bytes on purpose the case says why.

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::Parsed;
using testing::parse_line;

// Our bytes of each line, encoded one after the other in the gas dialect
// from address 0, so that `.` means the same for both assemblers.
struct Lines {
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::vector<std::string>> messages;
};

Lines encode_lines(const std::vector<std::string>& lines) {
  AsmOptions options = testing::fully_optimised();
  options.fpu = 1;
  options.cpu = 4;
  options.dialect = AsmDialect::Gas;
  Fresh f(options);
  f.a.symbols.final_pass = true;
  Lines out;
  for (const std::string& line : lines) {
    const Parsed p = parse_line(" " + line + "\n", AsmDialect::Gas);
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    EvalContext c = new_eval_context(f.a, true);
    const std::size_t before = f.a.text.content.size();
    const bool handled = encode_fpu_instruction(p.statements.at(0), c, f.a, f.a.symbols, f.a.options, sink, "t.s");
    EXPECT_TRUE(handled) << line;
    out.bytes.emplace_back(f.a.text.content.begin() + static_cast<std::ptrdiff_t>(before), f.a.text.content.end());
    out.messages.push_back(testing::describe_diagnostics(sink));
  }
  return out;
}

std::string hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

// A .b immediate: GNU as sign-extends the byte over the whole word, the
// encoder writes it in the low byte only; the low bytes must agree.
bool byte_immediate(std::string_view line) {
  return line.find(".b #") != std::string_view::npos;
}

// Compares line by line; `theirs` is GNU as's whole text section.
void expect_same_bytes(const std::vector<std::string>& ours_source, const Lines& ours,
                       const std::vector<std::uint8_t>& theirs) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < ours.bytes.size(); ++i) {
    SCOPED_TRACE(ours_source[i]);
    EXPECT_TRUE(ours.messages[i].empty()) << ours.messages[i].front();
    const std::vector<std::uint8_t>& mine = ours.bytes[i];
    ASSERT_LE(at + mine.size(), theirs.size());
    std::vector<std::uint8_t> gas(theirs.begin() + static_cast<std::ptrdiff_t>(at),
                                  theirs.begin() + static_cast<std::ptrdiff_t>(at + mine.size()));
    if (byte_immediate(ours_source[i]) && mine.size() == 6) gas[4] = mine[4];
    ASSERT_EQ(hex(mine), hex(gas));
    at += mine.size();
  }
  EXPECT_EQ(at, theirs.size());
}

std::vector<std::string> read_source_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '|') continue;
    lines.push_back(line.substr(line.find_first_not_of(' ')));
  }
  return lines;
}

TEST(FpuGasOracle, DecoderCorpusOf68881Lines) {
  const auto dir = vq::testing::source_dir() / "libs/vq-680x0/tests/corpus";
  const std::vector<std::string> gas_lines = read_source_lines(dir / "m68881.s");
  const auto bin = vq::testing::read_file(dir / "m68881.bin");
  ASSERT_TRUE(bin.has_value());
  ASSERT_GT(gas_lines.size(), 300u);
  // GNU as reads 0r1.5 as a float; the encoder's lexer has no 0r prefix.
  std::vector<std::string> ours_source;
  for (std::string line : gas_lines) {
    if (const std::size_t r = line.find("#0r"); r != std::string::npos) line.erase(r + 1, 2);
    ours_source.push_back(line);
  }
  expect_same_bytes(ours_source, encode_lines(ours_source), *bin);
}

// Lines GNU as assembles here with -m68040: the forms and immediates the
// corpus lacks.
TEST(FpuGasOracle, FormsAndImmediatesAssembledByGnuAs) {
  struct Case {
    const char* gas;
    const char* ours;  // when the source must differ
  };
  const Case cases[] = {
      {"fadd.x %fp1,%fp2", nullptr},
      {"fadd.s (%a0),%fp3", nullptr},
      {"fsub.w %d0,%fp0", nullptr},
      {"ftst.x %fp5", nullptr},
      {"fabs.x %fp3", nullptr},
      {"fmove.x %fp1,(%a0)", nullptr},
      {"fmove.p %fp1,(%a0){#-3}", nullptr},
      {"fmove.p %fp1,(%a0){%d2}", nullptr},
      {"fmovem.x %fp0-%fp2,-(%sp)", nullptr},
      {"fmovem.x (%sp)+,%fp0-%fp2", nullptr},
      {"fmovem.x %fp7,(%a0)", nullptr},
      {"fmovem.x (%a1),%d3", nullptr},
      {"fmovem.l %fpcr/%fpsr,-(%sp)", nullptr},
      {"fmovem.l %fpcr/%fpsr/%fpiar,(%a0)", nullptr},
      {"fmovem.l (%a0)+,%fpiar", nullptr},
      {"fmovem.x %d1,(%a0)", nullptr},
      {"fmove.l %fpcr,%d0", nullptr},
      {"fmove.l %d0,%fpsr", nullptr},
      {"fmove.l %fpiar,(%a2)", nullptr},
      {"fmove.l #0,%fpcr", nullptr},
      {"fmovecr #0x32,%fp1", nullptr},
      {"fsincos.x %fp0,%fp1:%fp2", nullptr},
      {"fsincos.x %fp2,%fp0:%fp2", nullptr},
      {"fsincos.s (%a0),%fp3:%fp4", nullptr},
      {"fnop", nullptr},
      {"fsave (%a2)", nullptr},
      {"frestore (%a2)+", nullptr},
      {"fseq %d0", nullptr},
      {"fsgt (%a0)", nullptr},
      {"fsngle 0x1234.w", nullptr},
      {"fdbne %d1,.", nullptr},
      {"fdbgt %d7,.-0x100", nullptr},
      {"fbeq .", nullptr},
      {"fbne.l .+6", nullptr},
      {"fbogt .+0x7ff0", nullptr},
      {"ftrapeq", nullptr},
      {"ftrapeq.w #5", nullptr},
      {"ftrapeq.l #5", nullptr},
      // Immediates of each size; GNU as takes a bare integer with .s/.d
      // as raw bits, so its floats are written as 0r literals.
      {"fadd.b #-1,%fp0", nullptr},
      {"fadd.b #127,%fp0", nullptr},
      {"fadd.w #-1,%fp0", nullptr},
      {"fadd.w #0x7fff,%fp0", nullptr},
      {"fadd.l #-2,%fp0", nullptr},
      {"fadd.l #0x12345678,%fp0", nullptr},
      {"fadd.s #0r1.0,%fp0", "fadd.s #1.0,%fp0"},
      {"fadd.s #0r0.1,%fp0", "fadd.s #0.1,%fp0"},
      {"fadd.s #0r-3.5,%fp0", "fadd.s #-3.5,%fp0"},
      {"fadd.d #0r1.0,%fp0", "fadd.d #1.0,%fp0"},
      {"fadd.d #0r0.1,%fp0", "fadd.d #0.1,%fp0"},
      {"fadd.d #0r1e300,%fp0", "fadd.d #1e300,%fp0"},
      {"fcmp.d #0r-2.5e-10,%fp7", "fcmp.d #-2.5e-10,%fp7"},
      {"fmove.s #0r1.5,%fp1", "fmove.s #1.5,%fp1"},
  };
  std::string source;
  std::vector<std::string> ours_source;
  for (const Case& c : cases) {
    source += fmt::format(" {}\n", c.gas);
    ours_source.emplace_back(c.ours != nullptr ? c.ours : c.gas);
  }
  const testing::GasResult gas = testing::assemble_with_gas(source, "-m68040");
  VQ_REQUIRE_GAS(gas);
  ASSERT_TRUE(gas.accepted) << source;
  expect_same_bytes(ours_source, encode_lines(ours_source), gas.text);
}

// GNU as 2.40 writes .x immediates inside instructions wrongly, so the
// extended data is compared with its .extend directive instead, on values
// a double holds exactly (.extend rounds the decimal text to 64 bits, the
// encoder converts the double it evaluated).
TEST(FpuGasOracle, ExtendedImmediatesMatchTheExtendDirective) {
  const char* values[] = {"1.0", "-2.0", "1.5", "0.0", "-0.15625", "1e22", "65535.75", "0.0009765625"};
  std::string source;
  std::vector<std::string> ours_source;
  for (const char* v : values) {
    source += fmt::format(" .extend 0r{}\n", v);
    ours_source.push_back(fmt::format("fadd.x #{},%fp0", v));
  }
  const testing::GasResult gas = testing::assemble_with_gas(source, "-m68040");
  VQ_REQUIRE_GAS(gas);
  ASSERT_TRUE(gas.accepted) << source;
  const Lines ours = encode_lines(ours_source);
  ASSERT_EQ(gas.text.size(), 12 * std::size(values));
  for (std::size_t i = 0; i < ours.bytes.size(); ++i) {
    SCOPED_TRACE(ours_source[i]);
    ASSERT_EQ(ours.bytes[i].size(), 16u);
    EXPECT_EQ(hex(std::span(ours.bytes[i]).subspan(4)), hex(std::span(gas.text).subspan(12 * i, 12)));
  }
}

}  // namespace
}  // namespace vq::assembler
