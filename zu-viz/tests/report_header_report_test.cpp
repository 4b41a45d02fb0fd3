// The plain-text inspect report: its sections, their order and separation,
// the header of each input kind, the relocation targets, the CPU rows, the
// honest lines of services the build lacks, and the corpus programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>

#include "core/dis_options.hpp"
#include "drivers/report_analyses.hpp"
#include "input/tos_loader.hpp"
#include "report/header_report.hpp"
#include "render/prgflags.hpp"
#include "report_fixtures.hpp"

namespace zuviz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::kReportBase;

using testing::bare;
using testing::make_prg;
using testing::nops;
using testing::put_be16;
using testing::put_be32;
using testing::views;

// A file that does not load records a failure and comes back as an empty program, so the calling
// test runs on instead of stopping here.
TosProgram load(const Bytes& file) { return testing::load_report_program(file); }

// Starts from the base services and replaces only the program analysis with a fixed answer, so a
// test chooses its own functions and cycle rows without disassembling anything. The lambda holds
// its own copy of the listing, which keeps it valid after the argument is gone.
ReportAnalyses with_listing(ReportListing listing) {
  ReportAnalyses a = base_report_analyses();
  a.analyse_program = [listing](ReportBytes, const TosProgram&) { return listing; };
  return a;
}

// The final newline yields no extra element, while a blank line between sections stays as an empty
// string. The exact line counts in the tests below rest on both.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(HeaderReport, EmptyAndSingleSections) {
  const Bytes file = make_prg(nops(8), {}, {});
  const TosProgram program = load(file);
  // Views mode prints what is selected and nothing more, so with no view chosen the report is
  // empty, without even a newline.
  EXPECT_EQ(render_header_report(base_report_analyses(), file, program, views(), std::nullopt), "");
  InspectSelection s = views();
  s.sections = true;
  const std::string text = render_header_report(base_report_analyses(), file, program, s, std::nullopt);
  EXPECT_TRUE(text.starts_with("=== Section Layout  [load base 0x00010000] ===\n")) << text;
  EXPECT_TRUE(text.ends_with("\n"));
}

TEST(HeaderReport, BareInspectOfAnExecutable) {
  // The text is 64 words, 128 bytes, and the data 16 zero bytes. That puts the sections at 0x10000
  // to 0x10080 and 0x10080 to 0x10090, with an empty bss at the end.
  const Bytes file = make_prg(nops(64), Bytes(16, 0), {});
  const TosProgram program = load(file);
  // The two sizes add up to the 128 bytes of text. There are two functions but a single cycle row,
  // and the summary is still expected to say 2 on its cycles line, so that figure is not the
  // number of rows.
  const ReportListing listing{
      .functions = {{.address = kReportBase, .section = ".text", .name = "start", .size = 100},
                    {.address = kReportBase + 100, .section = ".text", .name = "sub", .size = 28}},
      .cycles = {{.address = kReportBase, .name = "start", .cycles = 400}}};
  std::string expected =
      "=== TOS Header ===\n"
      "magic:        0x601A (TOS executable)\n"
      "text:           128 bytes\n"
      "data:            16 bytes\n"
      "bss:              0 bytes\n"
      "symbols:          0 bytes  (0 entries)\n";
  // The flags lines come from the shared helper, so their wording is not pinned here. The 0
  // matches the flags field that make_prg writes.
  append_prgflags_report(expected, 0);
  // Relocation reads "present" although the program has no entries; the count appears separately
  // in the summary as 0. A NOP is the two bytes 4E 71 in equal shares, which gives exactly 1 bit
  // per byte, and the zero data gives 0.
  expected +=
      "relocation:   present\n"
      "\n"
      "=== Section Layout  [load base 0x00010000] ===\n"
      ".text  0x00010000 \u2013 0x00010080  (   128 bytes)\n"
      ".data  0x00010080 \u2013 0x00010090  (    16 bytes)\n"
      ".bss   0x00010090 \u2013 0x00010090  (     0 bytes)\n"
      "entropy:      .text 1.00 bits/B, .data 0.00 bits/B\n"
      "reloc rate:   0.00 relocs/KiB\n"
      "\n"
      "symbols:         0  (pass --inspect symbols for the table)\n"
      "relocs:          0  (pass --inspect relocs for the table)\n"
      "functions:       2  (pass --inspect functions for sizes)\n"
      "strings:         0  (pass --inspect strings for the table)\n"
      "cycles:          2  (pass --inspect cycles for M68000 totals)\n";
  EXPECT_EQ(render_header_report(with_listing(listing), file, program, bare(), std::nullopt), expected);
}

TEST(HeaderReport, HeaderOfEachKind) {
  const Bytes file = make_prg(nops(64), {}, {});
  TosProgram cpx = load(file);
  // Only the kind is changed, the bytes stay those of a plain program. The heading and the "offset
  // 512" wording therefore follow from the kind, not from where the magic lies in this file. The
  // CPX form also has no symbols line and no relocation line.
  cpx.kind = InputKind::Cpx;
  InspectSelection header = views();
  header.header = true;
  const std::string cpx_text = render_header_report(base_report_analyses(), file, cpx, header, std::nullopt);
  std::string expected =
      "=== CPX Module ===\n"
      "magic:        0x601A (TOS executable at offset 512)\n"
      "text:           128 bytes\n"
      "data:             0 bytes\n"
      "bss:              0 bytes\n";
  append_prgflags_report(expected, 0);
  EXPECT_EQ(cpx_text, expected);

  // A raw image is handed over behind 28 zero bytes that stand where a program header would be.
  // The 300 bytes after them run through 0 to 255 and then repeat 0 to 43, so the entropy is
  // log2(300) - 88/300, about 7.94, just under the maximum of 8.
  Bytes raw(28, 0);
  for (int i = 0; i < 300; ++i) raw.push_back(static_cast<std::uint8_t>(i));
  const TosProgram image = raw_image_program(0x40000, 300);
  InspectSelection both = header;
  both.sections = true;
  const auto lines = lines_of(render_header_report(base_report_analyses(), raw, image, both, std::nullopt));
  // Stops the test before the fixed indexes below could read past the end of the vector.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "=== Raw binary (no header) ===");
  EXPECT_EQ(lines[1], "org:          0x00040000");
  EXPECT_EQ(lines[2], "size:           300 bytes");
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(lines[8].starts_with("entropy:      .text 7.9")) << lines[8];
  EXPECT_TRUE(lines[8].ends_with("  [high entropy: likely packed/compressed]"));
  EXPECT_EQ(lines.size(), 9u) << "a raw image has no relocation-rate line";

  // A default program has no text, and the 20 bytes of file are fewer than the 28 of a header.
  // What remains is the heading and the three section rows, with no entropy line.
  TosProgram tiny;
  tiny.kind = InputKind::Raw;
  InspectSelection sections = views();
  sections.sections = true;
  EXPECT_EQ(lines_of(render_header_report(base_report_analyses(), Bytes(20, 0), tiny, sections, std::nullopt)).size(),
            4u);
}

TEST(HeaderReport, RelocationTable) {
  // A first relocation offset of 0 would end the stream at once.
  Bytes text(4, 0);
  put_be32(text, 0x10);  // an Abs symbol's value only
  put_be32(text, 0x20);  // a text label
  // Extends the text to 0x40 bytes so that both stored targets, 0x10 and 0x20, fall inside it.
  text.resize(0x40, 0);
  // The relocation stream becomes the long 4, a step byte of 4 and a closing 0. The loader turns
  // it into the addresses 0x10004 and 0x10008.
  const Bytes file = make_prg(text, {}, {4, 8});
  TosProgram program = load(file);
  // Symbol values are full addresses, load base included. At 0x10020 the Abs symbol stands before
  // the Text one, so a lookup that took the first match would print ALSOABS instead of target. At
  // 0x10010 there is only an Abs symbol, so the row keeps the bare address.
  program.symbols = {{.name = "ABSVAL", .value = kReportBase + 0x10, .segment = SymbolSegment::Abs},
                     {.name = "ALSOABS", .value = kReportBase + 0x20, .segment = SymbolSegment::Abs},
                     {.name = "target", .value = kReportBase + 0x20, .segment = SymbolSegment::Text}};
  // These two are added after loading, since make_prg could not encode such distances. Neither has
  // a long in the file to read, and both rows are expected to show the load base, as a stored 0
  // would.
  program.relocs.push_back(kReportBase + 0x800000);  // its long lies outside the file
  program.relocs.push_back(kReportBase - 8);         // below the load base
  InspectSelection s = views();
  s.relocs = true;
  EXPECT_EQ(render_header_report(base_report_analyses(), file, program, s, std::nullopt),
            "=== Relocation Table  (4 entries) ===\n"
            "0x00010004  ->  0x00010010\n"
            "0x00010008  ->  target\n"
            "0x00810000  ->  0x00010000\n"
            "0x0000FFF8  ->  0x00010000\n");
  // Without relocations the selected view still prints its heading, so a reader can tell an empty
  // table from one that was not asked for.
  const TosProgram none = load(make_prg(text, {}, {}));
  EXPECT_EQ(render_header_report(base_report_analyses(), file, none, s, std::nullopt),
            "=== Relocation Table  (0 entries) ===\n");
}

TEST(HeaderReport, CpuRowsStopAtFifty) {
  const Bytes file = make_prg(nops(8), {}, {});
  const TosProgram program = load(file);
  // The three counts cover no table at all, a table below the limit of 50 and one that is cut off.
  for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{73}}) {
    ReportAnalyses a;
    a.detect_min_cpu = [count](ReportBytes, const TosProgram&, vq::m68k::CpuModel, vq::m68k::FpuKind) {
      CpuReport r;
      r.min_cpu = "68020";
      r.total_insns = 100;
      r.non_68000_count = count;
      r.covered_bytes = 10;
      r.section_bytes = 16;
      for (std::size_t i = 0; i < count; ++i) {
        r.non_68000_insns.push_back(
            {.address = kReportBase + static_cast<std::uint32_t>(2 * i), .mnemonic = "EXTB.L", .min_cpu = "68020",
             .reason = "extb"});
      }
      return r;
    };
    InspectSelection s = views();
    s.cpu = true;
    const auto lines = lines_of(render_header_report(a, file, program, s, std::nullopt));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "=== CPU Requirements ===");
    EXPECT_EQ(lines[1], "minimum cpu:             68020");
    EXPECT_EQ(lines[5], "analysis scope:          reachable code only (10 of 16 section bytes)");
    // With nothing to list, the second heading and the blank line before it are left out as well,
    // so the six requirement lines are the whole report.
    if (count == 0) {
      EXPECT_EQ(lines.size(), 6u);
      continue;
    }
    const std::size_t shown = std::min<std::size_t>(count, 50);
    // Six requirement lines, a blank one and the heading make 8. A count of 3 then gives 11 lines
    // and a count of 73 gives 58, while the heading still names all 73.
    ASSERT_EQ(lines.size(), 8u + shown);
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], fmt::format("=== Non-68000 Instructions  ({} entries, showing up to {}) ===", count, shown));
    EXPECT_EQ(lines[8], "0x00010000  EXTB.L        68020     extb");
  }
}

TEST(HeaderReport, FunctionLabelsMissingServicesAndAQuietHardwareScan) {
  const Bytes file = make_prg(nops(8), {}, {});
  const TosProgram program = load(file);
  // Two functions share the name "loop", so each gets its address appended to tell them apart;
  // "main" is unique and stays plain.
  const ReportListing listing{.functions = {{.address = kReportBase, .section = ".text", .name = "loop", .size = 4},
                                            {.address = kReportBase + 4, .section = ".text", .name = "loop", .size = 4},
                                            {.address = kReportBase + 8, .section = ".text", .name = "main", .size = 8}},
                                .cycles = {}};
  InspectSelection s = views();
  // The base services have no STOS identification, so that view shrinks to one line in its usual
  // place. The hardware scan does run, and says in words that it found nothing.
  s.functions = s.stos = s.hw = true;
  EXPECT_EQ(render_header_report(with_listing(listing), file, program, s, std::nullopt),
            "=== Functions  (3 recovered entries, owned bytes) ===\n"
            "Shared blocks count in each owner; bytes are not label extents.\n"
            "0x00010000         4  .text::loop [$00010000]\n"
            "0x00010004         4  .text::loop [$00010004]\n"
            "0x00010008         8  .text::main\n"
            "\n"
            "the STOS identification: not available yet\n"
            "\n"
            "=== Hardware Register Accesses  (0 total: 0 direct, 0 indirect, 0 machine-specific) ===\n"
            "no hardware register accesses detected\n");
}

TEST(HeaderReport, EmbeddedDspTableWithoutFindings) {
  const Bytes file = make_prg(nops(32), {}, {});
  const TosProgram program = load(file);
  InspectSelection s = views();
  s.embedded_dsp = true;
  // This uses the full program services, as the base set need not offer the DSP search.
  const auto lines = lines_of(render_header_report(program_report_analyses(), file, program, s, std::nullopt));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "=== Embedded DSP Binaries (0) ===");
  EXPECT_EQ(lines[1], "no embedded DSP binaries detected");
}

// The cycle totals time the processor that the run's listing names: the
// code's own (the 68000 for NOPs and RTS) when the listing follows the code,
// the chosen one when the user fixed it; the heading and the summary line
// name it. NOP costs 4 cycles on the 68000, 2 on the 68030, 1 on the 68060.
TEST(HeaderReport, CyclesTimeTheListingsProcessor) {
  // Adds the two bytes of RTS (4E 75) after the NOPs, so the code ends in a return.
  Bytes text = nops(8);
  text.push_back(0x4E);
  text.push_back(0x75);
  const Bytes file = make_prg(text, {}, {});
  const TosProgram program = load(file);
  struct Case {
    std::optional<vq::m68k::CpuModel> fixed;
    const char* heading;
    std::uint32_t cycles;  // 8 NOPs and an RTS
    const char* summary;
  };
  // The expected totals are 48, 48, 20 and 15. The first two rows agree because code made of NOPs
  // and RTS needs no more than a 68000, whether that is detected or fixed.
  const Case cases[] = {
      {std::nullopt, "=== Cycles  (1 entries, M68000) ===", 8 * 4 + 16, "for M68000 totals"},
      {vq::m68k::CpuModel::M68000, "=== Cycles  (1 entries, M68000) ===", 8 * 4 + 16, "for M68000 totals"},
      {vq::m68k::CpuModel::M68030, "=== Cycles  (1 entries, M68030) ===", 8 * 2 + 4, "for M68030 totals"},
      {vq::m68k::CpuModel::M68060, "=== Cycles  (1 entries, M68060) ===", 8 * 1 + 7, "for M68060 totals"},
  };
  for (const Case& c : cases) {
    DisOptions run = default_dis_options();
    // Both fields have to change together: the processor is named and following the code is
    // switched off. The row without a fixed processor keeps the default options.
    if (c.fixed) {
      run.cpu = *c.fixed;
      run.auto_target = false;
    }
    const ReportAnalyses analyses = program_report_analyses(run);
    InspectSelection s = views();
    s.cycles = true;
    const auto lines = lines_of(render_header_report(analyses, file, program, s, std::nullopt));
    // One heading and one row, since the whole text is a single routine. The program has no
    // symbols, so the row is named "entry".
    ASSERT_EQ(lines.size(), 2u) << c.heading;
    EXPECT_EQ(lines[0], c.heading);
    EXPECT_EQ(lines[1], fmt::format("0x{:08X}  {:>8}  entry", kReportBase, c.cycles)) << c.heading;
    // The bare summary holds no cycle table, but its hint must name the same processor as the
    // table's heading.
    const std::string summary = render_header_report(analyses, file, program, bare(), std::nullopt);
    EXPECT_NE(summary.find(c.summary), std::string::npos) << summary;
  }
}

bool is_program_file(const fs::path& path) {
  std::string ext = path.extension().string();
  // Taking the character as unsigned keeps tolower defined for bytes above 0x7F, which a file name
  // may contain.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".prg" || ext == ".tos" || ext == ".ttp";
}

TEST(HeaderReportCorpus, GemdosProgramsOfTheCorpus) {
  const fs::path root = vq::testing::corpus_dir() / "hatari-tests";
  // A missing corpus fails the test in CI and only skips it elsewhere. Both macros return from the
  // test.
  if (!fs::is_directory(root)) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  const ReportAnalyses analyses = program_report_analyses();
  std::size_t programs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!is_program_file(entry.path())) continue;
    const auto bytes = vq::testing::read_file(entry.path());
    ASSERT_TRUE(bytes.has_value()) << entry.path();
    const auto program = parse_tos_program(*bytes, kReportBase);
    ASSERT_TRUE(program.has_value()) << entry.path();
    ++programs;
    const ProgramReport report = build_program_report(analyses, *bytes, *program, bare(), std::nullopt);
    // These members are optional, and the lines below dereference them, so the check has to end
    // the test.
    ASSERT_TRUE(report.counts && report.section_diagnostics && report.prgflags) << entry.path();
    EXPECT_EQ(report.counts->symbols, program->symbols.size());
    EXPECT_EQ(report.counts->relocs, program->relocs.size());
    const SectionDiagnostics& d = *report.section_diagnostics;
    // Compiled 68000 code, unpacked: neither packed nor free of relocations
    // where it has any.
    EXPECT_GT(d.text_entropy, 3.0) << entry.path();
    // 8 bits per byte is the most that entropy over bytes can reach.
    EXPECT_LE(d.text_entropy, 8.0) << entry.path();
    EXPECT_FALSE(d.high_entropy) << entry.path();

    const auto lines = lines_of(render_header_report(analyses, *bytes, *program, bare(), std::nullopt));
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "=== TOS Header ===");
    // Each summary label is padded to 12 columns and its number right-aligned in the next 6. The
    // keys passed in are 12 characters long, so a line that matches is long enough for substr. A
    // missing line is reported here and yields an empty string.
    const auto count_at = [&](std::string_view key) {
      const auto it = std::ranges::find_if(lines, [&](const std::string& l) { return l.starts_with(key); });
      EXPECT_NE(it, lines.end()) << key;
      return it == lines.end() ? std::string() : it->substr(12, 6);
    };
    // Compares the two fields as text, padding included: a function without a cycle figure would
    // still have to be counted.
    EXPECT_EQ(count_at("functions:  "), count_at("cycles:     ")) << entry.path();
    EXPECT_EQ(lines.back().substr(0, 12), "cycles:     ");

    // The full view set runs every analysis the build has without failing.
    const std::string all = render_header_report_all(analyses, *bytes, *program);
    EXPECT_NE(all.find("=== CPU Requirements ===\nminimum cpu:             68000\n"), std::string::npos)
        << entry.path();
    EXPECT_NE(all.find(fmt::format("=== Relocation Table  ({} entries) ===", program->relocs.size())),
              std::string::npos);
  }
  // The exact number catches a walk that silently finds too few files. It has to change whenever a
  // program joins or leaves this part of the corpus.
  EXPECT_EQ(programs, 18u);
}

}  // namespace
}  // namespace zuviz
