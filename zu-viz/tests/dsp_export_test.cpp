// The DSP programs an input carries, found and written as the export's
// .asm, .lod and .p56 texts, on images and programs made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/listing_readback.hpp"
#include "dsp/dsp_payloads.hpp"
#include "dsp_image_fixtures.hpp"
#include "host_dsp_fixtures.hpp"
#include "main/dsp_run.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::dsp_export_test {
namespace {

using dsp_fixtures::Bytes;
using dsp_fixtures::p56_record;
using dsp_fixtures::put24;
using dsp_fixtures::put32;
using dsp_fixtures::Words;
using vq::dsp_dis::DspInputFormat;
using vq::dsp_dis::DspWordMap;

constexpr std::uint32_t kRts = 0x00000C;


Bytes cooked_image(const Words& p) {
  Bytes b;
  put32(b, 28);
  put32(b, 0);
  put32(b, 0);
  put32(b, static_cast<std::uint32_t>(4 * p.size()));
  put32(b, 0);
  put32(b, 0);
  b.insert(b.end(), 4, 0);
  for (const std::uint32_t w : p) put32(b, w);
  return b;
}

void place(Bytes& buffer, std::size_t at, const Bytes& image) {
  if (buffer.size() < at + image.size()) buffer.resize(at + image.size(), 0);
  std::copy(image.begin(), image.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

DspProgram program_of(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> p,
                      std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> x = {},
                      std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> y = {}) {
  DspProgram program;
  for (const auto& [a, w] : p) vq::dsp_dis::set_dsp_word(program.p_words, a, w);
  for (const auto& [a, w] : x) vq::dsp_dis::set_dsp_word(program.x_words, a, w);
  for (const auto& [a, w] : y) vq::dsp_dis::set_dsp_word(program.y_words, a, w);
  return program;
}

std::vector<std::string> names_of(const std::vector<DspPayload>& payloads) {
  std::vector<std::string> out;
  for (const DspPayload& p : payloads) out.push_back(dsp_payload_file_name(p, "asm"));
  return out;
}

TEST(DspExportFiles, LodAndP56Texts) {
  struct Case {
    const char* what;
    DspProgram program;
    std::string lod;
    Bytes p56;
  };
  DspProgram started = program_of({{0x40, 0x0C0040}});
  started.start = vq::dsp_dis::DspStart{"GO", 0x40};
  const Case cases[] = {
      {"two runs of P",
       program_of({{0, 0x0AF080}, {1, 0x000040}, {2, kRts}, {0x40, 0x123456}}),
       "_START MAIN 0000\n_DATA P 0000\n0AF080 000040 00000C\n_DATA P 0040\n123456\n_END\n",
       [] {
         Bytes b = p56_record(0, 0, {0x0AF080, 0x000040, kRts});
         const Bytes second = p56_record(0, 0x40, {0x123456});
         b.insert(b.end(), second.begin(), second.end());
         return b;
       }()},
      {"nine words make lines of eight and one",
       program_of({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}),
       "_START MAIN 0000\n_DATA P 0000\n000001 000002 000003 000004 000005 000006 000007 000008\n000009\n_END\n",
       p56_record(0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"spaces in the order P, X, Y, with the start",
       [&] {
         DspProgram p = started;
         vq::dsp_dis::set_dsp_word(p.y_words, 0x10, 0xABCDEF);
         vq::dsp_dis::set_dsp_word(p.x_words, 0xFFFF, 0x000001);
         return p;
       }(),
       "_START GO 0040\n_DATA P 0040\n0C0040\n_DATA X FFFF\n000001\n_DATA Y 0010\nABCDEF\n_END\n",
       [] {
         Bytes b = p56_record(0, 0x40, {0x0C0040});
         const Bytes x = p56_record(1, 0xFFFF, {1});
         const Bytes y = p56_record(2, 0x10, {0xABCDEF});
         b.insert(b.end(), x.begin(), x.end());
         b.insert(b.end(), y.begin(), y.end());
         return b;
       }()},
      {"no words", DspProgram{}, "_START MAIN 0000\n_END\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lod = write_dsp_lod(c.program);
    EXPECT_EQ(lod, c.lod);
    EXPECT_EQ(write_dsp_p56(c.program), c.p56);
    if (c.program.p_words.empty()) continue;
    // Both read back to the same words.
    const auto from_lod = vq::dsp_dis::read_dsp_program(text_bytes(lod), 0, DspInputFormat::Lod);
    ASSERT_TRUE(from_lod.has_value()) << from_lod.error().message();
    EXPECT_EQ(from_lod->p_words, c.program.p_words);
    EXPECT_EQ(from_lod->x_words, c.program.x_words);
    EXPECT_EQ(from_lod->y_words, c.program.y_words);
    const auto from_p56 = vq::dsp_dis::read_dsp_program(c.p56, 0, DspInputFormat::P56);
    ASSERT_TRUE(from_p56.has_value()) << from_p56.error().message();
    EXPECT_EQ(from_p56->p_words, c.program.p_words);
    EXPECT_EQ(from_p56->y_words, c.program.y_words);
  }
}

// a56 assembles a program and a56-toomf writes its .lod text: the export's
// .lod of the same words has the same records and reads back the same.
TEST(DspExportFiles, LodMatchesA56) {
  VQ_REQUIRE_TOOL("a56");
  VQ_REQUIRE_TOOL("a56-toomf");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string source =
      "\torg\tp:$0\n\tjmp\t$40\n\torg\tp:$40\nstart\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n"
      "\trts\n\torg\tx:$10\n\tdc\t$123456\n\tdc\t$654321\n\torg\ty:$3\n\tdc\t$7\n\tend\n";
  ASSERT_TRUE(vq::testing::write_file(dir / "t.a56", text_bytes(source)));
  const std::string d = vq::testing::shell_quote(dir.path().string());
  ASSERT_TRUE(vq::testing::run_shell("cd " + d + " && a56 -o t.out t.a56"));
  const auto out = vq::testing::read_file(dir / "t.out");
  const auto lod = vq::testing::shell_output("a56-toomf < " + vq::testing::shell_quote((dir / "t.out").string()));
  ASSERT_TRUE(out && lod);
  const auto assembled = vq::dsp_dis::read_dsp_program(*out, 0, DspInputFormat::WordListing);
  const auto theirs = vq::dsp_dis::read_dsp_program(*lod, 0, DspInputFormat::Lod);
  ASSERT_TRUE(assembled.has_value()) << assembled.error().message();
  ASSERT_TRUE(theirs.has_value()) << theirs.error().message();
  const std::string ours_text = write_dsp_lod(*assembled);
  const auto ours = vq::dsp_dis::read_dsp_program(text_bytes(ours_text), 0, DspInputFormat::Lod);
  ASSERT_TRUE(ours.has_value()) << ours.error().message();
  EXPECT_EQ(ours->p_words, theirs->p_words);
  EXPECT_EQ(ours->x_words, theirs->x_words);
  EXPECT_EQ(ours->y_words, theirs->y_words);
  EXPECT_EQ(ours->p_words.size(), 11u);
  const auto data_lines = [](std::string_view text) {
    std::vector<std::string> lines;
    for (const std::string_view l : collect_lines(text)) {
      if (l.starts_with("_DATA")) lines.emplace_back(l.substr(0, l.find_last_not_of(' ') + 1));
    }
    return lines;
  };
  const std::string their_text(lod->begin(), lod->end());
  EXPECT_EQ(data_lines(ours_text), data_lines(their_text));
}

TEST(DspExportFiles, ListingHeaderAndEndLine) {
  DspPayload p;
  p.name = "DSP_P56_000100";
  p.kind = "p56";
  p.offset = 0x100;
  p.length = 21;
  p.program = program_of({{0x40, kRts}, {0x41, kRts}}, {{0x200, 1}});
  p.p_words = 2;
  p.x_words = 1;
  const DspListingOptions options;
  const DspListing l = render_extracted_dsp_listing(p, options, "1.2");
  EXPECT_TRUE(l.text.starts_with("; zu-viz 1.2 -- extracted DSP56001 assembly\n"
                                 "; payload: DSP_P56_000100 (p56, file offset $000100, 2 P-words)\n"
                                 "; size: 21 bytes  P: 2 words  X: 1 words  Y: 0 words\n"
                                 "\n"))
      << l.text;
  EXPECT_TRUE(l.text.ends_with("\tdc $000001\n\tend\n")) << l.text;
  EXPECT_EQ(l.line_addresses.size(), collect_lines(l.text).size());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(l.line_addresses[i], std::nullopt);
  EXPECT_EQ(l.line_addresses.back(), std::nullopt);
  EXPECT_EQ(render_extracted_dsp_listing_text(p, options, "1.2"), l.text);

  // An upload names its guest address, and its annotated listing writes
  // the words outside the reached set as data.
  p.guest_address = 0x12A4;
  p.upload = HostDspFinding{};
  p.annotated = true;
  p.reached = {0x40};
  const std::string up = render_extracted_dsp_listing_text(p, options, "1.2");
  EXPECT_NE(up.find("; payload: DSP_P56_000100 (p56, file offset $000100, 2 P-words)\n"
                    "; host guest address: $0012A4\n"
                    "; size: 21 bytes"),
            std::string::npos)
      << up;
  EXPECT_NE(up.find("unreached word; retained as data"), std::string::npos) << up;

}

TEST(DspExportFiles, DspEndLineRule) {
  const struct {
    std::string_view text;
    bool has;
  } cases[] = {
      {"\tnop\n  END  \n", true}, {"\tend\n", true}, {"\tnop\nEnD", true},       {"\tendm\n", false},
      {"; end\n", false},         {"end:\n", false}, {"\tnop\n\tend x\n", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dsp_listing_has_end_line(c.text), c.has) << c.text;
}

TEST(DspExportFiles, OffsetsVariantWidth) {
  const auto width = [](std::vector<std::optional<std::uint32_t>> a) {
    DspListing listing;
    listing.line_addresses = std::move(a);
    return extracted_listing_offset_width(listing);
  };
  EXPECT_EQ(width({}), 4u);
  EXPECT_EQ(width({std::nullopt, 0x40}), 4u);
  EXPECT_EQ(width({0xFFFF}), 4u);
  EXPECT_EQ(width({0x10000}), 6u);
  EXPECT_EQ(width({0x123456789u & 0xFFFFFFFFu}), 8u);

  DspPayload p;
  p.name = "DSP_000000";
  p.kind = "dsp";
  p.program = program_of({{0x40, kRts}});
  p.p_words = 1;
  const auto text = cli::render_extracted_dsp_listing_with_offsets(p, DspListingOptions{}, "1.2");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("RTS"), std::string::npos) << *text;
  EXPECT_NE(text->find("; $0040 |"), std::string::npos) << *text;
  EXPECT_EQ(text->find("; $0000"), std::string::npos) << *text;
}

TEST(DspExportFind, ImagesAndDspFiles) {
  // Three images, sorted by offset whatever the order they were placed in.
  Bytes buffer(0x2100, 0);
  place(buffer, 0x400, p56_record(0, 0x40, {kRts, kRts, kRts, kRts}));
  place(buffer, 0x100, p56_record(0, 0x40, {kRts, kRts, kRts, kRts, kRts}));
  place(buffer, 0x2000, cooked_image({kRts, kRts}));
  const auto found = find_dsp_payloads(buffer, nullptr, vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::None);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(names_of(*found),
            (std::vector<std::string>{"00_p56_000100.asm", "01_p56_000400.asm", "02_cooked_002000.asm"}));
  ASSERT_EQ(found->size(), 3u);
  const DspPayload& first = (*found)[0];
  EXPECT_EQ(first.name, "DSP_P56_000100");
  EXPECT_EQ(first.length, 9u + 15u);
  EXPECT_EQ(first.bytes, Bytes(buffer.begin() + 0x100, buffer.begin() + 0x100 + 24));
  EXPECT_EQ(first.p_words, 5u);
  EXPECT_FALSE(first.upload || first.guest_address || first.annotated || !first.reached.empty());
  EXPECT_EQ((*found)[2].name, "DSP_COOKED_002000");
  EXPECT_EQ((*found)[2].p_words, 2u);

  // A .lod file is the one program itself.
  const Bytes lod = text_bytes("_START MAIN 0000\n_DATA P 0000\n0C0040 00000C\n_END\n");
  const auto one = find_dsp_payloads(lod, nullptr, vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::None);
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 1u);
  const DspPayload& file = (*one)[0];
  EXPECT_EQ(file.name, "DSP_000000");
  EXPECT_EQ(file.kind, "dsp");
  EXPECT_EQ(file.length, lod.size());
  EXPECT_EQ(file.bytes, lod);
  for (const std::string_view ext : {"asm", "lod", "bin", "p56"}) {
    EXPECT_EQ(dsp_payload_file_name(file, ext), fmt::format("00_dsp_000000.{}", ext));
  }
  EXPECT_EQ(write_dsp_lod(file.program), "_START MAIN 0000\n_DATA P 0000\n0C0040 00000C\n_END\n");

  // Nothing DSP-like: no program, and no error.
  const auto none = find_dsp_payloads(Bytes(64, 0x4E), nullptr, vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::None);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// A program whose code uploads a P56 image through the host port, with a
// cooked image lying before it: the upload and the image scan both see
// the P56 bytes, which become one record, of the upload's kind; the records
// are numbered after sorting by offset.
TEST(DspExportFind, HostUploadAndImagesShareOffsets) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const Bytes cooked = cooked_image({kRts, kRts});
  const Bytes p56 = p56_record(0, 0x40, {kRts, kRts, kRts, kRts});  // 21 bytes: 7 words
  std::string source = "start:\n lea payload(%pc),%a0\n moveq #6,%d0\n bsr upload\n rts\n";
  source += host_dsp_test::kFalconUpload;
  source += " .org 0x400\n" + host_dsp_test::gas_bytes(cooked);
  source += " .org 0x800\npayload:" + host_dsp_test::gas_bytes(p56) + " .byte 0\n";
  const host_dsp_test::HostProgram prog = host_dsp_test::host_program(source, 0x800);
  ASSERT_TRUE(prog.ok);
  const auto found = find_dsp_payloads(prog.file, &prog.program, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u) << fmt::format("{}", fmt::join(names_of(*found), " "));
  const DspPayload& image = (*found)[0];
  const DspPayload& upload = (*found)[1];
  EXPECT_EQ(image.index, 0u);
  EXPECT_EQ(image.kind, "cooked");
  EXPECT_EQ(image.offset, 28u + 0x400);
  EXPECT_EQ(upload.index, 1u);
  EXPECT_EQ(upload.offset, 28u + 0x800);
  EXPECT_TRUE(upload.kind == "boot" || upload.kind == "prog" || upload.kind == "transfer") << upload.kind;
  EXPECT_EQ(upload.length, 21u);
  EXPECT_EQ(upload.p_words, 7u);
  EXPECT_EQ(upload.guest_address, host_dsp_test::kLoadBase + 0x800);
  ASSERT_TRUE(upload.upload.has_value());
  EXPECT_EQ(upload.name.substr(upload.name.size() - 7), "_00081C");
  const std::string text = render_extracted_dsp_listing_text(upload, DspListingOptions{}, "1.2");
  EXPECT_NE(text.find("; host guest address: $010800\n"), std::string::npos) << text;
}

HostDspFinding packed_finding(std::uint64_t offset, std::uint32_t words) {
  HostDspFinding f;
  f.offset = offset;
  f.length = 3ull * words;
  f.words = words;
  f.source_stride = 3;
  f.byte_lanes = {0, 1, 2};
  f.address = 0x20000 + static_cast<std::uint32_t>(offset);
  return f;
}

TEST(DspExportFind, HostProgramRecord) {
  // jmp $40 in the reset slot, then at $40: jsr $44, nop, nop, rts.
  Bytes payload;
  for (const std::uint32_t w : {0x0C0040u, 0u}) put24(payload, w);
  payload.resize(3 * 0x40, 0);
  for (const std::uint32_t w : {0x0D0044u, 0u, 0u, 0u, kRts}) put24(payload, w);
  Bytes input(6, 0xEE);
  input.insert(input.end(), payload.begin(), payload.end());
  const std::uint32_t words = static_cast<std::uint32_t>(payload.size() / 3);

  struct Case {
    const char* what;
    HostDspFinding finding;
    std::optional<std::string> name;
    std::string kind;
    std::vector<std::string> symbols;
  };
  HostDspFinding prog = packed_finding(6, words);
  prog.purpose = UploadPurpose::CodeCandidate;
  prog.classification.code_words = {0, 1, 0x40, 0x41, 0x44};
  prog.classification.vector_table_candidate = true;
  HostDspFinding plain_prog = prog;
  plain_prog.classification.vector_table_candidate = false;
  HostDspFinding unreached = prog;
  unreached.classification.code_words = {0, 1};
  HostDspFinding boot = packed_finding(6, words);
  boot.purpose = UploadPurpose::BootstrapCodeCandidate;
  HostDspFinding transfer = packed_finding(6, words);
  HostDspFinding named_kind = packed_finding(6, words);
  named_kind.kind = DspProgramKind::Boot;
  HostDspFinding outside = packed_finding(6, words + 1);
  HostDspFinding other_layout = packed_finding(6, words);
  other_layout.byte_lanes = {2, 1, 0};
  const Case cases[] = {
      {"a program with its vector handler named", prog, "DSP_PROG_000006", "prog", {"DSP_RESET", "L_0044"}},
      {"the same without the vector flag", plain_prog, "DSP_PROG_000006", "prog", {"L_0040", "L_0044"}},
      {"labels only from the reached words", unreached, "DSP_PROG_000006", "prog", {}},
      {"a bootstrap loader: every word analysed", boot, "DSP_BOOT_000006", "boot", {"L_0040", "L_0044"}},
      {"words of no known use", transfer, "DSP_TRANSFER_000006", "transfer", {"L_0040", "L_0044"}},
      {"the kind the record names", named_kind, "DSP_BOOT_000006", "boot", {"L_0040", "L_0044"}},
      {"a payload past the input", outside, std::nullopt, "", {}},
      {"a byte layout that builds no program", other_layout, std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = extract_host_dsp_program(c.finding, input, 4);
    ASSERT_EQ(p.has_value(), c.name.has_value());
    if (!p) continue;
    EXPECT_EQ(p->name, *c.name);
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->index, 4u);
    EXPECT_EQ(p->offset, 6u);
    EXPECT_EQ(p->length, payload.size());
    EXPECT_EQ(p->bytes, payload);
    EXPECT_EQ(p->p_words, words);
    EXPECT_EQ(p->guest_address, 0x20006u);
    EXPECT_EQ(p->reached, c.finding.classification.code_words);
    EXPECT_EQ(p->annotated, c.finding.purpose == UploadPurpose::CodeCandidate);
    std::vector<std::string> symbols;
    for (const auto& s : p->program.symbols) {
      EXPECT_EQ(s.space, vq::dsp_dis::DspSymbolSpace::P);
      symbols.push_back(s.name);
    }
    EXPECT_EQ(symbols, c.symbols);
  }
}

// More words than one DSP space holds come from a cooked block of 65,537
// words: every export form is still written, one record per run.
TEST(DspExportFiles, ProgramPastOneSpace) {
  const Words p(65537, kRts);
  const Bytes image = cooked_image(p);
  const auto found = find_dsp_payloads(image, nullptr, vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::None);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  const DspPayload& big = (*found)[0];
  EXPECT_EQ(big.p_words, 65537u);
  const std::string lod = write_dsp_lod(big.program);
  EXPECT_TRUE(lod.starts_with("_START Entry 0000\n_DATA P 0000\n00000C 00000C")) << lod.substr(0, 80);
  EXPECT_TRUE(lod.ends_with("\n00000C\n_END\n"));
  EXPECT_EQ(std::count(lod.begin(), lod.end(), '\n'), 3 + 8193);
  const Bytes p56 = write_dsp_p56(big.program);
  ASSERT_EQ(p56.size(), 9u + 3u * 65537u);
  EXPECT_EQ(Bytes(p56.begin(), p56.begin() + 9), (Bytes{0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01}));
  const std::string text = render_extracted_dsp_listing_text(big, DspListingOptions{}, "1.2");
  EXPECT_NE(text.find("; size: 262176 bytes  P: 65537 words"), std::string::npos);
}

}  // namespace
}  // namespace zuviz::dsp_export_test
