// The pass that tells whether a program can hold what the DSP searches look
// for: it must see every way of naming a host port that the upload walk
// follows to a payload, turn away the words that only look like one, and,
// over every real file, never say "nothing here" where a search finds
// something.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp_evidence.hpp"
#include "dsp/dsp_programs.hpp"
#include "dsp/dsp_xbios_calls.hpp"
#include "dsp/host_dsp.hpp"
#include "dsp/host_upload_support.hpp"
#include "host_dsp_fixtures.hpp"
#include "input/tos_loader.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using host_dsp_test::host_program;
using host_dsp_test::HostProgram;

constexpr auto kCpu = vq::m68k::CpuModel::M68000;
constexpr auto kFpu = vq::m68k::FpuKind::None;
constexpr std::uint32_t kText = 0x800;

// The code at the start, then `routine`, then 192 bytes of payload at kText.
std::string program_source(std::string_view code, std::string_view routine, std::string_view data = "") {
  std::string s = "start:\n";
  s += code;
  s += "\n rts\n";
  s += routine;
  s += " .org " + std::to_string(kText) + "\npayload:\n .fill 192,1,0\n";
  s += data;
  return s;
}

constexpr std::string_view kCall = " lea payload(%pc),%a0\n moveq #2,%d0\n bsr upload";

// The Falcon routine with the port's registers as `status`, `high`,
// `middle` and `low`, after `setup`.
std::string falcon_routine(std::string_view setup, std::string_view status, std::string_view high,
                           std::string_view middle, std::string_view low) {
  std::string s = "upload:\n";
  s += setup;
  s += "\n1: btst #1," + std::string(status) + "\n beq.s 1b\n";
  s += " move.b (%a0)+," + std::string(high) + "\n";
  s += " move.b (%a0)+," + std::string(middle) + "\n";
  s += " move.b (%a0)+," + std::string(low) + "\n";
  s += " dbf %d0,1b\n rts\n";
  return s;
}

// Every form of naming the port: the walk finds the payload, and the pass
// sees that it may.
TEST(DspEvidence, EveryWayOfNamingAPortIsSeen) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  struct Case {
    std::string_view what;
    std::string source;
  };
  const Case cases[] = {
      {"absolute short addresses", program_source(kCall, host_dsp_test::kFalconUpload)},
      {"absolute long addresses",
       program_source(kCall, falcon_routine("", "0xffffa202:l", "0xffffa205:l", "0xffffa206:l", "0xffffa207:l"))},
      {"a base register loaded from an absolute long",
       program_source(kCall, falcon_routine(" lea 0xffffa200:l,%a1", "2(%a1)", "5(%a1)", "6(%a1)", "7(%a1)"))},
      {"a base register loaded from a word immediate",
       program_source(kCall, falcon_routine(" movea.w #-0x5e00,%a1", "2(%a1)", "5(%a1)", "6(%a1)", "7(%a1)"))},
      {"displacements from a zero base",
       program_source(kCall, falcon_routine(" lea 0:w,%a1", "-0x5dfe(%a1)", "-0x5dfb(%a1)", "-0x5dfa(%a1)",
                                            "-0x5df9(%a1)"))},
      {"a pointer kept in the text",
       program_source(kCall, falcon_routine(" movea.l port(%pc),%a1", "2(%a1)", "5(%a1)", "6(%a1)", "7(%a1)") +
                                 " .even\nport: .long 0xffffa200\n")},
      {"a pointer kept in the data",
       program_source(kCall, falcon_routine(" movea.l port(%pc),%a1", "2(%a1)", "5(%a1)", "6(%a1)", "7(%a1)"),
                      "port: .long 0x00ffa200\n")},
      {"an inline loop without a poll",
       program_source(" lea payload(%pc),%a0\n moveq #2,%d0\n1: move.b (%a0)+,0xffffa205:w\n"
                      " move.b (%a0)+,0xffffa206:w\n move.b (%a0)+,0xffffa207:w\n dbf %d0,1b",
                      "")},
      {"the card's port by absolute longs",
       program_source(" lea payload(%pc),%a0\n moveq #2,%d0\n bsr cardup",
                      "cardup:\n1: btst #1,0xc10005\n beq.s 1b\n move.b (%a0)+,0xc1000b\n"
                      " move.b (%a0)+,0xc1000d\n move.b (%a0)+,0xc1000f\n dbf %d0,1b\n rts\n")},
      {"the card's port through a pointer in the data",
       program_source(" lea payload(%pc),%a0\n moveq #2,%d0\n bsr cardup",
                      "cardup:\n movea.l card(%pc),%a1\n1: btst #1,5(%a1)\n beq.s 1b\n move.b (%a0)+,11(%a1)\n"
                      " move.b (%a0)+,13(%a1)\n move.b (%a0)+,15(%a1)\n dbf %d0,1b\n rts\n",
                      "card: .long 0x00c10000\n")},
  };
  for (const Case& k : cases) {
    const HostProgram p = host_program(k.source, kText);
    ASSERT_TRUE(p.ok) << k.what;
    const HostDspReport r = discover_host_dsp_programs(p.file, p.program, kCpu, kFpu);
    ASSERT_EQ(r.findings.size(), 1u) << k.what << ": the walk finds no payload, the case shows nothing";
    EXPECT_TRUE(may_address_host_port(p.file, p.program, kCpu, kFpu)) << k.what;
  }
}

// Words that only look like a port's address, and programs without one.
TEST(DspEvidence, LookalikesAreTurnedAway) {
  struct Case {
    std::string_view what;
    std::vector<std::uint8_t> bytes;
    vq::m68k::CpuModel cpu;
    bool expected;
  };
  const Case cases[] = {
      // BSR.L whose displacement's low word is $A204.
      {"a long branch displacement", {0x61, 0xFF, 0x00, 0x00, 0xA2, 0x04, 0x4E, 0x75}, vq::m68k::CpuModel::M68020,
       false},
      // Read from inside a long branch (as in the m68k C library):
      // MOVE.L (A2),([$0000A202],$45EA2260), a 32-bit base displacement
      // whose low word alone matches.
      {"a 32-bit displacement",
       {0x23, 0x92, 0x61, 0xFF, 0x00, 0x00, 0xA2, 0x02, 0x45, 0xEA, 0x22, 0x60, 0x4E, 0x75},
       vq::m68k::CpuModel::M68040, false},
      // MOVE.W D1,$0000203A.L: the opcode and the address's high word read
      // as $33C10000.
      {"an opcode ending in $C1 before a zero word", {0x33, 0xC1, 0x00, 0x00, 0x20, 0x3A, 0x4E, 0x75}, kCpu, false},
      {"a copy loop through an address register",
       {0x41, 0xFA, 0x00, 0x10, 0x70, 0x02, 0x12, 0xD8, 0x51, 0xC8, 0xFF, 0xFC, 0x4E, 0x75}, kCpu, false},
      // MOVE.B (A0)+,$A205.W: the same word as an operand.
      {"an absolute short operand", {0x11, 0xD8, 0xA2, 0x05, 0x4E, 0x75}, kCpu, true},
      // MOVE.L D0,$12C10005.L: the top byte is no part of the match.
      {"an absolute long operand with another top byte", {0x23, 0xC0, 0x12, 0xC1, 0x00, 0x05, 0x4E, 0x75}, kCpu,
       true},
  };
  for (const Case& k : cases) {
    const TosProgram program = raw_image_program(0x10000, static_cast<std::uint32_t>(k.bytes.size()));
    EXPECT_EQ(may_address_host_port(k.bytes, program, k.cpu, kFpu), k.expected) << k.what;
  }
}

// A PC-relative operand that reaches a port (no word of it names one), and
// one stored program inside another, which is searched whatever it holds.
TEST(DspEvidence, PcRelativeOperandsAndStoredProgramsAreSeen) {
  struct Case {
    std::string_view what;
    std::uint32_t base;
    std::vector<std::uint8_t> bytes;
    bool expected;
  };
  const Case cases[] = {
      // LEA $1FE(PC),A0: $FFA002 + $1FE is the port's base.
      {"forward to the Falcon port", 0xFFA000, {0x41, 0xFA, 0x01, 0xFE, 0x4E, 0x75}, true},
      {"the same operand elsewhere", 0xFF0000, {0x41, 0xFA, 0x01, 0xFE, 0x4E, 0x75}, false},
      // LEA -$5E02(PC),A0 at address 0: $FFFFA200.
      {"backward from address 0", 0, {0x41, 0xFA, 0xA1, 0xFE, 0x4E, 0x75}, true},
      // LEA -$7FF8(PC),A0 at $C18000: $C1000A, a transmit register of the card.
      {"backward to the card's port", 0xC18000, {0x41, 0xFA, 0x80, 0x08, 0x4E, 0x75}, true},
      {"within reach, naming another address", 0xC18000, {0x41, 0xFA, 0x90, 0x08, 0x4E, 0x75}, false},
  };
  for (const Case& k : cases) {
    const TosProgram program = raw_image_program(k.base, static_cast<std::uint32_t>(k.bytes.size()));
    EXPECT_EQ(may_address_host_port(k.bytes, program, kCpu, kFpu), k.expected) << k.what;
  }

  const std::vector<std::uint8_t> inner = host_dsp_test::gemdos_file({0x4E, 0x71, 0x4E, 0x75}, 4);
  std::vector<std::uint8_t> outer{0x4E, 0x75};
  outer.insert(outer.end(), inner.begin(), inner.end());
  outer.resize(outer.size() + 8, 0);
  EXPECT_TRUE(may_address_host_port(outer, raw_image_program(0x10000, static_cast<std::uint32_t>(outer.size())),
                                    kCpu, kFpu));
  // The same bytes with the magic broken.
  outer[2] = 0x61;
  EXPECT_FALSE(may_address_host_port(outer, raw_image_program(0x10000, static_cast<std::uint32_t>(outer.size())),
                                     kCpu, kFpu));
}

TEST(DspEvidence, XbiosCallsNeedTheTrapWord) {
  struct Case {
    std::vector<std::uint8_t> text;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},
      {{0x4E, 0x75}, false},
      {{0x4E, 0x4D, 0x4E, 0x75}, false},
      {{0x4E, 0x4E}, true},
      {{0x00, 0x4E, 0x4E, 0x00}, true},
  };
  for (const Case& k : cases) EXPECT_EQ(may_call_xbios(k.text), k.expected) << k.text.size();
}

// Every file of the corpus, as a program where it loads as one and as a raw
// image otherwise (EmuTOS at its own address): where the pass finds no
// evidence, the searches find nothing, with every even offset of the text
// taken as an instruction start for the XBIOS calls. EmuTOS, which names no
// host port, is among the files the upload walk is spared.
TEST(DspEvidence, NoCorpusFileHidesAFinding) {
  VQ_REQUIRE_CORPUS();
  std::size_t files = 0;
  std::size_t spared = 0;
  bool emutos_spared = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(vq::testing::corpus_dir())) {
    if (!entry.is_regular_file()) continue;
    const auto bytes = vq::testing::read_file(entry.path());
    ASSERT_TRUE(bytes) << entry.path();
    const bool emutos = entry.path().filename() == "etos192uk.img";
    std::optional<TosProgram> parsed;
    if (!emutos) {
      if (auto p = parse_tos_program(*bytes, 0x10000)) parsed = std::move(*p);
    }
    const TosProgram program =
        parsed ? *parsed : raw_image_program(emutos ? 0xFC0000 : 0x10000, static_cast<std::uint32_t>(bytes->size()));
    ++files;
    for (const auto cpu : {vq::m68k::CpuModel::M68000, vq::m68k::CpuModel::M68030}) {
      const auto fpu = cpu == vq::m68k::CpuModel::M68000 ? vq::m68k::FpuKind::None : vq::m68k::FpuKind::M68882;
      if (!may_address_host_port(*bytes, program, cpu, fpu)) {
        ++spared;
        if (emutos && cpu == vq::m68k::CpuModel::M68000) emutos_spared = true;
        const HostDspReport r = discover_host_dsp_programs(*bytes, program, cpu, fpu);
        EXPECT_TRUE(r.findings.empty()) << entry.path();
        EXPECT_TRUE(r.transfers.empty()) << entry.path();
      }
      const auto image = prepare_loadable_image(*bytes, program);
      if (!image) continue;
      const std::span<const std::uint8_t> text =
          std::span<const std::uint8_t>(image->bytes).first(static_cast<std::size_t>(image->text_size));
      if (may_call_xbios(text)) continue;
      std::vector<std::uint32_t> starts;
      for (std::uint32_t o = 0; o + 2 <= text.size(); o += 2) starts.push_back(program.text_start + o);
      const DspDecodeContext context{program.text_start, text, cpu, fpu};
      EXPECT_TRUE(find_xbios_dsp_calls(starts, context).empty()) << entry.path();
    }
  }
  EXPECT_GE(files, 60u);
  EXPECT_GT(spared, 0u);
  EXPECT_TRUE(emutos_spared);
}

}  // namespace
}  // namespace zuviz
