// The upload walk over whole programs: 68000 host code assembled at test
// time around DSP words (a56's where the words matter), loaded as GEMDOS
// programs and searched through the discovery entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dsp/dsp_programs.hpp"
#include "dsp/host_dsp.hpp"
#include "dsp/host_dsp_walker.hpp"
#include "dsp/host_upload_support.hpp"
#include "host_dsp_fixtures.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using host_dsp_test::host_program;
using host_dsp_test::HostProgram;
using host_dsp_test::kLoadBase;

// The fixtures are plain 68000 code without an FPU, so discover() uses these two. The corpus test
// names its own models.
constexpr auto kCpu = vq::m68k::CpuModel::M68000;
constexpr auto kFpu = vq::m68k::FpuKind::None;
// Every fixture's data (the payloads) starts here in the text's blob.
constexpr std::uint32_t kText = 0x800;
constexpr std::uint32_t kData = kLoadBase + kText;
// The payload's place in the file rather than in memory: the 28 bytes of GEMDOS header come before
// the text, so it is 28 + 0x800 = 0x81C. Findings report both this offset and the load address
// kData.
constexpr std::uint64_t kDataOffset = 28 + kText;

using host_dsp_test::kFalconUpload;

// cardup polls bit 1 before each word, then sends three bytes, highest first, to odd addresses.
// DBF branches back to the poll, so D0 = n sends n + 1 words. reset writes $00 and then $FF to one
// address, the pulse that the reset test depends on. other does nothing but return, so a call of
// it can stand between two calls without changing a register or memory outside the stack.
const char* const kCardUpload = R"(
cardup:
1: btst #1,0xc10005
 beq.s 1b
 move.b (%a0)+,0xc1000b
 move.b (%a0)+,0xc1000d
 move.b (%a0)+,0xc1000f
 dbf %d0,1b
 rts
reset:
 move.b #0,0xc00000
 move.b #0xff,0xc00000
 rts
other:
 rts
)";

// Code, then the upload routines, then 64 zero words of payload at kData.
std::string program_source(std::string_view code, std::string_view data = "") {
  // The RTS after the code keeps execution from running on into the upload routines. The .org pads
  // up to kText, which gives the payload a fixed address whatever the code's length, but code and
  // routines together must stay below 0x800 bytes. The longest fixture, 70 table entries of 20
  // bytes, takes 1400 for its stores.
  std::string s = "start:\n";
  s += code;
  s += "\n rts\n";
  s += kFalconUpload;
  s += kCardUpload;
  s += " .org " + std::to_string(kText) + "\npayload:\n";
  s += data.empty() ? std::string(" .fill 192,1,0\n") : std::string(data);
  s += "payload_end:\n";
  return s;
}

HostDspReport discover(const HostProgram& p) {
  return discover_host_dsp_programs(p.file, p.program, kCpu, kFpu);
}

// Limits are compared as whole strings, so a longer message that merely contains the text does not
// count.
bool has_limit(const HostDspReport& r, std::string_view text) {
  return std::ranges::find(r.limits, std::string(text)) != r.limits.end();
}

// One call per program, with the loads of A0 and D0 varied. The routine is recognised in all the
// cases; what differs is whether its arguments can be worked out at the call.
TEST(HostUploadWalk, ArgumentsAtOneCall) {
  struct Case {
    std::string_view what;
    std::string code;
    std::uint32_t words;  // 0: no payload
    std::optional<std::string_view> unresolved;
  };
  // The routine loops with DBF, which counts the low word of D0 down to -1: D0 = 2 gives 3 words,
  // and $10000 has a low word of 0 and gives 1. A branch target or a LINK after the loads makes
  // them unusable, because the values are then no longer taken as fixed at the call. D0 = $FFFF
  // asks for 65,536 words, or 196,608 bytes, far past the 192 bytes of payload.
  const Case cases[] = {
      {"constant A0 and D0 with DBF", " lea payload(%pc),%a0\n moveq #2,%d0\n bsr upload", 3, std::nullopt},
      {"D0 = $10000 counts its low word", " lea payload(%pc),%a0\n move.l #0x10000,%d0\n bsr upload", 1,
       std::nullopt},
      {"a second word further on", " lea payload+3(%pc),%a0\n moveq #0,%d0\n jsr upload(%pc)", 1, std::nullopt},
      {"A0 from a cell nothing initialised", " movea.l 0x40000,%a0\n moveq #2,%d0\n bsr upload", 0,
       host_dsp_unresolved::kNotStatic},
      {"a branch target between the loads and the call",
       " lea payload(%pc),%a0\n moveq #2,%d0\n1: bsr upload\n bra.s 1b", 0, host_dsp_unresolved::kNotStatic},
      {"a LINK between the loads and the call",
       " lea payload(%pc),%a0\n moveq #2,%d0\n link %a6,#0\n bsr upload", 0, host_dsp_unresolved::kNotStatic},
      {"a count past the image", " lea payload(%pc),%a0\n move.w #0xffff,%d0\n bsr upload", 0,
       host_dsp_unresolved::kOutsideImage},
  };
  for (const Case& k : cases) {
    const HostProgram p = host_program(program_source(k.code), kText);
    ASSERT_TRUE(p.ok) << k.what;
    const HostDspReport r = discover(p);
    ASSERT_EQ(r.transfers.size(), 1u) << k.what;
    const HostDspTransfer& t = r.transfers[0];
    EXPECT_EQ(t.interface, "falcon") << k.what;
    // Interface, base and stride come from the routine itself, so they are expected even where the
    // call's arguments stay unresolved. The stride is 3 because a DSP word is 24 bits.
    EXPECT_EQ(t.host_base, 0xFFFFA200u) << k.what;
    EXPECT_EQ(t.source_stride, 3u) << k.what;
    EXPECT_EQ(t.unresolved, k.unresolved ? std::optional<std::string>(std::string(*k.unresolved)) : std::nullopt)
        << k.what;
    // The whole list is compared, so both the wording and the order of the evidence matter here.
    EXPECT_EQ(t.evidence, (std::vector<std::string>{"transmit-ready polling", "ordered 24-bit host writes",
                                                    "counted source loop"}))
        << k.what;
    // An unresolved call still leaves its transfer in the report, but it must not bring a payload
    // with it.
    if (k.words == 0) {
      EXPECT_TRUE(r.findings.empty()) << k.what;
      EXPECT_TRUE(t.payload_offsets.empty()) << k.what;
      continue;
    }
    ASSERT_EQ(r.findings.size(), 1u) << k.what;
    EXPECT_EQ(r.findings[0].words, k.words) << k.what;
    EXPECT_EQ(r.findings[0].callers, std::vector<std::uint32_t>{t.caller}) << k.what;
    EXPECT_EQ(r.findings[0].evidence, HostDspEvidence::DirectArguments) << k.what;
    // The transfer points to its payload by file offset, the finding points back by caller
    // address, and the two must agree.
    EXPECT_EQ(t.payload_offsets, std::vector<std::uint64_t>{r.findings[0].offset}) << k.what;
    // One call served from the routine's summary counts as one hit; the test with two calls
    // expects 2.
    EXPECT_EQ(r.stats.summary_hits, 1u) << k.what;
  }
}

// Two calls of one routine with the words a56 made: one payload whose
// words are a56's, with both callers.
TEST(HostUploadWalk, TwoCallsOfOneRoutineShareTheirPayload) {
  VQ_REQUIRE_TOOL("a56");
  VQ_REQUIRE_TOOL("a56-tobin");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto words = host_dsp_test::a56_packed_words(
      "\torg\tp:$0\n\tmove\t#$123456,x0\n\tdo\t#3,loop\n\tnop\nloop\tmove\tx0,a\n\trts\n");
  // The vector holds bytes, not DSP words: three to a word, so its size must divide by 3 before n
  // is taken.
  ASSERT_TRUE(words && !words->empty() && words->size() % 3 == 0);
  const std::size_t n = words->size() / 3;
  // The count is n - 1 because DBF runs once more than D0 says. MOVEQ takes a signed byte, so the
  // DSP program must stay at 128 words or fewer. Each call gets its own pair of loads, which keeps
  // its arguments constant on their own.
  const std::string load = " lea payload(%pc),%a0\n moveq #" + std::to_string(n - 1) + ",%d0\n";
  const HostProgram p =
      host_program(program_source(load + " bsr upload\n" + load + " bsr upload", host_dsp_test::gas_bytes(*words)),
                   kText);
  ASSERT_TRUE(p.ok);
  const HostDspReport r = discover(p);
  ASSERT_EQ(r.transfers.size(), 2u);
  // Both calls name the same offset and length, so they merge into one finding, and the callers
  // are listed in address order.
  ASSERT_EQ(r.findings.size(), 1u);
  const HostDspFinding& f = r.findings[0];
  EXPECT_EQ(f.offset, kDataOffset);
  EXPECT_EQ(f.address, kData);
  EXPECT_EQ(f.words, n);
  EXPECT_EQ(f.encoding, "dsp24-packed-be");
  EXPECT_EQ(f.callers, (std::vector<std::uint32_t>{r.transfers[0].caller, r.transfers[1].caller}));
  EXPECT_LT(r.transfers[0].caller, r.transfers[1].caller);
  EXPECT_EQ(f.decode.illegal, 0u);
  EXPECT_FALSE(f.decode.truncated);
  const auto program = extract_host_payload_words(f, p.file);
  ASSERT_TRUE(program);
  for (std::size_t i = 0; i < n; ++i) {
    // Three bytes, highest first, make one word: $12, $34, $56 become 0x120000 | 0x3400 | 0x56 =
    // 0x123456. The extracted program is read by word index from 0.
    const std::uint32_t expected = (std::uint32_t{(*words)[3 * i]} << 16) | (std::uint32_t{(*words)[3 * i + 1]} << 8) |
                                   (*words)[3 * i + 2];
    EXPECT_EQ(program->p_words.at(static_cast<std::uint32_t>(i)), expected) << i;
  }
  EXPECT_EQ(r.stats.summary_hits, 2u);
  EXPECT_GE(r.stats.routines_analysed, 1u);
  EXPECT_GT(r.stats.decoded_instructions, 0u);
}

// Source and count from two long tables the code fills, read through one
// index register.
std::string table_program(int entries, bool overwrite_second) {
  // Entry i stores a source address at 0x30000 + 8i and a DBF count at 0x40000 + 8i. The count is
  // i % 2, so entries send 1 and 2 words in turn. The source wraps after 60 entries: entry 59 ends
  // at byte 177 + 6 = 183, still inside the 192 bytes, and since 60 is even, entry 60 repeats both
  // the source and the count of entry 0.
  std::string code;
  for (int i = 0; i < entries; ++i) {
    code += fmt::format(" lea payload+{}(%pc),%a0\n move.l %a0,0x{:X}\n", 3 * (i % 60), 0x30000 + 8 * i);
    code += fmt::format(" move.l #{},0x{:X}\n", i % 2, 0x40000 + 8 * i);
  }
  // 0x40008 is the count cell of entry 1. Its second store conflicts with the first, so the cell
  // has no single value, and the series stops with entry 0.
  if (overwrite_second) code += " move.l #7,0x40008\n";
  // The LINK separates the stores from the code that reads them. D1 is never given a value, so the
  // entry in use cannot be known; shifted left by 3 it steps through the tables 8 bytes at a time,
  // which matches the spacing of the stores.
  code += " link %a6,#0\n lsl.l #3,%d1\n lea 0x30000,%a1\n movea.l 0(%a1,%d1.l),%a0\n";
  code += " lea 0x40000,%a1\n move.l 0(%a1,%d1.l),%d0\n bsr upload\n unlk %a6";
  return code;
}

TEST(HostUploadWalk, TableDrivenSeries) {
  struct Case {
    std::string_view what;
    int entries;
    bool overwrite;
    std::size_t payloads;
  };
  // With 70 entries the series is cut at 64. Entries 60 to 63 repeat entries 0 to 3, which leaves
  // 60 distinct payloads.
  const Case cases[] = {
      {"three entries", 3, false, 3},
      {"the second count overwritten ends the series there", 3, true, 1},
      {"at most 64 entries", 70, false, 64},
  };
  for (const Case& k : cases) {
    const HostProgram p = host_program(program_source(table_program(k.entries, k.overwrite)), kText);
    ASSERT_TRUE(p.ok) << k.what;
    const HostDspReport r = discover(p);
    ASSERT_EQ(r.transfers.size(), 1u) << k.what;
    const HostDspTransfer& t = r.transfers[0];
    // The transfer stays unresolved although payloads are found: each is a candidate, and nothing
    // tells which entry the call uses.
    EXPECT_EQ(t.unresolved, std::string(host_dsp_unresolved::kTableAlternatives)) << k.what;
    // Entries 60 and on repeat earlier sources with their counts: the
    // same payloads again.
    const std::size_t distinct = std::min<std::size_t>(k.payloads, 60);
    ASSERT_EQ(r.findings.size(), distinct) << k.what;
    EXPECT_EQ(t.payload_offsets.size(), distinct) << k.what;
    EXPECT_TRUE(std::ranges::is_sorted(t.payload_offsets)) << k.what;
    for (std::size_t i = 0; i < r.findings.size(); ++i) {
      const HostDspFinding& f = r.findings[i];
      EXPECT_EQ(f.evidence, HostDspEvidence::InitialisedTableCandidate) << k.what;
      // Findings come in offset order, so finding i is table entry i: finding 1 starts 3 bytes
      // into the payload and has 2 words.
      EXPECT_EQ(f.words, (i % 2) + 1) << k.what << " " << i;
      EXPECT_EQ(f.address, kData + 3 * i) << k.what;
      // At least two stores make an entry, one for the source cell and one for the count cell.
      ASSERT_GE(f.initialisation_sites.size(), 2u) << k.what;
      EXPECT_LT(f.initialisation_sites[0], f.initialisation_sites[1]) << k.what;
    }
    if (k.entries == 70) {
      // Entry 60 gives the same payload as entry 0, so their sites are joined: two stores from
      // each make four.
      EXPECT_EQ(r.findings[0].initialisation_sites.size(), 4u);
    }
  }
  // Tables nothing filled.
  const HostProgram p = host_program(program_source(table_program(0, false)), kText);
  ASSERT_TRUE(p.ok);
  const HostDspReport r = discover(p);
  ASSERT_EQ(r.transfers.size(), 1u);
  EXPECT_EQ(r.transfers[0].unresolved, std::string(host_dsp_unresolved::kTableValues));
  EXPECT_TRUE(r.findings.empty());
}

// The payload is found in all the cases. Only the reset evidence, and the purpose that follows
// from it, depend on how the reset call stands to the upload call.
TEST(HostUploadWalk, CardResetBeforeTheUpload) {
  struct Case {
    std::string_view what;
    std::string code;
    bool reset;
  };
  const std::string load = " lea payload(%pc),%a0\n moveq #3,%d0\n";
  // The reset call takes 4 bytes and the loads 6: with k NOPs between,
  // the upload call lies 10 + 2k bytes above the reset call.
  const auto apart = [&](int nops) {
    std::string s = " jsr reset(%pc)\n";
    for (int i = 0; i < nops; ++i) s += " nop\n";
    return s + load + " jsr cardup(%pc)";
  };
  // The limit is 96 bytes inclusive: 43 NOPs give 10 + 86 = 96 and 44 give 98. A JSR in between
  // breaks the link even though its target does nothing, and a reset called with BSR is not
  // accepted.
  const Case cases[] = {
      {"JSR reset, then JSR upload", apart(0), true},
      {"96 bytes apart", apart(43), true},
      {"98 bytes apart", apart(44), false},
      {"another JSR between", " jsr reset(%pc)\n jsr other(%pc)\n" + load + " jsr cardup(%pc)", false},
      {"the reset called with BSR", " bsr reset\n" + load + " jsr cardup(%pc)", false},
      {"no reset", load + " jsr cardup(%pc)", false},
  };
  for (const Case& k : cases) {
    const HostProgram p = host_program(program_source(k.code), kText);
    ASSERT_TRUE(p.ok) << k.what;
    const HostDspReport r = discover(p);
    ASSERT_EQ(r.transfers.size(), 1u) << k.what;
    const HostDspTransfer& t = r.transfers[0];
    EXPECT_EQ(t.interface, "sound_accelerator") << k.what;
    EXPECT_EQ(t.host_base, 0x00C10000u) << k.what;
    const bool evidence = std::ranges::find(t.evidence, std::string(host_dsp_evidence::kCardReset)) != t.evidence.end();
    EXPECT_EQ(evidence, k.reset) << k.what;
    ASSERT_EQ(r.findings.size(), 1u) << k.what;
    // Zero words decode cleanly (as NOPs).
    EXPECT_EQ(r.findings[0].purpose == UploadPurpose::BootstrapCodeCandidate, k.reset) << k.what;
  }
}

// Here the loop stands in the code itself, with no upload routine and no polling.
TEST(HostUploadWalk, InlineLoops) {
  struct Case {
    std::string_view what;
    std::string code;
    bool found;
  };
  // The head ends after the first of the three byte writes, so a case can place an instruction or
  // a call between the first and second.
  const std::string head = " lea payload(%pc),%a0\n moveq #2,%d0\n1: move.b (%a0)+,0xffffa205:w\n";
  const std::string tail = " move.b (%a0)+,0xffffa206:w\n move.b (%a0)+,0xffffa207:w\n dbf %d0,1b\n";
  // A call inside the loop is accepted when its target only runs NOPs and returns. The busy
  // routine is refused although it changes just D1, which the loop does not use, and a further
  // branch to the loop's start also rules it out.
  const Case cases[] = {
      {"straight writes", head + tail, true},
      {"an empty routine called inside", head + " bsr.s empty\n" + tail + " rts\nempty: nop\n rts", true},
      {"a routine that does something called inside", head + " bsr.s busy\n" + tail + " rts\nbusy: moveq #1,%d1\n rts",
       false},
      {"a BTST inside", head + " btst #1,0xffffa202:w\n" + tail, false},
      {"a branch into the body", head + tail + " bra.s 1b", false},
  };
  for (const Case& k : cases) {
    const HostProgram p = host_program(program_source(k.code), kText);
    ASSERT_TRUE(p.ok) << k.what;
    const HostDspReport r = discover(p);
    // Refused loops count as analysed too, which shows that they were looked at and not merely
    // missed.
    EXPECT_GE(r.stats.inline_loops_analysed, 1u) << k.what;
    if (!k.found) {
      EXPECT_TRUE(r.transfers.empty()) << k.what;
      continue;
    }
    ASSERT_EQ(r.transfers.size(), 1u) << k.what;
    const HostDspTransfer& t = r.transfers[0];
    // Without a call, the loop's own start serves as both caller and uploader. LEA takes 4 bytes
    // and MOVEQ 2, so it lies at kLoadBase + 6.
    EXPECT_EQ(t.caller, t.uploader) << k.what;
    EXPECT_EQ(t.caller, kLoadBase + 6) << k.what;
    EXPECT_EQ(t.evidence[0], host_dsp_evidence::kStraightLine) << k.what;
    ASSERT_EQ(r.findings.size(), 1u) << k.what;
    EXPECT_EQ(r.findings[0].words, 3u) << k.what;
    EXPECT_GT(r.stats.inline_instruction_visits, 0u) << k.what;
  }
}

TEST(HostUploadWalk, LimitsEndTheirStepOnly) {
  // The last instruction of the text is cut off.
  {
    // The last word of the text opens an instruction whose remaining words would lie past the
    // text's end. The upload in front of it must still be found.
    const std::string s = "start: lea payload(%pc),%a0\n moveq #2,%d0\n bsr upload\n rts\n" + std::string(kFalconUpload) +
                          " .org " + std::to_string(kText - 2) + "\n .word 0x203c\npayload: .fill 12,1,0\n";
    const HostProgram p = host_program(s, kText);
    ASSERT_TRUE(p.ok);
    const HostDspReport r = discover(p);
    EXPECT_TRUE(has_limit(r, host_dsp_limit::kTruncatedInstruction));
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.findings.size(), 1u);
  }
  // More than 16,384 call targets: the routine budget ends, the calls of
  // the routine it did analyse are still found.
  {
    // Each BSR calls the instruction right after it, so 16,400 of them make as many distinct
    // targets. At 4 bytes each they fill 65,600 bytes, which is why the payload moves to 0x10400.
    // That is beyond a 16-bit PC-relative reach, so A0 is loaded with the absolute address.
    const std::string s = "start: bra.w go\n" + std::string(kFalconUpload) +
                          "go: lea 0x20400,%a0\n moveq #2,%d0\n bsr upload\n .rept 16400\n bsr.w 1f\n1:\n .endr\n"
                          " rts\n .org 0x10400\npayload: .fill 12,1,0\n";
    const HostProgram p = host_program(s, 0x10400);
    ASSERT_TRUE(p.ok);
    const HostDspReport r = discover(p);
    EXPECT_TRUE(has_limit(r, host_dsp_limit::kRoutineBudget));
    EXPECT_EQ(r.stats.routines_analysed, 16'384u);
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.findings.size(), 1u);
  }
}

TEST(HostUploadWalk, PayloadsSortedByOffset) {
  // The calls come in the order offset 30, offset 0 with 3 words, offset 0 with 2 words. Findings
  // are sorted by offset and then by length, and two lengths at one offset stay separate payloads.
  const HostProgram p = host_program(
      program_source(" lea payload+30(%pc),%a0\n moveq #1,%d0\n bsr upload\n lea payload(%pc),%a0\n moveq #2,%d0\n"
                     " bsr upload\n lea payload(%pc),%a0\n moveq #1,%d0\n bsr upload"),
      kText);
  ASSERT_TRUE(p.ok);
  const HostDspReport r = discover(p);
  ASSERT_EQ(r.findings.size(), 3u);
  EXPECT_EQ(r.findings[0].offset, kDataOffset);
  EXPECT_EQ(r.findings[0].words, 2u);
  EXPECT_EQ(r.findings[1].offset, kDataOffset);
  EXPECT_EQ(r.findings[1].words, 3u);
  EXPECT_EQ(r.findings[2].offset, kDataOffset + 30);
}

// Programs without DSP code: no transfer within the budgets.
TEST(HostUploadWalk, CorpusProgramsUploadNothing) {
  VQ_REQUIRE_CORPUS();
  const std::filesystem::path corpus = vq::testing::corpus_dir();
  std::size_t programs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus / "hatari-tests")) {
    std::string ext = entry.path().extension().string();
    // The character goes through unsigned char because tolower is undefined for negative values.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!entry.is_regular_file() || (ext != ".prg" && ext != ".tos" && ext != ".ttp")) continue;
    const auto bytes = vq::testing::read_file(entry.path());
    ASSERT_TRUE(bytes);
    const std::vector<std::uint8_t> file(bytes->begin(), bytes->end());
    const auto program = parse_tos_program(file, kLoadBase);
    // Files with a program's extension that do not parse as one are passed over and not counted.
    if (!program) continue;
    ++programs;
    const HostDspReport r = discover_host_dsp_programs(file, *program, vq::m68k::CpuModel::M68030,
                                                       vq::m68k::FpuKind::M68882);
    EXPECT_TRUE(r.transfers.empty()) << entry.path();
    EXPECT_TRUE(r.findings.empty()) << entry.path();
  }
  // Without this count, an empty corpus directory would pass the loop unnoticed.
  EXPECT_GT(programs, 0u);
  VQ_LOAD_CORPUS(image, "emutos/etos192uk.img");
  // A ROM image has no GEMDOS header, so it is described as raw bytes at its address.
  const TosProgram raw = raw_image_program(0xFC0000, static_cast<std::uint32_t>(image.size()));
  const HostDspReport r = discover_host_dsp_programs(image, raw, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
  EXPECT_TRUE(r.transfers.empty());
  EXPECT_TRUE(r.findings.empty());
  // Finding nothing means something only if the walk covered real code and was not ended early by
  // its instruction budget.
  EXPECT_GT(r.stats.decoded_instructions, 50'000u);
  EXPECT_FALSE(has_limit(r, host_dsp_limit::kInstructionBudget));
}

}  // namespace
}  // namespace zuviz
