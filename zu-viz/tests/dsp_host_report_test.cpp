// The discovery entry over whole files (nested executables, unusable
// images), the "DSP Host Transfers" text and the choice of listing blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dsp/host_dsp.hpp"
#include "dsp/host_dsp_discover.hpp"
#include "dsp/host_dsp_report.hpp"
#include "host_dsp_fixtures.hpp"

namespace zuviz {
namespace {

using host_dsp_test::gemdos_file;
using host_dsp_test::kLoadBase;

constexpr auto kCpu = vq::m68k::CpuModel::M68000;
constexpr auto kFpu = vq::m68k::FpuKind::None;

const char* const kUpload = host_dsp_test::kFalconUpload;

// A program whose text (0x40 bytes) loads its payload's address with an
// absolute LEA (relocated: the long at text offset 2) and uploads 2 words.
std::vector<std::uint8_t> nested_program() {
  const auto blob = stos_test::assemble_68k(
      fmt::format(" lea 0x40:l,%a0\n moveq #1,%d0\n bsr upload\n rts\n{} .org 0x40\npayload: .fill 6,1,0\n", kUpload));
  if (!blob) return {};
  return gemdos_file(*blob, 0x40, {2});
}

bool has_limit(const HostDspReport& r, std::string_view text) {
  return std::ranges::find(r.limits, std::string(text)) != r.limits.end();
}

TEST(HostDspDiscovery, NestedExecutables) {
  const std::vector<std::uint8_t> inner = nested_program();
  ASSERT_FALSE(inner.empty());
  // An outer program with its own upload and the inner program at the
  // start of its data (text 0x100 bytes: file offset 28 + 0x100).
  const auto outer_blob = stos_test::assemble_68k(
      std::string(" lea payload(%pc),%a0\n moveq #2,%d0\n bsr upload\n rts\n") + kUpload + " .org 0x100\n" +
      host_dsp_test::gas_bytes(inner) + " .even\npayload: .fill 9,1,0\n");
  ASSERT_TRUE(outer_blob);
  const auto outer = host_dsp_test::load_gemdos(gemdos_file(*outer_blob, 0x100));
  ASSERT_TRUE(outer.ok);
  const HostDspReport r = discover_host_dsp_programs(outer.file, outer.program, kCpu, kFpu);
  EXPECT_EQ(r.stats.nested_images_analysed, 1u);
  ASSERT_EQ(r.transfers.size(), 2u);
  ASSERT_EQ(r.findings.size(), 2u);
  // The inner header lies at file offset 28 + 0x100, its text 28 further,
  // its payload 0x40 into that: an offset in the outer file.
  const std::uint64_t inner_header = 28 + 0x100;
  const HostDspFinding& nested = r.findings[0];
  EXPECT_EQ(nested.offset, inner_header + 28 + 0x40);
  EXPECT_EQ(nested.words, 2u);
  // Relocated for where it lies in the outer image.
  EXPECT_EQ(nested.address, kLoadBase + 0x100 + 28 + 0x40);
  const HostDspFinding& own = r.findings[1];
  EXPECT_EQ(own.words, 3u);
  EXPECT_EQ(own.offset, 28 + 0x100 + ((inner.size() + 1) & ~std::size_t{1}));
  EXPECT_FALSE(has_limit(r, host_dsp_limit::kNestedBudget));
  EXPECT_FALSE(has_limit(r, host_dsp_limit::kNestedAddressOverflow));

  // The same bytes as a raw image: a raw image at offset 0 even though it
  // starts with $601A, the GEMDOS program inside it nested.
  const TosProgram raw = raw_image_program(kLoadBase, static_cast<std::uint32_t>(inner.size()));
  const HostDspReport rr = discover_host_dsp_programs(inner, raw, kCpu, kFpu);
  EXPECT_EQ(rr.stats.nested_images_analysed, 0u);
  std::vector<std::uint8_t> padded{0x4E, 0x71};
  padded.insert(padded.end(), inner.begin(), inner.end());
  const TosProgram raw2 = raw_image_program(kLoadBase, static_cast<std::uint32_t>(padded.size()));
  const HostDspReport rn = discover_host_dsp_programs(padded, raw2, kCpu, kFpu);
  EXPECT_EQ(rn.stats.nested_images_analysed, 1u);
  ASSERT_EQ(rn.findings.size(), 1u);
  EXPECT_EQ(rn.findings[0].offset, 2u + 28 + 0x40);
  EXPECT_EQ(rn.findings[0].address, kLoadBase + 2 + 28 + 0x40);
}

TEST(HostDspDiscovery, NestedBudgets) {
  // 65 tiny programs in a raw image: 64 analysed, the limit once.
  const std::vector<std::uint8_t> tiny = gemdos_file({0x4E, 0x75}, 2);
  std::vector<std::uint8_t> many{0x4E, 0x71};
  for (int i = 0; i < 65; ++i) many.insert(many.end(), tiny.begin(), tiny.end());
  const TosProgram raw = raw_image_program(kLoadBase, static_cast<std::uint32_t>(many.size()));
  const HostDspReport r = discover_host_dsp_programs(many, raw, kCpu, kFpu);
  EXPECT_EQ(r.stats.nested_images_analysed, 64u);
  EXPECT_EQ(std::ranges::count(r.limits, std::string(host_dsp_limit::kNestedBudget)), 1);

  // The outer program takes all 1,024 payloads: the nested upload finds
  // the budget exhausted.
  std::string code;
  for (int i = 0; i < 1024; ++i) code += fmt::format(" lea payload+{}(%pc),%a0\n moveq #0,%d0\n bsr upload\n", 3 * i);
  const std::vector<std::uint8_t> inner = nested_program();
  const auto blob = stos_test::assemble_68k(code + " rts\n" + kUpload + " .org 0x3000\n" +
                                            host_dsp_test::gas_bytes(inner) + " .even\npayload: .fill 3072,1,0\n");
  ASSERT_TRUE(blob);
  const auto outer = host_dsp_test::load_gemdos(gemdos_file(*blob, 0x3000));
  ASSERT_TRUE(outer.ok);
  const HostDspReport full = discover_host_dsp_programs(outer.file, outer.program, kCpu, kFpu);
  EXPECT_EQ(full.stats.nested_images_analysed, 1u);
  EXPECT_EQ(full.findings.size(), 1024u);
  ASSERT_EQ(full.transfers.size(), 1025u);
  EXPECT_EQ(full.transfers.back().unresolved, std::string(host_dsp_unresolved::kPayloadBudget));
  EXPECT_TRUE(has_limit(full, host_dsp_limit::kPayloadBudget));
}

TEST(HostDspDiscovery, UnusableImages) {
  const std::vector<std::uint8_t> inner = nested_program();
  ASSERT_FALSE(inner.empty());
  auto loaded = host_dsp_test::load_gemdos(inner);
  ASSERT_TRUE(loaded.ok);
  // Cut inside the data.
  const std::vector<std::uint8_t> cut(inner.begin(), inner.begin() + 28 + 0x40 + 2);
  const HostDspReport r = discover_host_dsp_programs(cut, loaded.program, kCpu, kFpu);
  EXPECT_EQ(r.limits, std::vector<std::string>{std::string(host_dsp_limit::kUnusableImage)});
  EXPECT_TRUE(r.findings.empty());
  EXPECT_TRUE(r.transfers.empty());
  EXPECT_EQ(r.stats, UploadStats{});
  // Raw images under 28 bytes: nothing to scan, no underflow.
  for (std::size_t n : {0u, 2u, 27u, 28u, 30u}) {
    const std::vector<std::uint8_t> small(n, 0x4E);
    const TosProgram raw = raw_image_program(kLoadBase, static_cast<std::uint32_t>(n));
    const HostDspReport s = discover_host_dsp_programs(small, raw, kCpu, kFpu);
    EXPECT_TRUE(s.limits.empty() || !has_limit(s, host_dsp_limit::kUnusableImage)) << n;
    EXPECT_EQ(s.stats.nested_images_analysed, 0u) << n;
  }
  // The inspect entry drops the zeroed header of a raw image.
  std::vector<std::uint8_t> with_header(28, 0);
  with_header.insert(with_header.end(), {0x4E, 0x71, 0x4E, 0x75});
  const TosProgram raw = raw_image_program(kLoadBase, 4);
  EXPECT_EQ(inspect_host_dsp_programs(with_header, raw, std::nullopt, std::nullopt).stats.decoded_instructions, 2u);
}

HostDspFinding payload(std::uint64_t offset, std::uint32_t guest, std::uint64_t length, std::uint32_t stride = 3) {
  HostDspFinding f;
  f.offset = offset;
  f.address = guest;
  f.length = length;
  f.source_stride = stride;
  f.words = static_cast<std::uint32_t>(length / stride);
  f.byte_lanes = stride == 3 ? std::array<std::uint32_t, 3>{0, 1, 2} : std::array<std::uint32_t, 3>{1, 2, 3};
  f.encoding = std::string(host_dsp_encoding(stride));
  f.skipped_bytes_zero = true;
  return f;
}

TEST(HostDspReportText, Lines) {
  HostDspReport empty;
  EXPECT_EQ(render_host_dsp_report(empty), "\n=== DSP Host Transfers (0 calls, 0 file payloads) ===\n");
  empty.limits = {"routine budget exhausted", "caller budget exhausted"};
  EXPECT_EQ(render_host_dsp_report(empty),
            "\n=== DSP Host Transfers (0 calls, 0 file payloads) ===\n"
            "analysis incomplete: routine budget exhausted\n"
            "analysis incomplete: caller budget exhausted\n");

  HostDspReport r;
  HostDspFinding f = payload(0x1C, 0x10000, 300);
  f.purpose = UploadPurpose::CodeCandidate;
  f.evidence = HostDspEvidence::InitialisedTableCandidate;
  f.decode = {98, 2, true};
  f.classification.instructions = 90;
  f.classification.code_word_count = 95;
  f.classification.internal_targets = 4;
  f.classification.calls = 3;
  f.classification.returns = 2;
  f.classification.do_loops = 1;
  f.classification.peripheral_accesses = 7;
  f.classification.invalid_paths = 5;
  f.classification.conflicting_boundaries = 6;
  f.classification.vector_table_candidate = true;
  r.findings.push_back(f);
  HostDspFinding g = payload(0x200, 0x101E4, 8, 4);
  g.skipped_bytes_zero = false;
  g.purpose = UploadPurpose::BootstrapCodeCandidate;
  r.findings.push_back(g);
  HostDspTransfer t;
  t.caller = 0x10400;
  t.uploader = 0x10500;
  t.interface = "falcon";
  t.host_base = 0xFFFFA200;
  r.transfers.push_back(t);
  t.caller = 0x10410;
  t.interface = "sound_accelerator";
  t.host_base = 0x00C10000;
  t.unresolved = std::string(host_dsp_unresolved::kNotStatic);
  r.transfers.push_back(t);
  r.limits = {"instruction budget exhausted"};
  EXPECT_EQ(render_host_dsp_report(r),
            "\n=== DSP Host Transfers (2 calls, 2 file payloads) ===\n"
            "file 0x0000001C..0x00000148  guest 0x00010000  300 bytes / 100 words  dsp24-packed-be  "
            "control-flow code candidate  initialised table candidate\n"
            "  stride 3 / lanes [0, 1, 2]; skipped bytes zero: true; decode 98 instructions, 2 illegal, truncated: "
            "true; DSP origin/entry: unknown\n"
            "  flow: 90 instructions / 95 code words; 4 internal targets, 3 calls, 2 returns, 1 DO loops, 7 "
            "peripheral accesses; 5 invalid paths, 6 boundary conflicts\n"
            "  candidate interrupt vector table: local P:$0000..$003F; zero origin inferred from layout\n"
            "file 0x00000200..0x00000208  guest 0x000101E4  8 bytes / 2 words  dsp24-in32-be  "
            "bootstrap code candidate  direct arguments\n"
            "  stride 4 / lanes [1, 2, 3]; skipped bytes zero: false; decode 0 instructions, 0 illegal, truncated: "
            "false; DSP origin/entry: unknown\n"
            "  flow: 0 instructions / 0 code words; 0 internal targets, 0 calls, 0 returns, 0 DO loops, 0 "
            "peripheral accesses; 0 invalid paths, 0 boundary conflicts\n"
            "caller 0x00010400  uploader 0x00010500  falcon host 0xFFFFA200\n"
            "caller 0x00010410  uploader 0x00010500  sound_accelerator host 0x00C10000  unresolved: source or word "
            "count is not statically resolved\n"
            "analysis incomplete: instruction budget exhausted\n");
}

TEST(HostDspBlocks, Selection) {
  TosProgram p;
  p.text_start = 0x10000;
  p.text_end = 0x11000;
  p.data_start = 0x11000;
  p.data_end = 0x12000;
  struct Case {
    std::string_view what;
    std::uint32_t guest;
    std::uint64_t length;
    std::vector<std::uint32_t> relocs;
    std::vector<std::uint32_t> labels;
    bool selected;
  };
  const Case cases[] = {
      {"inside the text", 0x10100, 30, {}, {}, true},
      {"inside the data, up to its end", 0x11FE2, 30, {}, {}, true},
      {"from the text into the data", 0x10FF0, 30, {}, {}, false},
      {"past the data", 0x11FF0, 30, {}, {}, false},
      {"a relocated long inside", 0x10100, 30, {0x10110}, {}, false},
      {"a relocated long over the first byte", 0x10100, 30, {0x100FD}, {}, false},
      {"a relocated long just before", 0x10100, 30, {0x100FC}, {}, true},
      {"a relocated long just after", 0x10100, 30, {0x1011E}, {}, true},
      {"a label inside", 0x10100, 30, {}, {0x10101}, false},
      {"labels at the start and the end", 0x10100, 30, {}, {0x10100, 0x1011E}, true},
  };
  for (const Case& k : cases) {
    p.relocs = k.relocs;
    AddressSet labels;
    for (const std::uint32_t a : k.labels) labels.insert(a);
    HostDspReport r;
    r.findings.push_back(payload(0x100, k.guest, k.length));
    EmbeddedDspProgramMap blocks;
    select_host_dsp_blocks(blocks, r, p, labels);
    ASSERT_EQ(blocks.size(), k.selected ? 1u : 0u) << k.what;
    if (!k.selected) continue;
    const EmbeddedDspProgram& e = blocks.begin()->second;
    EXPECT_EQ(blocks.begin()->first, k.guest) << k.what;
    EXPECT_EQ(e.finding.byte_size, k.length) << k.what;
    EXPECT_EQ(e.finding.format, "dsp24-packed-be") << k.what;
    EXPECT_EQ(e.offset, 0x100u) << k.what;
    EXPECT_EQ(e.p_words, 10u) << k.what;
    EXPECT_EQ(e.source_stride, 3u) << k.what;
    ASSERT_TRUE(e.host_transfer) << k.what;
    EXPECT_EQ(*e.host_transfer, r.findings[0]) << k.what;
  }
  p.relocs.clear();
  // Two different payloads over the same bytes: both skipped; a third
  // elsewhere taken; one over an entry already there skipped.
  HostDspReport r;
  r.findings = {payload(0x100, 0x10100, 30), payload(0x100, 0x10100, 32, 4), payload(0x200, 0x10200, 12),
                payload(0x300, 0x10300, 12)};
  EmbeddedDspProgramMap blocks;
  blocks[0x102FA].finding.byte_size = 8;
  select_host_dsp_blocks(blocks, r, p, AddressSet{});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks.contains(0x10200));

  // Entries already in the map may nest: a payload past the nearest entry
  // below it but inside an earlier, larger one is skipped, and so is one
  // that starts before an entry and reaches into it; one past both is taken.
  EmbeddedDspProgramMap nested;
  nested[0x10000].finding.byte_size = 0x200;
  nested[0x10100].finding.byte_size = 4;
  HostDspReport inside;
  inside.findings = {payload(0x180, 0x10180, 8), payload(0x400, 0x10400, 12), payload(0x3F0, 0x10FF0, 8)};
  nested[0x10FF4].finding.byte_size = 2;
  select_host_dsp_blocks(nested, inside, p, AddressSet{});
  EXPECT_FALSE(nested.contains(0x10180));
  EXPECT_TRUE(nested.contains(0x10400));
  EXPECT_FALSE(nested.contains(0x10FF0));
  EXPECT_EQ(nested.size(), 4u);
}

}  // namespace
}  // namespace zuviz

namespace zuviz {
namespace {

// The report of a nested executable joins the outer one: the same payload
// (offset, length, stride) once, with the callers and initialisation sites
// of both; transfers equal in every field once; limits once; counters added.
TEST(HostDspDiscovery, NestedReportsMerge) {
  HostDspReport outer;
  outer.findings = {payload(0x100, 0x10100, 30), payload(0x200, 0x10200, 12)};
  outer.findings[0].callers = {0x10040, 0x10010};
  outer.findings[0].initialisation_sites = {0x10008};
  HostDspTransfer sent;
  sent.caller = 0x10010;
  sent.uploader = 0x10500;
  sent.interface = "falcon";
  sent.host_base = 0xFFFFA200;
  outer.transfers = {sent};
  outer.limits = {"routine budget exhausted"};
  outer.stats.decoded_instructions = 10;
  outer.stats.helper_instruction_visits = 1;

  HostDspReport nested;
  nested.findings = {payload(0x100, 0x10100, 30), payload(0x100, 0x10100, 32, 4), payload(0x200, 0x10200, 12)};
  nested.findings[0].callers = {0x10010, 0x10020};
  nested.findings[0].initialisation_sites = {0x10004, 0x10008};
  nested.findings[2].callers = {0x10300};
  HostDspTransfer other = sent;
  other.caller = 0x10020;
  nested.transfers = {sent, other};
  nested.limits = {"routine budget exhausted", "caller budget exhausted"};
  nested.stats.decoded_instructions = 5;
  nested.stats.helper_instruction_visits = 2;

  merge_nested_report(outer, std::move(nested));
  ASSERT_EQ(outer.findings.size(), 3u);
  EXPECT_EQ(outer.findings[0].callers, (std::vector<std::uint32_t>{0x10010, 0x10020, 0x10040}));
  EXPECT_EQ(outer.findings[0].initialisation_sites, (std::vector<std::uint32_t>{0x10004, 0x10008}));
  EXPECT_EQ(outer.findings[1].callers, (std::vector<std::uint32_t>{0x10300}));
  // The one of another stride over the same bytes is a payload of its own.
  EXPECT_EQ(outer.findings[2].source_stride, 4u);
  EXPECT_EQ(outer.transfers, (std::vector<HostDspTransfer>{sent, other}));
  EXPECT_EQ(outer.limits, (std::vector<std::string>{"routine budget exhausted", "caller budget exhausted"}));
  EXPECT_EQ(outer.stats.decoded_instructions, 15u);
  EXPECT_EQ(outer.stats.helper_instruction_visits, 3u);
}

}  // namespace
}  // namespace zuviz
