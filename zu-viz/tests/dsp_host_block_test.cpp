// The 68k-listing block of a host-transfer payload: code mode between
// pushcpu and popcpu, data mode with the disassembly as comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/listing_writer.hpp"
#include "dsp/host_dsp.hpp"
#include "dsp/host_dsp_block.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kLoad = 0x10000;

// The finding record_dsp_payload makes of `bytes` (a GEMDOS text of them)
// with the given stride.
HostDspFinding finding_of(const std::vector<std::uint8_t>& bytes, std::uint32_t stride) {
  std::vector<std::uint8_t> file(28, 0);
  file[0] = 0x60, file[1] = 0x1A;
  file.insert(file.end(), bytes.begin(), bytes.end());
  TosProgram tos;
  tos.kind = InputKind::Tos;
  tos.text_size = static_cast<std::uint32_t>(bytes.size());
  tos.load_base = kLoad;
  tos.text_start = kLoad;
  const HostImage image = *build_host_image(file, tos);
  HostDspReport r;
  HostDspTransfer t;
  t.caller = 0x10400;
  t.source_stride = stride;
  t.byte_lanes = stride == 4 ? std::array<std::uint32_t, 3>{1, 2, 3} : std::array<std::uint32_t, 3>{0, 1, 2};
  record_dsp_payload(r, t, image, kLoad, static_cast<std::uint32_t>(bytes.size() / stride),
                     PayloadEvidence::DirectArguments, {}, 1'000'000, 1'024);
  EXPECT_EQ(r.findings.size(), 1u);
  return r.findings.empty() ? HostDspFinding{} : r.findings[0];
}

// jmp $4 / nop / nop / move #$123456,x0 / jsr $4 ... / rts: a small program
// whose flow the classifier follows.
const std::vector<std::uint32_t> kCode = {0x0AF080, 0x000004, 0x000000, 0x000000, 0x44F400,
                                          0x123456, 0x0BF080, 0x000009, 0x00000C, 0x00000C};

std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words, std::uint32_t stride) {
  std::vector<std::uint8_t> b;
  for (const std::uint32_t w : words) {
    if (stride == 4) b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(w >> 16));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    b.push_back(static_cast<std::uint8_t>(w));
  }
  return b;
}

TEST(HostDspBlock, CodeAndDataModes) {
  const std::vector<std::uint8_t> in32 = bytes_of(kCode, 4);
  // Taken as code whatever the classifier says of so few words: the block
  // reads the purpose and the code set.
  HostDspFinding code = finding_of(in32, 4);
  code.purpose = UploadPurpose::CodeCandidate;
  for (std::uint32_t a = 0; a < 10; ++a) code.classification.code_words.insert(a);
  const HostDspBlockSettings settings;
  const HostDspBlock b = render_host_dsp_block(in32, in32.size(), code, "\t", settings, true);
  EXPECT_EQ(b.length, in32.size());
  EXPECT_EQ(b.text.find("\t; Embedded Motorola DSP56001 host transfer (10 words, dsp24-in32-be)\n"
                        "\t; direct arguments; control-flow code candidate; unreached words retained as data\n"
                        "\t; DSP origin/entry unknown; P:$0 below is a local word-offset basis\n"
                        "\tpushcpu    56001, unpacked, noeven\n"),
            0u)
      << b.text;
  EXPECT_NE(b.text.find("\tpopcpu\n\n"), std::string::npos) << b.text;
  // Labels carry the guest address.
  EXPECT_NE(b.text.find("D10000_0004"), std::string::npos) << b.text;
  ASSERT_TRUE(b.last_address);
  EXPECT_LE(*b.last_address, kLoad + 9 * 4);
  // Each line with the 68k address of the word it stands for: the first
  // word's line comes after the header and pushcpu, which stand for none.
  ASSERT_EQ(b.line_addresses.size(), count_listing_lines(b.text));
  const auto first = std::ranges::find_if(b.line_addresses, [](const auto& a) { return a.has_value(); });
  ASSERT_NE(first, b.line_addresses.end());
  EXPECT_EQ(**first, kLoad);
  EXPECT_GT(first - b.line_addresses.begin(), 3);

  // One skipped byte that is not zero: data mode, the byte kept.
  std::vector<std::uint8_t> dirty = in32;
  dirty[8] = 0x5A;
  HostDspFinding kept = finding_of(dirty, 4);
  kept.purpose = UploadPurpose::CodeCandidate;
  kept.classification.code_words = code.classification.code_words;
  const HostDspBlock d = render_host_dsp_block(dirty, dirty.size(), kept, "\t", settings, true);
  EXPECT_EQ(d.text.find("pushcpu"), std::string::npos) << d.text;
  EXPECT_NE(d.text.find("\tdc.l    $5A000000\n"), std::string::npos) << d.text;
  EXPECT_NE(d.text.find("\t; DSP: "), std::string::npos) << d.text;
  EXPECT_EQ(d.last_address, kLoad + 9 * 4);
  ASSERT_EQ(d.line_addresses.size(), count_listing_lines(d.text));
  const std::size_t kept_line = count_listing_lines(d.text.substr(0, d.text.find("\tdc.l    $5A000000\n")));
  EXPECT_EQ(d.line_addresses[kept_line], kLoad + 8);
  const std::size_t first_data = count_listing_lines(d.text.substr(0, d.text.find("\tdc.l")));
  EXPECT_EQ(d.line_addresses[first_data], kLoad);
  EXPECT_FALSE(d.line_addresses[first_data - 1]);  // the last "; DSP: " comment
  EXPECT_FALSE(d.line_addresses.back());         // the empty line after the block
  std::size_t dcl = 0;
  for (std::size_t at = d.text.find("dc.l"); at != std::string::npos; at = d.text.find("dc.l", at + 1)) ++dcl;
  EXPECT_EQ(dcl, 10u);

  // The keep-as-data switch forces data mode as well.
  HostDspBlockSettings as_data;
  as_data.keep_as_data = true;
  EXPECT_EQ(render_host_dsp_block(in32, in32.size(), code, "\t", as_data, false).text.find("pushcpu"),
            std::string::npos);
  // Fewer bytes than the payload: nothing.
  const HostDspBlock none = render_host_dsp_block(in32, in32.size() - 1, code, "\t", settings, true);
  EXPECT_EQ(none.length, 0u);
  EXPECT_TRUE(none.text.empty());
}

TEST(HostDspBlock, PackedUnknownAndBootstrap) {
  // Stride 3, purpose unknown: comments, then dc.b lines of three bytes.
  const std::vector<std::uint8_t> packed = {0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0x41, 0x42, 0x43};
  HostDspFinding f = finding_of(packed, 3);
  f.purpose = UploadPurpose::Unknown;
  const HostDspBlock b = render_host_dsp_block(packed, packed.size(), f, "  ", HostDspBlockSettings{}, false);
  EXPECT_NE(b.text.find("  ; direct arguments; purpose unknown; DSP decoding is an interpretation of the original "
                        "data\n"),
            std::string::npos)
      << b.text;
  EXPECT_NE(b.text.find("  dc.b    $12,$34,$56\n  dc.b    $FF,$FF,$FF\n  dc.b    $41,$42,$43\n"), std::string::npos)
      << b.text;
  EXPECT_FALSE(b.last_address);
  EXPECT_TRUE(b.line_addresses.empty());
  // A bootstrap candidate with an illegal instruction keeps its data.
  f.purpose = UploadPurpose::BootstrapCodeCandidate;
  f.decode.illegal = 1;
  const HostDspBlock boot = render_host_dsp_block(packed, packed.size(), f, "  ", HostDspBlockSettings{}, false);
  EXPECT_NE(boot.text.find("bootstrap code candidate; original data retained"), std::string::npos) << boot.text;
  EXPECT_EQ(boot.text.find("pushcpu"), std::string::npos);
  // Cleanly decoding: code mode, packed.
  f.decode.illegal = 0;
  f.decode.truncated = false;
  const HostDspBlock clean = render_host_dsp_block(packed, packed.size(), f, "  ", HostDspBlockSettings{}, false);
  EXPECT_NE(clean.text.find("  pushcpu    56001, packed, noeven\n"), std::string::npos) << clean.text;
}

}  // namespace
}  // namespace zuviz
