// The program report and its text form: which analyses each view runs and
// with what, the section statistics, the shared-label rule, the DSP merge,
// the line layout of the text report, and real GEMDOS programs.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <vq/testing/support.hpp>

#include "drivers/report_analyses.hpp"
#include "input/tos_loader.hpp"
#include "report/header_report.hpp"
#include "report/program_report_builder.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

// Load address that load() and the raw image test give the program. Expected addresses are written
// as sums with it, while the hand-made function records spell out 0x10000 themselves.
constexpr std::uint32_t kBuilderBase = 0x10000;

// Appends the high byte first, whatever the host's byte order. The shift counter has to be signed:
// the loop ends when it drops from 0 to -8, which an unsigned counter could not do.
void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_be16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A GEMDOS program file: header, text, data, no symbols, and the relocation
// stream for `relocs` (offsets from the text start, ascending).
Bytes make_prg(const Bytes& text, const Bytes& data, const std::vector<std::uint32_t>& relocs,
               std::uint32_t flags = 0) {
  // The fields up to the text add up to 28 bytes (2 + 6 * 4 + 2). The file offsets in the tests
  // below, such as 0x9C for the start of the data, are counted with that header in front.
  Bytes out;
  put_be16(out, 0x601A);
  put_be32(out, static_cast<std::uint32_t>(text.size()));
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  put_be32(out, 0);
  put_be32(out, 0);
  put_be32(out, 0);
  put_be32(out, flags);
  // Zero in this last header word tells a GEMDOS loader that a relocation stream follows, so the
  // stream below has to be present even when it is empty.
  put_be16(out, 0);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  // A first long of zero is the whole stream of a program without relocations; no closing byte
  // follows it. For the same reason an offset of 0 cannot be the first entry of `relocs`.
  if (relocs.empty()) {
    put_be32(out, 0);
    return out;
  }
  put_be32(out, relocs[0]);
  for (std::size_t i = 1; i < relocs.size(); ++i) {
    // The subtraction is unsigned, so a descending pair would wrap to a huge gap, and a repeated
    // offset would give a gap of 0, which reads as the end of the stream.
    std::uint32_t gap = relocs[i] - relocs[i - 1];
    // A byte of 1 means "advance 254 and relocate nothing". A gap of 300 becomes 1 and 46; a gap
    // of exactly 254 still fits in one byte and skips the loop.
    for (; gap > 254; gap -= 254) out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(gap));
  }
  out.push_back(0);
  return out;
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded as
// a failure and the test goes on with an empty program instead of dereferencing an empty optional.
TosProgram load(const Bytes& file) {
  auto p = parse_tos_program(file, kBuilderBase);
  EXPECT_TRUE(p.has_value());
  return p ? *p : TosProgram{};
}

// Takes a count of instructions, not bytes: each NOP is one 16-bit word, so nops(64) gives 128
// bytes of text with an instruction start at every even offset.
Bytes nops(std::size_t words) {
  Bytes b;
  for (std::size_t i = 0; i < words; ++i) put_be16(b, 0x4E71);
  return b;
}

// Selection of an inspect without chosen views: summary mode with the header and section parts on.
// Tests switch further views on in the copy they get.
InspectSelection bare() {
  InspectSelection s;
  s.header = s.sections = true;
  s.mode = InspectMode::Summary;
  return s;
}

// Views mode with nothing selected yet. Each test turns on just the views it wants, so anything
// else that turns up in the report or in the call counts is an error.
InspectSelection views() {
  InspectSelection s;
  s.mode = InspectMode::Views;
  return s;
}

// Fakes that record how the report called them.
struct Calls {
  // Counts the full listing runs, apart from the count-only analysis, which the summary test
  // tracks with a counter of its own.
  int listing = 0;
  int cpu = 0;
  m::CpuModel cpu_model{};
  m::FpuKind fpu_kind{};
  int host = 0;
  // Empty both before any call and after a call without a processor choice, so a test that expects
  // it empty needs other proof that the call was made, such as host_bytes.
  std::optional<m::CpuModel> host_cpu;
  std::optional<m::FpuKind> host_fpu;
  std::size_t host_bytes = 0;
  int hw = 0;
  // Kept as the raw selection numbers, since the hardware scan is handed these and not the
  // enumerations that the processor walk gets; 255 stands for no choice.
  std::uint8_t hw_cpu = 0;
  std::uint8_t hw_fpu = 0;
  int stos = 0;
  int gfa = 0;
  // Start address of the bytes given to each scan, in call order. Comparing it with a pointer into
  // the file buffer shows where scanning began, so that buffer has to stay alive and unresized.
  std::vector<const std::uint8_t*> scan_starts;
};

// The lambdas hold `calls` by reference, so it must outlive the returned analyses, while `listing`
// is copied into its lambda. count_functions is left unset here, which makes the summary fall back
// to the listing run.
ReportAnalyses recording(Calls& calls, ReportListing listing = {}) {
  ReportAnalyses a;
  a.analyse_program = [&calls, listing](ReportBytes, const TosProgram&) {
    ++calls.listing;
    return listing;
  };
  a.detect_min_cpu = [&calls](ReportBytes, const TosProgram&, m::CpuModel cpu, m::FpuKind fpu) {
    ++calls.cpu;
    calls.cpu_model = cpu;
    calls.fpu_kind = fpu;
    return CpuReport{};
  };
  a.discover_host_dsp = [&calls](ReportBytes bytes, const TosProgram&, std::optional<m::CpuModel> cpu,
                                 std::optional<m::FpuKind> fpu) {
    ++calls.host;
    calls.host_cpu = cpu;
    calls.host_fpu = fpu;
    calls.host_bytes = bytes.size();
    return HostDspReport{};
  };
  a.scan_hw_register_accesses = [&calls](ReportBytes, const TosProgram&, std::uint8_t cpu, std::uint8_t fpu) {
    ++calls.hw;
    calls.hw_cpu = cpu;
    calls.hw_fpu = fpu;
    return HwAccessReport{};
  };
  a.identify_stos_image = [&calls](ReportBytes) {
    ++calls.stos;
    return StosIdentification{};
  };
  // The return type is spelled out as an empty optional, meaning that no run-time was recognised;
  // the call itself is still counted.
  a.detect_gfa_runtime_abi = [&calls](ReportBytes, const TosProgram&) {
    ++calls.gfa;
    return std::optional<GfaRuntimeIdentity>{};
  };
  a.scan_dsp_binaries = [&calls](ReportBytes bytes, std::span<const std::uint64_t>) {
    calls.scan_starts.push_back(bytes.data());
    return std::vector<EmbeddedDspProgram>{};
  };
  return a;
}

TEST(ProgramReport, BareInspectHoldsTheSummaryOnly) {
  const Bytes file = make_prg(nops(64), Bytes(16, 0), {});
  for (const InputKind kind : {InputKind::Tos, InputKind::Cpx}) {
    // Reloaded for each kind because the kind is then overwritten: the same bytes serve as a plain
    // program and as a CPX, and only the kind can explain a different result.
    TosProgram program = load(file);
    program.kind = kind;
    Calls calls;
    const ProgramReport r = build_program_report(recording(calls), file, program, bare(), std::nullopt);
    EXPECT_TRUE(r.header && r.layout && r.section_diagnostics && r.counts);
    // The flag word is reported for the plain program and left out for the CPX, although both
    // headers hold the same bytes.
    EXPECT_EQ(r.prgflags.has_value(), kind == InputKind::Tos);
    EXPECT_FALSE(r.symbols || r.relocs || r.functions || r.cycles || r.strings || r.cpu || r.embedded_dsp ||
                 r.host_dsp || r.stos || r.hw || r.alcyon_invalid_relocs);
    EXPECT_EQ(calls.listing, 1);
    // The counters only go up, so a sum of zero proves that each of the four is zero.
    EXPECT_EQ(calls.cpu + calls.host + calls.hw + calls.stos, 0);
    EXPECT_EQ(calls.gfa, 1);  // the header view asks for it
  }
}

// The summary asks for the count alone when the analyses offer it, and the
// listing run only when they do not or when a view shows its tables; the
// count and the model it reports reach the summary's lines.
TEST(ProgramReport, TheSummaryCountsWithoutTheListingWhenItCan) {
  const Bytes file = make_prg(nops(64), {}, {});
  const TosProgram program = load(file);
  // The listing holds two functions and names the 68020, while the count says five and the 68040.
  // The figures disagree on purpose, so the result shows which source the report used.
  ReportListing listing;
  listing.functions = {FunctionRecord{.address = 0x10000, .section = std::nullopt, .name = "entry", .size = 16},
                       FunctionRecord{.address = 0x10010, .section = std::nullopt, .name = "sub_010010", .size = 16}};
  listing.cycle_model = m::CpuModel::M68020;
  const ReportListingCount counted{.functions = 5, .cycle_model = m::CpuModel::M68040};
  struct Case {
    const char* name;
    bool offers_count;
    bool shows_functions;
    int listing_calls, count_calls;
    std::size_t functions;
    m::CpuModel model;
  };
  const Case cases[] = {
      {"count offered", true, false, 0, 1, 5, m::CpuModel::M68040},
      {"no count offered", false, false, 1, 0, 2, m::CpuModel::M68020},
      {"the function table shown", true, true, 1, 0, 2, m::CpuModel::M68020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    ReportAnalyses a = recording(calls, listing);
    int count_calls = 0;
    // Offering the count means setting this member. In the last case it is set and must still stay
    // uncalled, because the function table needs the listing anyway and its two records then
    // supply the count.
    if (c.offers_count) {
      a.count_functions = [&count_calls, counted](ReportBytes, const TosProgram&) {
        ++count_calls;
        return counted;
      };
    }
    InspectSelection s = bare();
    s.functions = c.shows_functions;
    const ProgramReport r = build_program_report(a, file, program, s, std::nullopt);
    EXPECT_EQ(calls.listing, c.listing_calls);
    EXPECT_EQ(count_calls, c.count_calls);
    ASSERT_TRUE(r.counts.has_value());
    EXPECT_EQ(r.counts->functions, c.functions);
    EXPECT_EQ(r.cycle_model, c.model);
    const std::string text = render_program_report_text(a, r, file, program, s);
    // The number is right-aligned in six columns, so the expected text holds five spaces before a
    // 5. Both the count and the model name must come from the source chosen above.
    EXPECT_NE(text.find(fmt::format("cycles:     {:>6}  (pass --inspect cycles for {} totals)", c.functions,
                                    cycle_model_name(c.model))),
              std::string::npos)
        << text;
  }
}

TEST(ProgramReport, EachViewRunsItsAnalysisWithItsProcessorChoice) {
  const Bytes file = make_prg(nops(64), {}, {});
  const TosProgram program = load(file);
  struct Case {
    std::uint8_t cpu, fpu;
    m::CpuModel walk_cpu;
    m::FpuKind walk_fpu;
    std::optional<m::CpuModel> host_cpu;
    std::optional<m::FpuKind> host_fpu;
  };
  // No choice reaches the upload discovery as none (its entry makes it the
  // 68030 and the 68882).
  for (const Case& c : {Case{255, 255, m::CpuModel::M68000, m::FpuKind::None, std::nullopt, std::nullopt},
                        Case{2, 1, m::CpuModel::M68020, m::FpuKind::M68881, m::CpuModel::M68020, m::FpuKind::M68881}}) {
    // With 255 for both, the processor walk falls back to the 68000 without an FPU, the upload
    // discovery gets no value, and the hardware scan gets the 255 unchanged. With 2 and 1 the
    // first two get the 68020 and the 68881, the scan the plain numbers.
    InspectSelection s = views();
    s.cpu = s.embedded_dsp = s.hw = s.stos = true;
    s.cpu_model = c.cpu;
    s.fpu_model = c.fpu;
    Calls calls;
    const ProgramReport r = build_program_report(recording(calls), file, program, s, std::nullopt);
    EXPECT_EQ(calls.listing, 0) << "no view needs the listing";
    EXPECT_EQ(calls.cpu, 1);
    EXPECT_EQ(calls.cpu_model, c.walk_cpu);
    EXPECT_EQ(calls.fpu_kind, c.walk_fpu);
    EXPECT_EQ(calls.host_cpu, c.host_cpu);
    EXPECT_EQ(calls.host_fpu, c.host_fpu);
    // Also proves that the discovery ran: its recorded processor would be empty without a call
    // too, but the byte count would then have stayed 0.
    EXPECT_EQ(calls.host_bytes, file.size());
    EXPECT_EQ(calls.hw_cpu, c.cpu);
    EXPECT_EQ(calls.hw_fpu, c.fpu);
    EXPECT_EQ(calls.stos, 1);
    // The header view is what asks for the GFA run-time, and it is off here.
    EXPECT_EQ(calls.gfa, 0);
    EXPECT_TRUE(r.cpu && r.embedded_dsp && r.host_dsp && r.hw && r.stos);
    EXPECT_FALSE(r.header || r.layout || r.counts);
  }
}

TEST(ProgramReport, ShortFileHasLayoutButNoStatistics) {
  // One byte short of the 28-byte header, so there is no section content to measure.
  const Bytes file(27, 0);
  TosProgram program;
  program.kind = InputKind::Raw;
  InspectSelection s = views();
  s.sections = s.functions = true;
  const ProgramReport r = build_program_report(program_report_analyses(), file, program, s, std::nullopt);
  EXPECT_TRUE(r.layout.has_value());
  EXPECT_FALSE(r.section_diagnostics.has_value());
  // A view that was asked for but found nothing is present and empty; an absent value would mean
  // that nobody asked for it.
  ASSERT_TRUE(r.functions.has_value());
  EXPECT_TRUE(r.functions->empty());
  EXPECT_FALSE(compute_section_diagnostics(Bytes(27, 0), program).has_value());
}

// 7 is odd and so shares no factor with 256: the first 256 bytes take each value once and later
// ones repeat the sequence. With 300 bytes, 44 values occur twice; with 200, no value repeats.
Bytes every_value(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

TEST(ProgramReport, SectionStatistics) {
  struct Case {
    const char* what;
    Bytes text;
    std::vector<std::uint32_t> relocs;
    InputKind kind;
    double entropy;
    bool high;
    double per_kb;
    bool low;
  };
  // Entropy is rounded to four places and density to two. For 300 bytes, log2(300) less 88/300
  // gives 7.9355; 200 distinct values give log2(200), 7.6439. One relocation in 3 KiB is 0.33 and
  // counts as low, 0.5 does not. The 300-byte text without relocations is not called low, nor is
  // the raw image.
  const std::vector<Case> cases{
      {"300 equal bytes", Bytes(300, 0x4E), {}, InputKind::Tos, 0.0, false, 0.0, false},
      {"300 bytes of every value", every_value(300), {}, InputKind::Tos, 7.9355, true, 0.0, false},
      {"200 bytes of every value", every_value(200), {}, InputKind::Tos, 7.6439, false, 0.0, false},
      {"2 KiB, one relocation", Bytes(2048, 0), {4}, InputKind::Tos, 0.0, false, 0.5, false},
      {"2 KiB, no relocation", Bytes(2048, 0), {}, InputKind::Tos, 0.0, false, 0.0, true},
      {"2 KiB, no relocation, CPX", Bytes(2048, 0), {}, InputKind::Cpx, 0.0, false, 0.0, true},
      {"2 KiB, no relocation, raw", Bytes(2048, 0), {}, InputKind::Raw, 0.0, false, 0.0, false},
      {"3 KiB, one relocation", Bytes(3072, 0), {4}, InputKind::Tos, 0.0, false, 0.33, true},
  };
  for (const Case& c : cases) {
    const Bytes file = make_prg(c.text, {}, c.relocs);
    TosProgram program = load(file);
    // Set after loading, since make_prg can only build a plain program; the bytes and the
    // relocations stay the same for the three 2 KiB rows that differ in kind.
    program.kind = c.kind;
    const auto s = compute_section_diagnostics(file, program);
    ASSERT_TRUE(s.has_value()) << c.what;
    EXPECT_DOUBLE_EQ(s->text_entropy, c.entropy) << c.what;
    // The data section is empty in each row, so this also covers the entropy of zero bytes, which
    // must be 0 and not the result of a division by zero.
    EXPECT_DOUBLE_EQ(s->data_entropy, 0.0) << c.what;
    EXPECT_EQ(s->high_entropy, c.high) << c.what;
    EXPECT_DOUBLE_EQ(s->relocs_per_kb, c.per_kb) << c.what;
    EXPECT_EQ(s->low_reloc_density, c.low) << c.what;
  }
}

TEST(ProgramReport, SizesBeyondTheFileAreCutToIt) {
  // A header that claims 4 GiB of text must not read past the file.
  const Bytes file = make_prg(Bytes(64, 0x11), {}, {});
  TosProgram program = load(file);
  // The sizes are changed in the parsed program rather than in the file, so the loader's own
  // checks do not come into play and the report has to do the cutting.
  program.text_size = 0xFFFFFFFF;
  program.data_size = 0xFFFFFFFF;
  const auto s = compute_section_diagnostics(file, program);
  ASSERT_TRUE(s.has_value());
  // The cut is made at the end of the file, not of the real text: the 68 bytes are the 64 of text
  // plus the four-byte relocation stream.
  EXPECT_EQ(prepare_program_string_scan(file, program).section_bytes.size(), file.size() - 28);
  // Relocations near the top of the address space and below the load base
  // must not wrap into the file in any view that reads them.
  program.relocs = {kBuilderBase - 2, 0xFFFFFFFE, kBuilderBase + 62};
  InspectSelection s2 = views();
  s2.relocs = s2.embedded_dsp = s2.sections = true;
  s2.strings_settings = StringsOptions{};
  const ProgramReport r = build_program_report(base_report_analyses(), file, program, s2, std::nullopt);
  EXPECT_TRUE(r.embedded_dsp && r.strings && r.section_diagnostics);
  EXPECT_FALSE(r.alcyon_invalid_relocs.has_value());
  EXPECT_FALSE(render_header_report(base_report_analyses(), file, program, s2, std::nullopt).empty());
}

TEST(ProgramReport, RelocationTargetsOfTheStringScan) {
  // The long at text offset 4 points at the data string; the second
  // relocation lies past the section bytes and gives no target.
  Bytes text(4, 0);
  // The stored long is an offset from the text start, as in a file not yet relocated. Text is 8
  // bytes, so 8 is the first data byte, and adding the load base gives the expected target
  // 0x10008.
  put_be32(text, 8);
  const Bytes data{'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0};
  const Bytes file = make_prg(text, data, {4});
  TosProgram program = load(file);
  const ProgramStringScan s = prepare_program_string_scan(file, program);
  EXPECT_EQ(s.section_bytes.size(), text.size() + data.size());
  EXPECT_TRUE(s.scan.referenced.contains(kBuilderBase + 8));
  // Sections hold 8 + 12 = 20 bytes, so this relocation sits at offset 18 and its long would need
  // bytes 18 to 21, two more than there are.
  program.relocs.push_back(kBuilderBase + static_cast<std::uint32_t>(text.size() + data.size()) - 2);
  program.relocs.push_back(kBuilderBase - 4);  // below the load base
  const ProgramStringScan beyond = prepare_program_string_scan(file, program);
  EXPECT_EQ(beyond.scan.referenced.size(), s.scan.referenced.size());
}

TEST(ProgramReport, SharedBlockLabels) {
  const std::vector<FunctionRecord> functions{
      {.address = 0x10000, .section = ".text", .name = "loop", .size = 4},
      {.address = 0x10010, .section = ".text", .name = "loop", .size = 4},
      {.address = 0x10020, .section = ".data", .name = "loop", .size = 4},
      {.address = 0x10030, .section = std::nullopt, .name = "loop", .size = 4},
      {.address = 0x10040, .section = std::nullopt, .name = "main", .size = 4},
      {.address = 0x10050, .section = std::nullopt, .name = "main", .size = 4},
  };
  // The label is the section and name, or the bare name without a section, and the address is
  // added only where the whole label repeats. So the `loop` in .data and the one without a section
  // stay plain beside the two in .text. Input order is kept.
  EXPECT_EQ(count_shared_blocks(functions),
            (std::vector<std::string>{".text::loop [$00010000]", ".text::loop [$00010010]", ".data::loop", "loop",
                                      "main [$00010040]", "main [$00010050]"}));
}

TEST(ProgramReport, FlagWordDecoded) {
  struct Case {
    std::uint32_t flags;
    const char* protect;
    bool shared_text;
    std::uint8_t nibble;
    std::uint32_t tpa;
    bool reserved;
  };
  // Bits 4 and up choose the protection: 0 private, 1 global, 3 readable, 4 other. The top nibble
  // counts 128 KiB steps from one, so 0 gives 0x20000 and 15 gives 16 * 0x20000 = 0x200000. Bit 12
  // is the shared text; bits 8 and 11 count as reserved.
  for (const Case& c : {Case{0x00000000, "private", false, 0, 0x20000, false},
                        Case{0x0000003F, "readable", false, 0, 0x20000, false},
                        Case{0x00000010, "global", false, 0, 0x20000, false},
                        Case{0x00000040, "other", false, 0, 0x20000, false},
                        Case{0xF0001000, "private", true, 15, 0x200000, false},
                        Case{0x00000800, "private", false, 0, 0x20000, true},
                        Case{0x00000100, "private", false, 0, 0x20000, true}}) {
    const PrgFlagsReport r = prgflags_report_of(c.flags);
    EXPECT_EQ(r.raw, c.flags);
    EXPECT_EQ(r.mem_protect, c.protect) << std::hex << c.flags;
    EXPECT_EQ(r.shared_text, c.shared_text) << std::hex << c.flags;
    EXPECT_EQ(r.tpa_nibble, c.nibble);
    EXPECT_EQ(r.tpa_bytes, c.tpa);
    EXPECT_EQ(r.has_reserved_bits, c.reserved) << std::hex << c.flags;
  }
  const PrgFlagsReport low = prgflags_report_of(0x0000000F);
  EXPECT_TRUE(low.fastload && low.ttram_load && low.ttram_mem && low.shared_library);
}

// The offset counts from the start of the bytes that were searched. The address stays 0 unless
// given, as for a scan that knows file positions but no load address.
EmbeddedDspProgram dsp_at(std::uint64_t offset, std::uint32_t length, std::uint32_t address = 0) {
  EmbeddedDspProgram p;
  p.offset = offset;
  p.finding.byte_size = length;
  p.finding.address = address;
  p.finding.format = "cooked";
  return p;
}

TEST(ProgramReport, StoredDspProgramsAreMergedAndOrdered) {
  const Bytes file = make_prg(nops(64), Bytes(64, 0), {});
  const TosProgram program = load(file);
  ReportAnalyses a;
  a.find_embedded_dsp = [](ReportBytes, const DspImageLayout& layout, std::span<const std::uint32_t> starts,
                           const DspDecodeContext& context) {
    EXPECT_TRUE(layout.is_program);
    EXPECT_EQ(layout.text_length, 128u);
    EXPECT_EQ(starts.size(), 64u);  // one NOP every two bytes
    EXPECT_EQ(context.text.size(), 128u);
    // The map has no order of its own, so the sorted result below must come from the merge. Two
    // entries share offset 0x68 with different lengths; both survive, the shorter first.
    std::unordered_map<std::uint32_t, EmbeddedDspProgram> found;
    found.emplace(kBuilderBase + 0x40, dsp_at(0x68, 16, kBuilderBase + 0x40));
    found.emplace(kBuilderBase + 0x41, dsp_at(0x68, 8, kBuilderBase + 0x40));
    found.emplace(kBuilderBase + 0x10, dsp_at(0x38, 16, kBuilderBase + 0x10));
    return found;
  };
  a.scan_dsp_binaries = [](ReportBytes, std::span<const std::uint64_t>) {
    // Overlaps a stored finding; then one in the data, a shorter one at its
    // offset (overlapping it), and one inside the header, which has no 68k
    // address.
    return std::vector<EmbeddedDspProgram>{dsp_at(0x70, 4), dsp_at(0x9C, 8), dsp_at(0x9C, 2), dsp_at(0x10, 4, 7)};
  };
  // The stored finding at 0x68 covers up to 0x78 and so removes the scanned one at 0x70. At 0x9C
  // the 8-byte finding is taken first and removes the 2-byte one. The one at 0x10 overlaps nothing
  // and stays.
  const auto list = find_program_dsp_binaries(a, file, &program, 255, 255);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> got;
  for (const auto& p : list) got.emplace_back(p.offset, p.finding.byte_size);
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                     {0x10, 4}, {0x38, 16}, {0x68, 8}, {0x68, 16}, {0x9C, 8}}));
  EXPECT_EQ(list[0].finding.address, 7u) << "a finding in the header gets no guest address";
  // Header and text take 28 + 128 = 156 bytes, which is 0x9C, so the finding lies on the first
  // data byte and its address is data_start itself.
  EXPECT_EQ(list[4].finding.address, program.data_start + (0x9C - 28 - 128));
}

TEST(ProgramReport, RawImageDspScanStartsAtTheImage) {
  // The raw image behind its 28 zero bytes; offsets count from the image.
  Bytes file(28, 0);
  const Bytes image = nops(32);
  file.insert(file.end(), image.begin(), image.end());
  TosProgram program = raw_image_program(kBuilderBase, static_cast<std::uint32_t>(image.size()));
  Calls calls;
  ReportAnalyses a = recording(calls);
  // Replaces the recording fake with one that also returns a finding, at offset 6 of the bytes it
  // is given.
  a.scan_dsp_binaries = [&calls](ReportBytes bytes, std::span<const std::uint64_t>) {
    calls.scan_starts.push_back(bytes.data());
    return std::vector<EmbeddedDspProgram>{dsp_at(6, 4)};
  };
  const auto list = find_program_dsp_binaries(a, file, &program, 255, 255);
  ASSERT_EQ(calls.scan_starts.size(), 1u);
  EXPECT_EQ(calls.scan_starts[0], file.data() + 28);
  ASSERT_EQ(list.size(), 1u);
  // The offset is added straight to the load base. Had it been taken as a file offset, 6 would lie
  // inside the 28 bytes in front and have no address.
  EXPECT_EQ(list[0].finding.address, kBuilderBase + 6);
  // Without a program the whole file is scanned.
  (void)find_program_dsp_binaries(a, file, nullptr, 255, 255);
  EXPECT_EQ(calls.scan_starts.back(), file.data());
  // The host-port discovery of a raw image is handed the file as loaded;
  // its entry reads the image alone, behind the zeroed header.
  InspectSelection s = views();
  s.embedded_dsp = true;
  (void)build_program_report(a, file, program, s, std::nullopt);
  EXPECT_EQ(calls.host_bytes, file.size());
  // Runs the real discovery on the same file: 64 bytes of NOPs are 32 instructions. Decoding the
  // zero bytes in front as well would raise the count.
  const HostDspReport host = program_report_analyses().discover_host_dsp(file, program, std::nullopt, std::nullopt);
  EXPECT_EQ(host.stats.decoded_instructions, image.size() / 2);
}

}  // namespace
}  // namespace zuviz
