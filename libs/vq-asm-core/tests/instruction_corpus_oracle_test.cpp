// The decoder's corpus, which GNU as assembled, through the whole road of an
// instruction: parsed in a dialect, routed by the CPU setting, encoded, and
// laid out by the passes. The gas lines must give the checked-in bytes; the
// same lines in Motorola syntax, in the mri dialect, must give what
// GNU as --mri makes of them. Each line is assembled at its own place, so
// PC-relative forms see GNU as's location counter.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "../../vq-680x0/tests/assemble.hpp"
#include "test_support.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/m68k/decode.hpp"

namespace vq::assembler {
namespace {

struct CorpusFile {
  const char* name;
  std::uint8_t cpu;
  std::uint8_t fpu;
  m68k::CpuModel model;
  m68k::FpuKind fpu_kind;
  const char* gas_cpu;  // GNU as's processor flags, without the leading '-'
};

constexpr CorpusFile kFiles[] = {
    {"m68000", 0, 0, m68k::CpuModel::M68000, m68k::FpuKind::None, "m68000"},
    {"m68020", 2, 0, m68k::CpuModel::M68020, m68k::FpuKind::None, "m68020"},
    {"m68030", 3, 0, m68k::CpuModel::M68030, m68k::FpuKind::None, "m68030"},
    {"m68030mmu", 3, 0, m68k::CpuModel::M68030, m68k::FpuKind::M68882, "m68030"},
    {"m68040", 4, 0, m68k::CpuModel::M68040, m68k::FpuKind::None, "m68040"},
    {"m68060", 5, 0, m68k::CpuModel::M68060, m68k::FpuKind::None, "m68060"},
    {"m68881", 2, 1, m68k::CpuModel::M68020, m68k::FpuKind::M68881, "m68020 -m68881"},
    {"m68040fpu", 4, 3, m68k::CpuModel::M68040, m68k::FpuKind::M68040, "m68040"},
};

// Where this assembler differs from GNU as on purpose, the words it writes
// (or, with `refusal`, the one error it reports instead); in one dialect
// only when `dialect` is given.
struct Deliberate {
  const char* line;  // as in the corpus, gas syntax
  const char* words;
  const char* refusal;
  std::optional<AsmDialect> dialect = std::nullopt;
  const char* file = nullptr;  // every file when absent
};
constexpr Deliberate kDeliberate[] = {
    // CLR.L Dn is written as MOVEQ #0,Dn: the optimisation word has that
    // switch on in every dialect; GNU as does not optimise.
    {"clr.l %d1", "7200", nullptr},
    // The 32-bit MULS.L and MULU.L repeat Dl in the unused Dh field, where
    // GNU as writes 0.
    {"muls.l (%a1)+,%d3", "4C19 3803", nullptr},
    {"mulu.l #9,%d4", "4C3C 4004 0000 0009", nullptr},
    // MOVE16 takes (Ax)+ as its first operand only.
    {"move16 0x1000,(%a3)", nullptr, "unsupported MOVE16 form"},
    // GNU as --mri writes the 68040's PFLUSHA (F518) for a 68030; the 68030's
    // PMMU form is the one its own gas syntax writes.
    {"pflusha", "F000 2400", nullptr, AsmDialect::Mri, "m68030mmu"},
};

// The single- and double-rounding mnemonics of the 68040's FPU (FSMOVE,
// FDADD, ...) are not among the 68881/68882 mnemonics this assembler knows:
// every line of that file is an unknown mnemonic.
bool outside_the_fpu_list(const CorpusFile& f) { return std::string_view(f.name) == "m68040fpu"; }

std::vector<std::string> corpus_lines(const CorpusFile& f) {
  std::ifstream in(vq::testing::source_dir() / "libs/vq-680x0/tests/corpus" / fmt::format("{}.s", f.name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == ' ') lines.push_back(line.substr(1));
  }
  return lines;
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The same line in Motorola syntax: registers without '%', hexadecimal with
// '$', the location counter '*' (in front of the parentheses: the front end
// takes none inside those of a Motorola operand), floats without GNU as's 0r
// prefix.
std::string motorola(std::string_view gas) {
  std::string out;
  for (std::size_t i = 0; i < gas.size(); ++i) {
    const char c = gas[i];
    if (c == '%') continue;
    if (gas.substr(i, 2) == "0x" && i + 2 < gas.size() && std::isxdigit(static_cast<unsigned char>(gas[i + 2]))) {
      out += '$';
      ++i;
      continue;
    }
    if (gas.substr(i, 3) == "#0r") {
      out += '#';
      i += 2;
      continue;
    }
    const bool counter = c == '.' && i > 0 && (gas[i - 1] == ' ' || gas[i - 1] == ',' || gas[i - 1] == '(') &&
                         (i + 1 == gas.size() || !is_name_char(gas[i + 1]));
    if (counter && gas[i - 1] == '(') {
      const std::size_t comma = gas.find(',', i);
      if (comma != std::string_view::npos) {
        out.pop_back();
        out += '*';
        out += gas.substr(i + 1, comma - i - 1);
        out += '(';
        i = comma;
        continue;
      }
    }
    out += counter ? '*' : c;
  }
  return out;
}

// The gas dialect reads no 0r prefix: its float immediates are written
// plainly, as in the Motorola lines.
std::string gas_dialect(std::string line) {
  if (const std::size_t r = line.find("#0r"); r != std::string::npos) line.erase(r + 1, 2);
  return line;
}

std::vector<std::uint16_t> words_of(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint16_t> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  }
  return words;
}

std::string hex(const std::vector<std::uint16_t>& words) {
  std::string s;
  for (const std::uint16_t w : words) s += fmt::format("{}{:04X}", s.empty() ? "" : " ", w);
  return s;
}

// GNU as writes a negative byte immediate sign-extended into its word
// (#-128 as FF80); this assembler writes the byte alone (0080). The word is
// the first after the operation words: one of them, two for the FPU.
std::vector<std::uint16_t> with_byte_immediate_as_written(std::string_view line, std::vector<std::uint16_t> words) {
  if (line.find(".b #-") == std::string_view::npos || words.size() < 2) return words;
  const std::size_t at = (words[0] & 0xFF00) == 0xF200 ? 2 : 1;
  if (at < words.size()) words[at] &= 0x00FF;
  return words;
}

struct Ours {
  std::vector<std::uint16_t> words;
  std::vector<std::string> errors;
};

// One line assembled alone after `at` bytes of space, through the entry
// point: the words it adds.
Ours assemble_at(std::string_view line, std::size_t at, const CorpusFile& f, AsmDialect dialect) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  o.output_kind = AsmOutputKind::Raw;
  o.cpu = f.cpu;
  o.fpu = f.fpu;
  const std::string space = dialect == AsmDialect::Gas ? "\t.space {}\n" : "\tds.b {}\n";
  const std::string source = (at == 0 ? std::string() : fmt::format(fmt::runtime(space), at)) + "\t" + std::string(line) + "\n";
  Ours out;
  const auto r = assemble_source(source, "corpus.s", o);
  if (!r) {
    for (const AsmDiagnostic& d : r.error()) out.errors.push_back(d.message);
    return out;
  }
  if (r->size() > at) out.words = words_of(std::span(*r).subspan(at));
  return out;
}

// Every line of one file against the oracle's bytes, in order.
void expect_corpus(const CorpusFile& f, const std::vector<std::string>& lines, const std::vector<std::string>& ours_lines,
                   const std::vector<std::uint8_t>& oracle, AsmDialect dialect) {
  std::size_t at = 0;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE(fmt::format("{} ({}): {}", f.name, dialect == AsmDialect::Gas ? "gas" : "mri", ours_lines[i]));
    ASSERT_LT(at, oracle.size());
    const auto insn = m68k::decode_instruction(std::span(oracle).subspan(at), static_cast<std::uint32_t>(at), f.model,
                                               f.fpu_kind);
    const Ours ours = assemble_at(ours_lines[i], at, f, dialect);
    const Deliberate* deliberate = nullptr;
    for (const Deliberate& d : kDeliberate) {
      if (line == d.line && (!d.dialect || *d.dialect == dialect) &&
          (d.file == nullptr || std::string_view(d.file) == f.name)) {
        deliberate = &d;
      }
    }
    // LPSTOP is no instruction to the decoder: a line steps by its own
    // length where that is longer (and is not one of the differences).
    std::size_t length = std::max<std::size_t>(insn.length, 2);
    if (deliberate == nullptr && ours.words.size() * 2 > length && at + ours.words.size() * 2 <= oracle.size()) {
      length = ours.words.size() * 2;
    }
    if (outside_the_fpu_list(f)) {
      const std::string mnemonic = ours_lines[i].substr(0, ours_lines[i].find_first_of(". "));
      EXPECT_EQ(ours.errors, std::vector<std::string>{fmt::format("unknown mnemonic '{}'", mnemonic)});
    } else if (deliberate != nullptr && deliberate->refusal != nullptr) {
      EXPECT_EQ(ours.errors, std::vector<std::string>{deliberate->refusal});
    } else {
      EXPECT_TRUE(ours.errors.empty()) << ours.errors.front();
      const std::string expected =
          deliberate != nullptr
              ? std::string(deliberate->words)
              : hex(with_byte_immediate_as_written(line, words_of(std::span(oracle).subspan(at, length))));
      EXPECT_EQ(hex(ours.words), expected);
      ++compared;
    }
    at += length;
  }
  EXPECT_EQ(at, oracle.size()) << f.name;
  if (!outside_the_fpu_list(f)) {
    EXPECT_GT(compared, 0u) << f.name;
  }
}

TEST(InstructionCorpusOracle, GasLinesGiveTheCheckedInBytes) {
  for (const CorpusFile& f : kFiles) {
    const auto bin = vq::testing::read_file(vq::testing::source_dir() / "libs/vq-680x0/tests/corpus" /
                                            fmt::format("{}.bin", f.name));
    ASSERT_TRUE(bin.has_value()) << f.name;
    const std::vector<std::string> lines = corpus_lines(f);
    ASSERT_GT(lines.size(), 10u) << f.name;
    std::vector<std::string> ours;
    for (const std::string& line : lines) ours.push_back(gas_dialect(line));
    expect_corpus(f, lines, ours, *bin, AsmDialect::Gas);
  }
}

TEST(InstructionCorpusOracle, MotorolaLinesGiveWhatGnuAsMriMakes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  for (const CorpusFile& f : kFiles) {
    const std::vector<std::string> lines = corpus_lines(f);
    std::vector<std::string> ours;
    for (const std::string& line : lines) ours.push_back(motorola(line));
    const std::vector<std::uint8_t> oracle = m68k::testing::assemble(ours, f.gas_cpu);
    ASSERT_FALSE(oracle.empty()) << f.name << ": GNU as --mri refused the lines";
    expect_corpus(f, lines, ours, oracle, AsmDialect::Mri);
  }
}

// Displacements from the location counter, written in the new notation
// inside the parentheses and in the old one before them.
TEST(InstructionCorpusOracle, LocationCounterDisplacementsGiveWhatGnuAsMriMakes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const std::vector<std::string> lines = {
      "move.l (*+20,pc),d0", "move.l *+20(pc),d0", "lea (*,pc),a0", "lea (*-4,pc,d0.w),a0",
      "move.w (*+8,a0),d1",  "jmp (*+6,pc)",       "pea (*-2,pc)",  "cmp.l (*+4,pc,a1.l),d2",
  };
  const std::vector<std::uint8_t> oracle = m68k::testing::assemble(lines, "m68000");
  ASSERT_FALSE(oracle.empty()) << "GNU as --mri refused the lines";
  std::string source;
  for (const std::string& line : lines) source += "\t" + line + "\n";
  AsmOptions o;
  o.dialect = AsmDialect::Mri;
  o.output_kind = AsmOutputKind::Raw;
  const auto ours = assemble_source(source, "t.s", o);
  ASSERT_TRUE(ours.has_value()) << ours.error().front().message;
  EXPECT_EQ(*ours, oracle);
}

}  // namespace
}  // namespace vq::assembler
