// The decoder against GNU objdump on every processor model: the assembled
// corpus (canonical encodings made by the GNU assembler, checked in under
// corpus/) and a sweep of first words each followed by fixed extension
// patterns. Differences that a rule of the decoder explains are counted per
// category; any other difference fails with the bytes, the model and both
// readings, and so does a category that explains more cases than its record
// (differential_recorded.hpp).
//
// The sweep samples about 4k words per model; with VQ_ORACLE_SWEEP=full (the
// `make oracle-sweep` target) it takes all 65,536 and prints the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "differential_harness.hpp"
#include "differential_recorded.hpp"
#include "vq/testing/support.hpp"

namespace {

using namespace vq::m68k;
using namespace vq::m68k::testing::diff;

// The case bytes (opcode word and extension words, the longest instruction)
// then NOPs: an instruction that starts at a slot ends before byte 44, so
// objdump is back in step at every slot.
constexpr std::size_t kCaseBytes = kMaxInstructionBytes;
constexpr std::size_t kSlotBytes = 48;
int max_reported() {
  const char* v = std::getenv("VQ_ORACLE_REPORT");
  return v != nullptr ? std::atoi(v) : 20;
}

struct Tally {
  int compared = 0;
  int agreed = 0;
  std::map<int, int> per_category;
  std::vector<std::string> faults;
  int fault_count = 0;

  void add(const Case& c) {
    ++compared;
    const Verdict v = judge(c);
    if (v.agree) {
      ++agreed;
    } else if (v.category >= 0) {
      ++per_category[v.category];
      // VQ_ORACLE_SHOW=<category name> lists the cases of one category.
      if (const char* show = std::getenv("VQ_ORACLE_SHOW");
          show != nullptr && categories()[static_cast<std::size_t>(v.category)].name == show)
        std::printf("%s\n", describe(c).c_str());
    } else {
      ++fault_count;
      if (static_cast<int>(faults.size()) < max_reported()) faults.push_back(describe(c));
    }
  }

  std::string summary(std::string_view what) const {
    std::string s = fmt::format("{}: {} compared, {} agree", what, compared, agreed);
    for (const auto& [cat, n] : per_category) s += fmt::format("\n  {:6} {}", n, categories()[static_cast<std::size_t>(cat)].name);
    if (fault_count != 0) s += fmt::format("\n  {:6} UNEXPLAINED", fault_count);
    return s;
  }
};

// Extension patterns after the first word: zeros, an ascending pattern and a
// seeded random one.
std::vector<std::array<std::uint8_t, kCaseBytes - 2>> extension_patterns() {
  std::vector<std::array<std::uint8_t, kCaseBytes - 2>> out(3);
  std::mt19937 rng(0x5EED68u);
  for (std::size_t i = 0; i < kCaseBytes - 2; ++i) {
    out[0][i] = 0;
    out[1][i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0x00 : 0x10 * (i / 2 + 1));
    out[2][i] = static_cast<std::uint8_t>(rng());
  }
  return out;
}

// The pattern index whose slots load at a non-zero base, for PC-relative targets.
constexpr std::size_t kHighBasePattern = 2;

// Decodes each slot of `bytes` (loaded at `vma`) and tallies it against the
// objdump line at the same address. False when objdump lost step, after
// which no later slot can be compared.
bool compare_slots(const Target& t, const std::vector<std::uint8_t>& bytes, std::uint32_t vma, Tally& tally) {
  const auto listing = objdump_listing(bytes, t.arch, vma);
  std::size_t li = 0;
  for (std::size_t s = 0; s * kSlotBytes < bytes.size(); ++s) {
    const std::uint32_t at = vma + static_cast<std::uint32_t>(s * kSlotBytes);
    while (li < listing.size() && listing[li].addr < at) ++li;
    if (li >= listing.size() || listing[li].addr != at) {
      ++tally.fault_count;
      tally.faults.push_back(fmt::format("{}: objdump lost step at slot {:#x}", t.name, at));
      return false;
    }
    const auto slot = std::span<const std::uint8_t>(bytes).subspan(s * kSlotBytes, kSlotBytes);
    const auto r = decode_instruction(slot, slot.size(), at, t.model, t.fpu);
    tally.add(make_case(t, slot, r, listing[li]));
  }
  return true;
}

Tally sweep(const Target& t, const std::vector<std::uint16_t>& words) {
  Tally tally;
  const auto patterns = extension_patterns();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const std::uint32_t vma = p == kHighBasePattern ? 0x10000u : 0u;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * kSlotBytes);
    for (std::uint16_t w : words) {
      const std::size_t start = bytes.size();
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
      bytes.insert(bytes.end(), patterns[p].begin(), patterns[p].end());
      while (bytes.size() - start < kSlotBytes) {
        bytes.push_back(0x4E);
        bytes.push_back(0x71);
      }
    }
    if (!compare_slots(t, bytes, vma, tally)) return tally;
  }
  return tally;
}

bool full_sweep() {
  const char* v = std::getenv("VQ_ORACLE_SWEEP");
  return v != nullptr && std::string_view(v) == "full";
}

std::vector<std::uint16_t> sweep_words() {
  std::vector<std::uint16_t> words;
  if (full_sweep()) {
    for (unsigned w = 0; w < 0x10000; ++w) words.push_back(static_cast<std::uint16_t>(w));
    return words;
  }
  std::mt19937 rng(0x68000u);
  for (int i = 0; i < 4096; ++i) words.push_back(static_cast<std::uint16_t>(rng()));
  return words;
}

int recorded_count(std::string_view target, std::string_view category) {
  for (const RecordedCount& r : kRecordedCounts)
    if (r.target == target && r.category == category) return full_sweep() ? r.full : r.sampled;
  return 0;
}

class DifferentialSweep : public ::testing::TestWithParam<Target> {};

TEST_P(DifferentialSweep, FirstWordsAgreeWithObjdumpOrAreExplained) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const Target& t = GetParam();
  const Tally tally = sweep(t, sweep_words());
  std::printf("%s\n", tally.summary(fmt::format("sweep {}", t.name)).c_str());
  // Most of the first-word space is code to both sides; a parse that found
  // little checks nothing.
  EXPECT_GT(tally.agreed, tally.compared / 3) << t.name;
  for (const auto& f : tally.faults) ADD_FAILURE() << f;
  EXPECT_EQ(tally.fault_count, 0) << tally.summary(t.name);
  for (const auto& [cat, n] : tally.per_category) {
    const std::string_view name = categories()[static_cast<std::size_t>(cat)].name;
    const int recorded = recorded_count(t.name, name);
    EXPECT_LE(n, recorded) << t.name << ": " << name << " explains " << n << " cases, recorded " << recorded
                           << " (VQ_ORACLE_SHOW=" << name << " lists them)";
    if (n < recorded) std::printf("  %s below its recorded %d: lower the record\n", std::string(name).c_str(), recorded);
  }
}

INSTANTIATE_TEST_SUITE_P(Differential, DifferentialSweep, ::testing::ValuesIn(kTargets),
                         [](const auto& p) {
                           std::string n;
                           for (char c : p.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

// ---------------------------------------------------------------------------
// Floating-point operation words

// The general floating-point instructions of the 68040 and 68060: every
// command word of the register and memory-source classes (operation codes
// $00-$7F, the single- and double-rounding forms among them) behind a
// register, a memory and an immediate source. The first-word sweep sees only
// three command words per opcode word.
constexpr std::uint16_t kFpuOperationOpcodes[] = {0xF200, 0xF210, 0xF23C};

std::vector<std::uint16_t> fpu_command_words() {
  std::vector<std::uint16_t> out;
  for (unsigned op_class : {0u, 2u}) {
    // A stride prime to the field widths reaches every operation code.
    for (unsigned low = 0; low < 0x2000; low += full_sweep() ? 1 : 7) {
      out.push_back(static_cast<std::uint16_t>(op_class << 13 | low));
    }
  }
  return out;
}

Tally sweep_fpu_operations(const Target& t) {
  Tally tally;
  const auto commands = fpu_command_words();
  const auto pattern = extension_patterns()[1];
  for (const std::uint16_t opcode : kFpuOperationOpcodes) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(commands.size() * kSlotBytes);
    for (const std::uint16_t w : commands) {
      const std::size_t start = bytes.size();
      for (const std::uint16_t v : {opcode, w}) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
      }
      bytes.insert(bytes.end(), pattern.begin(), pattern.end() - 2);
      while (bytes.size() - start < kSlotBytes) {
        bytes.push_back(0x4E);
        bytes.push_back(0x71);
      }
    }
    if (!compare_slots(t, bytes, 0, tally)) return tally;
  }
  return tally;
}

class DifferentialFpuOperations : public ::testing::TestWithParam<const char*> {};

TEST_P(DifferentialFpuOperations, CommandWordsAgreeWithObjdumpOrAreExplained) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const Target* t = find_target(GetParam());
  ASSERT_NE(t, nullptr);
  const Tally tally = sweep_fpu_operations(*t);
  std::printf("%s\n", tally.summary(fmt::format("fpu operations {}", t->name)).c_str());
  // The register forms with a known code are instructions to both sides.
  EXPECT_GT(tally.agreed, tally.compared / 4) << t->name;
  for (const auto& f : tally.faults) ADD_FAILURE() << f;
  EXPECT_EQ(tally.fault_count, 0) << tally.summary(t->name);
  const std::string record = fmt::format("{} fpu", t->name);
  for (const auto& [cat, n] : tally.per_category) {
    const std::string_view name = categories()[static_cast<std::size_t>(cat)].name;
    const int recorded = recorded_count(record, name);
    EXPECT_LE(n, recorded) << record << ": " << name << " explains " << n << " cases, recorded " << recorded
                           << " (VQ_ORACLE_SHOW=" << name << " lists them)";
    if (n < recorded) std::printf("  %s below its recorded %d: lower the record\n", std::string(name).c_str(), recorded);
  }
}

INSTANTIATE_TEST_SUITE_P(Differential, DifferentialFpuOperations, ::testing::Values("68040", "68060"));

// ---------------------------------------------------------------------------
// Assembled corpus

struct CorpusFile {
  std::string_view file;    // under libs/vq-680x0/tests/corpus/
  std::string_view target;  // a name of kTargets
};

// One file per assembler machine (see corpus/generate.py); each is also read
// at a non-zero base on the model it was made for.
constexpr CorpusFile kCorpus[] = {
    {"m68000.bin", "68000"},    {"m68000.bin", "68010"},         {"m68020.bin", "68020+68881"},
    {"m68030.bin", "68030+68882"}, {"m68040.bin", "68040"},      {"m68060.bin", "68060"},
    {"m68881.bin", "68020+68881"}, {"m68881.bin", "68040"},      {"m68040fpu.bin", "68040"},
    {"m68030mmu.bin", "68030+68882"}, {"coldfire.bin", "ColdFire"}, {"coldfire_aplus.bin", "ColdFire"},
    {"cffpu.bin", "ColdFire+FPU"},
};

// The instruction lines of the assembly source next to a corpus binary.
int source_lines(std::filesystem::path bin) {
  std::ifstream in(bin.replace_extension(".s"));
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == ' ') ++n;
  return n;
}

Tally check_corpus(const Target& t, const std::vector<std::uint8_t>& bytes, std::uint32_t vma) {
  Tally tally;
  // objdump's own stepping through the assembler's instructions is the oracle;
  // each instruction is decoded where objdump starts it.
  // NOPs after the end keep objdump from reading past the file.
  std::vector<std::uint8_t> padded = bytes;
  for (std::size_t i = 0; i < kCaseBytes; i += 2) padded.insert(padded.end(), {0x4E, 0x71});
  for (const auto& line : objdump_listing(padded, t.arch, vma)) {
    const std::size_t off = line.addr - vma;
    if (off >= bytes.size()) break;
    const auto span = std::span<const std::uint8_t>(padded).subspan(off);
    const auto r = decode_instruction(span, bytes.size() - off, line.addr, t.model, t.fpu);
    tally.add(make_case(t, span, r, line));
  }
  return tally;
}

TEST(DifferentialCorpus, AssembledInstructionsAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const auto dir = vq::testing::source_dir() / "libs/vq-680x0/tests/corpus";
  for (const auto& cf : kCorpus) {
    const Target* t = find_target(cf.target);
    ASSERT_NE(t, nullptr) << cf.target;
    const auto bytes = vq::testing::read_file(dir / cf.file);
    ASSERT_TRUE(bytes.has_value()) << dir / cf.file;
    for (std::uint32_t vma : {0u, 0x10000u}) {
      const Tally tally = check_corpus(*t, *bytes, vma);
      std::printf("%s\n", tally.summary(fmt::format("corpus {} as {} at {:#x}", cf.file, t->name, vma)).c_str());
      // objdump must have stepped through at least one instruction per source line.
      EXPECT_GE(tally.compared, source_lines(dir / cf.file)) << cf.file;
      for (const auto& f : tally.faults) ADD_FAILURE() << cf.file << ": " << f;
    }
  }
}

// ---------------------------------------------------------------------------
// The comparison itself, on objdump lines written out by hand.

struct JudgeCase {
  std::vector<std::uint8_t> bytes;
  std::string_view target;
  OracleLine theirs;
  bool agree;
  std::string_view category;  // when not agreeing: "" for an unexplained fault
};

TEST(DifferentialJudge, ClassifiesKnownAndUnknownDifferences) {
  const JudgeCase cases[] = {
      // Same instruction, objdump's spelling.
      {{0x20, 0x3C, 0x12, 0x34, 0x56, 0x78}, "68000", {0, 6, "movel", "#305419896,%d0"}, true, ""},
      {{0x48, 0xE7, 0xF0, 0x82}, "68000", {0, 4, "moveml", "%d0-%d3/%a0/%fp,%sp@-"}, true, ""},
      {{0x41, 0xF0, 0x14, 0xF8}, "68020+68881", {0, 4, "lea", "%a0@(fffffffffffffff8,%d1:w:4),%a0"}, true, ""},
      {{0x51, 0xC8, 0xFF, 0xFE}, "68000", {0, 4, "dbf", "%d0,0x0"}, true, ""},
      {{0x4C, 0x40, 0x2C, 0x01}, "68020+68881", {0, 4, "divsl", "%d0,%d1,%d2"}, true, ""},
      // A wrong register, length, size or name is a fault.
      {{0x20, 0x3C, 0x12, 0x34, 0x56, 0x78}, "68000", {0, 6, "movel", "#305419896,%d1"}, false, ""},
      {{0x20, 0x3C, 0x12, 0x34, 0x56, 0x78}, "68000", {0, 4, "movel", "#305419896,%d0"}, false, ""},
      {{0x20, 0x3C, 0x12, 0x34, 0x56, 0x78}, "68000", {0, 6, "movew", "#305419896,%d0"}, false, ""},
      {{0x48, 0xE7, 0xF0, 0x82}, "68000", {0, 4, "moveml", "%d0-%d3/%a0,%sp@-"}, false, ""},
      {{0x4E, 0x71}, "68000", {0, 2, ".short", "0x4e71"}, false, ""},
      // Explained: the 68000 ignores the scale bits.
      {{0x41, 0xF0, 0x14, 0xF8}, "68000", {0, 4, "lea", "%a0@(fffffffffffffff8,%d1:w:4),%a0"}, false,
       "brief-scale-ignored-on-68000/010"},
      // ILLEGAL is data to both: objdump's "illegal" counts as not an instruction.
      {{0x4A, 0xFC}, "68000", {0, 2, "illegal", ""}, true, ""},
      // The classifier's leniency, one rule per form.
      {{0x42, 0x08}, "68000", {0, 2, ".short", "0x4208"}, false, "address-register-outside-word-and-long-arithmetic"},
      {{0xD0, 0x08}, "68000", {0, 2, ".short", "0xd008"}, false, "address-register-outside-word-and-long-arithmetic"},
      {{0x41, 0xC0}, "68000", {0, 2, ".short", "0x41c0"}, false,
       "control-class-with-register-increment-or-immediate-mode"},
      {{0xE1, 0xC0}, "68000", {0, 2, ".short", "0xe1c0"}, false, "memory-form-with-register-ea"},
      {{0x42, 0x7C, 0x00, 0x00}, "68000", {0, 2, ".short", "0x427c"}, false, "pc-relative-or-immediate-destination"},
      {{0x0E, 0xE6, 0x00, 0x10}, "68020+68881", {0, 2, ".short", "0x0ee6"}, false,
       "extension-word-spare-bits-not-tested"},
      {{0xD0, 0x59}, "ColdFire", {0, 2, ".short", "0xd059"}, false,
       "coldfire-byte-and-word-sizes-of-long-only-operations"},
      // ... but ADD.W A0,D0 is legal: objdump refusing it is not explained.
      {{0xD0, 0x48}, "68000", {0, 2, ".short", "0xd048"}, false, ""},
      // A memory shift's count of 1 is an operand here, implied in objdump.
      {{0xE3, 0xD0}, "68000", {0, 2, "lslw", "%a0@"}, true, ""},
      // BKPT's vector is written bare by objdump.
      {{0x48, 0x4B}, "68020+68881", {0, 2, "bkpt", "3"}, true, ""},
      // A memory-indirect operand with a null outer displacement.
      {{0x43, 0xF0, 0x01, 0x51}, "68020+68881", {0, 4, "lea", "%a0@(0)@(0),%a1"}, false,
       "full-format-null-outer-displacement-not-indirect"},
      // ... but a wrong base register there is still a fault.
      {{0x43, 0xF0, 0x01, 0x51}, "68020+68881", {0, 4, "lea", "%a2@(0)@(0),%a1"}, false, ""},
      // FBEQ is not FBF: objdump's fnop does not explain it.
      {{0xF2, 0x81, 0x00, 0x00}, "68020+68881", {0, 4, "fnop", ""}, false, ""},
      {{0xF2, 0x80, 0x00, 0x00}, "68020+68881", {0, 4, "fnop", ""}, false, "fbf-zero-is-fnop"},
      {{0x41, 0xF0, 0x10, 0x08}, "ColdFire", {0, 4, "lea", "%a0@(8,%d1:w),%a0"}, false,
       "coldfire-extension-word-not-brief-long-is-data"},
      {{0x01, 0x08, 0x00, 0x04}, "68060", {0, 4, "movepw", "%a0@(4),%d0"}, false, "movep-absent-on-68060"},
      {{0xF6, 0x20, 0x00, 0x00}, "68040", {0, 2, ".short", "0xf620"}, false,
       "move16-postincrement-extension-bit15-clear"},
  };
  for (const auto& jc : cases) {
    const Target* t = find_target(jc.target);
    ASSERT_NE(t, nullptr);
    std::vector<std::uint8_t> bytes = jc.bytes;
    bytes.resize(kCaseBytes, 0);
    const auto r = decode_instruction(bytes, jc.bytes.size(), 0, t->model, t->fpu);
    const Case c = make_case(*t, bytes, r, jc.theirs);
    const Verdict v = judge(c);
    EXPECT_EQ(v.agree, jc.agree) << describe(c);
    if (!jc.agree) {
      const std::string_view got = v.category < 0 ? "" : categories()[static_cast<std::size_t>(v.category)].name;
      EXPECT_EQ(got, jc.category) << describe(c);
    }
  }
}

}  // namespace
