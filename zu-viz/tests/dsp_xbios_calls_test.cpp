// The XBIOS DSP calls of 68k code assembled at test time and the stored
// programs they pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dsp/dsp_xbios_calls.hpp"
#include "input/decode_front.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kBase = 0x10000;
constexpr std::uint32_t kProg = kBase + 0x80;    // a P56 image
constexpr std::uint32_t kCooked = kBase + 0x100;  // a cooked image

// A P56 image of four P words at P:$40, and a cooked image of the same
// words, as gas data lines.
const char* const kImages = R"(
 .org 0x80
prog:
 .byte 0,0,0, 0,0,0x40, 0,0,4
 .byte 0x44,0xf4,0x00, 0x12,0x34,0x56, 0,0,0x0c, 0,0,0x0c
 .org 0x100
cooked:
 .long 28, 0, 0, 16, 0, 0
 .word 0, 0
 .long 0x44f400, 0x123456, 0x00000c, 0x00000c
 .org 0x140
)";

struct Image {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> starts;  // the code before the images
};

Image image_of(std::string_view code) {
  Image im;
  const auto b = stos_test::assemble_68k(std::string(code) + "\n" + kImages);
  if (!b) return im;
  im.bytes = *b;
  for (std::uint32_t at = 0; at < 0x80;) {
    const auto insn = decode_insn_at(std::span(im.bytes).subspan(at), kBase + at, vq::m68k::CpuModel::M68000,
                                     vq::m68k::FpuKind::None);
    if (insn.status != vq::m68k::kStatusComplete || insn.length == 0) break;
    if (insn.mnemonic == "ORI" || insn.mnemonic == "dc.w") break;  // the zero padding
    im.starts.push_back(kBase + at);
    at += insn.length;
  }
  return im;
}

DspDecodeContext context_of(const Image& im) {
  return DspDecodeContext{kBase, im.bytes, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None};
}

DspImageLayout layout_of(const Image& im) {
  return DspImageLayout{kBase, static_cast<std::uint32_t>(im.bytes.size()), kBase + static_cast<std::uint32_t>(im.bytes.size()), 0, false};
}

const char* const kWrapper = "\n bra.s 9f\nwrapper: move.w %d0,-(%a7)\n trap #14\n addq.l #2,%a7\n rts\n9:\n";

TEST(XbiosDspCalls, ArgumentSetUps) {
  struct Case {
    std::string_view what;
    std::string code;
    std::optional<std::string_view> function;  // none: no call
  };
  const Case cases[] = {
      {"PEA, size and ability pushes, function number",
       " move.w #3,-(%a7)\n move.l #0x400,-(%a7)\n pea prog\n move.w #109,-(%a7)\n trap #14", "Dsp_ExecProg"},
      {"a pushed register loaded before",
       " lea prog,%a1\n move.l %a1,-(%a7)\n move.w #110,-(%a7)\n trap #14", "Dsp_ExecBoot"},
      {"A0 and D0 before a wrapper call", std::string(kWrapper) + " lea prog,%a0\n moveq #109,%d0\n bsr wrapper",
       "Dsp_ExecProg"},
      {"another register and D0 before a wrapper call",
       std::string(kWrapper) + " lea prog,%a2\n moveq #111,%d0\n bsr wrapper", "Dsp_LodToBinary"},
      {"a function number with other high bits", " pea prog\n move.l #0x1006d,-(%a7)\n trap #14", "Dsp_ExecProg"},
      {"an RTS between", " pea prog\n rts\n move.w #109,-(%a7)\n trap #14", std::nullopt},
      {"a BRA between", " pea prog\n bra.s 1f\n nop\n1: move.w #109,-(%a7)\n trap #14", std::nullopt},
      {"not a DSP function", " pea prog\n move.w #112,-(%a7)\n trap #14", std::nullopt},
      {"no program pointer", " move.w #109,-(%a7)\n trap #14\n lea prog,%a3", std::nullopt},
  };
  for (const Case& k : cases) {
    const Image im = image_of(k.code);
    ASSERT_FALSE(im.starts.empty()) << k.what;
    const auto calls = find_xbios_dsp_calls(im.starts, context_of(im));
    const auto found = find_embedded_dsp_programs(im.bytes, layout_of(im), im.starts, context_of(im));
    if (!k.function) {
      EXPECT_TRUE(calls.empty()) << k.what;
      // The PEA still refers to the image: kept, with no call.
      ASSERT_TRUE(found.contains(kProg)) << k.what;
      EXPECT_FALSE(found.at(kProg).reference) << k.what;
      continue;
    }
    ASSERT_EQ(calls.size(), 1u) << k.what;
    EXPECT_EQ(calls[0].function_name, *k.function) << k.what;
    EXPECT_EQ(calls[0].program_address, kProg) << k.what;
    ASSERT_TRUE(found.contains(kProg)) << k.what;
    const EmbeddedDspProgram& p = found.at(kProg);
    EXPECT_EQ(p.finding.format, "p56") << k.what;
    EXPECT_EQ(p.offset, 0x80u) << k.what;
    EXPECT_EQ(p.finding.byte_size, 21u) << k.what;
    EXPECT_EQ(p.p_words, 4u) << k.what;
    ASSERT_TRUE(p.reference) << k.what;
    EXPECT_EQ(p.reference->call_name, *k.function) << k.what;
    EXPECT_EQ(p.reference->trap_address, calls[0].call_address) << k.what;
  }
}

// Each call is judged by the routine it calls, however often either routine
// is called and in whichever order: a routine that returns before any TRAP
// #14 names no call, the wrapper each time.
TEST(XbiosDspCalls, EachCallIsJudgedByItsOwnRoutine) {
  const std::string code = std::string(kWrapper) +
                           " bra.s 8f\nplain: move.w %d0,-(%a7)\n addq.l #2,%a7\n rts\n8:\n"
                           " lea prog,%a0\n moveq #109,%d0\n bsr plain\n"
                           " lea prog,%a0\n moveq #109,%d0\n bsr wrapper\n"
                           " lea prog,%a0\n moveq #110,%d0\n bsr plain\n"
                           " lea prog,%a0\n moveq #110,%d0\n bsr wrapper\n"
                           " lea prog,%a0\n moveq #111,%d0\n bsr wrapper";
  const Image im = image_of(code);
  ASSERT_FALSE(im.starts.empty());
  const auto calls = find_xbios_dsp_calls(im.starts, context_of(im));
  ASSERT_EQ(calls.size(), 3u);
  const std::string_view names[] = {"Dsp_ExecProg", "Dsp_ExecBoot", "Dsp_LodToBinary"};
  for (std::size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(calls[k].function_name, names[k]) << k;
    EXPECT_EQ(calls[k].program_address, kProg) << k;
    if (k > 0) {
      EXPECT_GT(calls[k].call_address, calls[k - 1].call_address) << k;
    }
  }
}

TEST(XbiosDspCalls, WhichImagesAreKept) {
  // No instructions: the cooked image only.
  {
    const Image im = image_of(" nop");
    const auto found = find_embedded_dsp_programs(im.bytes, layout_of(im), {}, context_of(im));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found.contains(kCooked));
    EXPECT_EQ(found.at(kCooked).finding.format, "cooked");
    EXPECT_EQ(found.at(kCooked).finding.byte_size, 44u);
    EXPECT_FALSE(found.at(kCooked).reference);
  }
  // Two calls with one program: one result with the first call.
  {
    const Image im = image_of(" pea prog\n move.w #109,-(%a7)\n trap #14\n pea prog\n move.w #110,-(%a7)\n trap #14");
    const auto calls = find_xbios_dsp_calls(im.starts, context_of(im));
    ASSERT_EQ(calls.size(), 2u);
    const auto found = find_embedded_dsp_programs(im.bytes, layout_of(im), im.starts, context_of(im));
    ASSERT_TRUE(found.contains(kProg));
    EXPECT_EQ(found.at(kProg).reference->call_name, "Dsp_ExecProg");
    EXPECT_EQ(found.at(kProg).reference->trap_address, calls[0].call_address);
    EXPECT_TRUE(found.contains(kCooked));
  }
  // A reference without a call keeps the P56 image too.
  {
    const Image im = image_of(" lea prog,%a3\n nop");
    const auto found = find_embedded_dsp_programs(im.bytes, layout_of(im), im.starts, context_of(im));
    ASSERT_TRUE(found.contains(kProg));
    EXPECT_FALSE(found.at(kProg).reference);
  }
  // Offsets of the program addresses, text first; outside both ranges none.
  const DspImageLayout l{kBase, 0x100, 0x20000, 0x40, true};
  const DspXbiosCall calls[] = {{"Dsp_ExecProg", 0, kBase + 0x10}, {"Dsp_ExecProg", 0, 0x20010}, {"Dsp_ExecProg", 0, 0x30000}};
  EXPECT_EQ(dsp_call_offsets(calls, l), (std::vector<std::uint64_t>{28 + 0x10, 28 + 0x100 + 0x10}));
}

// The search decodes only the instructions whose first word may start a
// call: no word the decoder reads as TRAP #14, a TRAPcc with #14, JSR or BSR
// may be passed over, on any processor and whatever the words after it.
TEST(XbiosDspCalls, OpcodeFilterKeepsEveryCallStart) {
  namespace m = vq::m68k;
  const std::array<std::array<std::uint8_t, 6>, 3> tails = {{{0x00, 0x0E, 0x00, 0x0E, 0x00, 0x0E},
                                                             {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00},
                                                             {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};
  std::size_t starts = 0;
  for (const m::CpuModel cpu : {m::CpuModel::M68000, m::CpuModel::M68030, m::CpuModel::M68040, m::CpuModel::ColdFire}) {
    for (std::uint32_t w = 0; w < 0x10000; ++w) {
      for (const auto& tail : tails) {
        std::array<std::uint8_t, 8> bytes{static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
        std::copy(tail.begin(), tail.end(), bytes.begin() + 2);
        const m::DecodedInstruction insn = decode_insn_at(bytes, kBase, cpu, m::FpuKind::M68882);
        if (insn.status != m::kStatusComplete || insn.length == 0) continue;
        const std::string_view mn = insn.mnemonic;
        const auto* imm = insn.operands[0].get<m::Immediate>();
        const bool trap14 = mn.starts_with("TRAP") && imm != nullptr && imm->value == 14;
        if (!trap14 && mn != "JSR" && !mn.starts_with("BSR")) continue;
        ++starts;
        EXPECT_TRUE(may_start_dsp_xbios_call(static_cast<std::uint16_t>(w)))
            << std::hex << w << " " << mn << " on model " << static_cast<int>(cpu);
      }
    }
  }
  EXPECT_GT(starts, 0u);
}

}  // namespace
}  // namespace zuviz
