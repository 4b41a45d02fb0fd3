/*
 * Checks how evidence of the GFA-BASIC run-time is found in 68000 code, from the bare scan up to
 * the command line. Most tests assemble a short source, collect its instruction starts and hand
 * both to the scan, with no tables or with small ones injected by the test. Expected places are
 * worked out from instruction sizes: after a four-byte LEA at the start, the next instruction
 * stands at kScanBase + 4. Later tests send similar sources through detect_gfa_program, and
 * through the built binary once they are wrapped as a GEMDOS program.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_detect.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "mri_oracle.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using E = GfaRuntimeEvidence;

// Not zero, so that mixing up an address and an offset shows: a set-up two bytes into the text is
// expected as offset 2, not as 0x10002.
constexpr std::uint32_t kScanBase = 0x10000;

// A text assembled by GNU as, with its instruction starts read front to back.
struct ScanText {
  std::vector<std::uint8_t> text;
  // Patterns are counted over these addresses, so a test that appends bytes to the text after
  // construction must add their address here as well.
  std::vector<std::uint32_t> addresses;

  // A failed assembly is recorded but does not stop the constructor; the decoding then runs over
  // whatever bytes came back.
  explicit ScanText(std::string_view source) {
    const auto out = mri_testing::assemble_mri(source, "gfa-scan");
    EXPECT_EQ(out.status, 0) << out.errors << source;
    text = out.bytes;
    // A start is recorded only while a whole word remains, so a lone last byte gets no address.
    for (std::size_t at = 0; at + 2 <= text.size();) {
      addresses.push_back(kScanBase + static_cast<std::uint32_t>(at));
      const auto insn = m::decode_instruction(std::span(text).subspan(at), text.size() - at, 0,
                                              m::CpuModel::M68000, m::FpuKind::None);
      // Steps over at least one word even where the decoder reports no length, or the loop would
      // never end. The decoder is given address 0 because only the length is used.
      at += std::max<std::size_t>(insn.length, 2);
    }
  }

  // The defaults stand for a scan without signatures or patterns, which leaves the calls and the
  // banner as possible evidence.
  std::optional<GfaRuntimeScan> scan(const GfaScanSettings& settings = {},
                                     const GfaScanTables& tables = {}) const {
    return scan_gfa_runtime_calls(text, addresses, kScanBase, text, settings, tables);
  }
};

// Folds a scan into its evidence, so that one comparison tells "nothing found" from "found, but of
// another kind".
std::optional<E> evidence_of(const std::optional<GfaRuntimeScan>& scan) {
  return scan ? std::optional<E>(scan->evidence) : std::nullopt;
}

// Injected tables: GFA-BASIC signatures and run-time patterns that match the
// first word of an instruction.
struct InjectedTables {
  std::vector<LibrarySignature> signatures;
  std::vector<GfaPatternEntry> patterns;
  // Describes the patterns as they were when it was last built, so it has to be renewed whenever
  // one is added.
  GfaPatternIndex index;

  void signature(std::vector<std::uint8_t> bytes, std::string_view name = "gfa_x") {
    LibrarySignature s;
    s.name = std::string(name);
    s.family = SignatureFamily::GfaBasic;
    // The mask is as long as the pattern and has all bits set, so whole bytes are compared. The
    // size is read here and on the next line, before the bytes are moved away.
    s.mask.assign(bytes.size(), 0xFF);
    s.min_length = bytes.size();
    s.pattern = std::move(bytes);
    signatures.push_back(std::move(s));
  }
  void pattern(std::vector<std::uint8_t> bytes, GfaSignatureVariants variants) {
    GfaPatternEntry e;
    e.signature.family = SignatureFamily::GfaBasic;
    e.signature.mask.assign(bytes.size(), 0xFF);
    e.signature.pattern = std::move(bytes);
    e.object = "TEST.O";
    e.variants = variants;
    patterns.push_back(std::move(e));
    // Rebuilt after each addition; without this the scan would look up an index that lacks the new
    // entry.
    index = build_gfa_pattern_index(patterns);
  }
  // The result points at this object's index, so the object has to outlive every scan made with
  // it.
  GfaScanTables tables() const { return {signatures, patterns, &index}; }
};

// A catalogued slot counts on its own, through A4 without preparation, through A6 only after a LEA
// from A5 has set the register up. Uncatalogued A6 calls need that set-up, a negative displacement
// and a second such call.
TEST(GfaRuntimeScan, CataloguesAndA6Calls) {
  // The displacements the fixtures rely on.
  ASSERT_TRUE(gfa_routine_at_a4_offset(-25776));
  // The absent slots matter as much as the present ones: were -2000 catalogued, the cases with
  // uncatalogued A6 calls would report CatalogueCall instead.
  ASSERT_FALSE(gfa_routine_at_a6_offset(-2000));
  ASSERT_FALSE(gfa_routine_at_a4_offset(-30000));
  ASSERT_FALSE(gfa_routine_at_a4_offset(4));
  ASSERT_TRUE(gfa_routine_at_a6_offset(-1124));
  struct Case {
    std::string_view source;
    std::optional<E> evidence;
    std::string_view what;
  };
  const Case cases[] = {
      {" move.l #1,d0\n jsr -25776(a4)\n rts\n", E::CatalogueCall, "JSR through the A4 table"},
      {" jmp -25776(a4)\n", E::CatalogueCall, "JMP through the A4 table"},
      {" jsr -30000(a4)\n jsr 4(a4)\n", std::nullopt, "A4 slots the table lacks"},
      {" jsr -2000(a6)\n jsr -2000(a6)\n jsr -1124(a6)\n", std::nullopt, "A6 calls without the set-up"},
      {" lea 256(a5),a6\n jsr -2000(a6)\n", std::nullopt, "one uncatalogued A6 call"},
      {" lea 256(a5),a6\n jsr -2000(a6)\n jmp -2002(a6)\n", E::UncataloguedA6Calls, "two"},
      {" lea 256(a5),a6\n jsr 2000(a6)\n jsr 2000(a6)\n", std::nullopt, "positive A6 displacements"},
      {" lea 256(a5),a6\n jsr -1124(a6)\n", E::CatalogueCall, "a catalogued A6 slot"},
      {" lea 255(a5),a6\n jsr -2000(a6)\n jsr -2000(a6)\n", std::nullopt, "odd set-up displacement"},
      {" lea 256(a5),a6\n pea -2000(a6)\n pea -2000(a6)\n", std::nullopt, "not calls"},
      {" nop\n rts\n", std::nullopt, "nothing of the run-time"},
  };
  for (const Case& c : cases) {
    const auto scan = ScanText(c.source).scan();
    EXPECT_EQ(scan.has_value(), c.evidence.has_value()) << c.what;
    if (scan && c.evidence) {
      EXPECT_EQ(scan->evidence, *c.evidence) << c.what;
      // No patterns are passed in, so the hit count and the common variants stay zero whatever the
      // evidence is.
      EXPECT_EQ(scan->pattern_hits, 0u) << c.what;
      EXPECT_EQ(scan->common_variants, 0) << c.what;
    }
  }
  const auto with_setup = ScanText(" nop\n lea 256(a5),a6\n jsr -1124(a6)\n").scan();
  ASSERT_TRUE(with_setup);
  // The LEA adds 256, which is 0x100, and follows a two-byte NOP, so it is found at offset 2 of
  // the text.
  EXPECT_EQ(with_setup->a6_base_setup, (GfaA6BaseSetup{0x100, 2}));
}

TEST(GfaRuntimeScan, OnlyFourOpcodeWordsCallThroughA4OrA6) {
  // The scan decodes an instruction only when its first word is JSR or JMP
  // with (d16,A4) or (d16,A6); no other word, whatever follows it, may decode
  // as such a call on the models the scan runs with.
  const std::uint8_t after[] = {0xFF, 0x9C, 0x01, 0x30, 0x00, 0x00, 0x00, 0x00};
  // The claim is proved by trying all 65536 first words on each model, since a word that is no
  // call on one model might decode differently on another.
  for (const auto model : {m::CpuModel::M68000, m::CpuModel::M68030, m::CpuModel::M68040, m::CpuModel::ColdFire}) {
    std::uint32_t calls = 0;
    for (std::uint32_t w = 0; w <= 0xFFFF; ++w) {
      // The word goes in high byte first, as the processor reads it; the bytes behind it supply
      // extension words, the first being a displacement of -100.
      std::uint8_t bytes[10] = {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
      std::copy(std::begin(after), std::end(after), bytes + 2);
      const auto insn = m::decode_instruction(bytes, sizeof bytes, kScanBase, model, m::FpuKind::M68882,
                                              m::LaterForms::As68030);
      // The pointer is null when the first operand has another addressing form, so it is tested
      // before the register is read.
      const auto* target = insn.operands[0].get<m::AddrDisp>();
      const bool call = (insn.mnemonic == "JSR" || insn.mnemonic == "JMP") && target != nullptr &&
                        (target->an == 4 || target->an == 6);
      // The mask drops bits 1 and 6. Bit 1 tells A4 from A6 and bit 6 tells JSR from JMP, so
      // exactly 4EAC, 4EAE, 4EEC and 4EEE give 4EAC.
      EXPECT_EQ(call, (w & 0xFFBDu) == 0x4EACu) << std::hex << w;
      calls += call ? 1 : 0;
    }
    EXPECT_EQ(calls, 4u);
  }
}

// The test a caller makes before it sweeps the TEXT for instruction starts:
// wherever the scan finds anything, it says so; it may say so where the scan
// finds nothing (a call word inside another instruction), never the other
// way round.
TEST(GfaRuntimeScan, EvidenceIsPossibleWhereverTheScanFindsAny) {
  InjectedTables signed_text;
  signed_text.signature({0x4E, 0x71, 0x4E, 0x71});  // NOP / NOP
  signed_text.pattern({0x4E, 0x71}, 0x05);
  // Serves as a marker: its address is compared below to choose empty tables, and its contents are
  // never read.
  const InjectedTables none;
  struct Case {
    std::string_view source;
    const InjectedTables* tables;
    bool possible;
    std::string_view what;
  };
  // The two immediates show the harmless mismatch: the bytes contain a call word, so evidence is
  // possible, although no call starts there. In the last row the signature's bytes begin at offset
  // 1, where no instruction can start.
  const Case cases[] = {
      {" move.l #1,d0\n jsr -25776(a4)\n rts\n", &none, true, "a catalogued A4 call"},
      {" lea 256(a5),a6\n jsr -2000(a6)\n jmp -2002(a6)\n", &none, true, "two uncatalogued A6 calls"},
      {" jmp -25776(a4)\n", &none, true, "a JMP through A4"},
      {" dc.b 27,'HGFA BASIC RUN ONLY',13,10\n nop\n", &none, true, "the run-time banner"},
      {" move.l #$4EAE0000,d0\n rts\n", &none, true, "a call word inside an immediate"},
      {" move.w #$4EAC,d0\n rts\n", &none, true, "the other call word, in an immediate"},
      {" jsr -2000(a5)\n jsr (a6)\n pea -2000(a6)\n rts\n", &none, false, "other calls and registers"},
      {" nop\n rts\n", &none, false, "nothing of the run-time"},
      {" moveq #0,d0\n nop\n nop\n nop\n nop\n nop\n nop\n rts\n", &signed_text, true, "a library routine's start"},
      {" dc.b 0,$4E,$71,$4E,$71,0\n", &signed_text, false, "a routine's bytes at an odd offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScanText t(c.source);
    const GfaScanTables tables = c.tables == &none ? GfaScanTables{} : c.tables->tables();
    const bool possible = gfa_runtime_evidence_possible(t.text, t.text, tables);
    EXPECT_EQ(possible, c.possible);
    // Checked in one direction only. A caller that skips the sweep on a "no" would lose a finding
    // if the scan could succeed where the quick test had refused.
    if (t.scan({}, tables)) {
      EXPECT_TRUE(possible);
    }
  }
}

// The banner is found in the bytes themselves, so it counts even with an empty address list, and
// it stays the reported evidence when patterns match too.
TEST(GfaRuntimeScan, MarkerNeedsNoInstructions) {
  const ScanText banner(" dc.b 27,'HGFA BASIC RUN ONLY',13,10\n nop\n nop\n");
  InjectedTables t;
  t.pattern({0x4E, 0x71}, 0x1C);
  // The two NOPs would match the pattern, but with no addresses given they are not looked at,
  // hence no hits.
  const auto none = scan_gfa_runtime_calls(banner.text, {}, kScanBase, banner.text, {}, t.tables());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->evidence, E::RuntimeMarker);
  EXPECT_EQ(none->pattern_hits, 0u);
  // The patterns are counted over the addresses given, not over the bytes.
  const std::vector<std::uint32_t> two_nops = {kScanBase + 22, kScanBase + 24};
  const auto counted = scan_gfa_runtime_calls(banner.text, two_nops, kScanBase, banner.text, {}, t.tables());
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->evidence, E::RuntimeMarker);
  EXPECT_EQ(counted->pattern_hits, 2u);
  EXPECT_EQ(counted->common_variants, 0x1C);
  // Without the banner and without instructions there is nothing.
  const std::vector<std::uint8_t> empty;
  EXPECT_FALSE(scan_gfa_runtime_calls(empty, {}, kScanBase, empty, {}));
  const ScanText plain(" nop\n");
  EXPECT_FALSE(scan_gfa_runtime_calls(plain.text, {}, kScanBase, plain.text, {}));
}

// Patterns are weak evidence, so the scan wants a library signature as well as three hits. The
// common variants are the bits shared by all hits, and they must not be empty.
TEST(GfaRuntimeScan, SignatureMatchesNeedThreeHitsWithACommonVariant) {
  const ScanText code(" nop\n nop\n nop\n moveq #1,d0\n rts\n");
  struct Case {
    std::vector<GfaSignatureVariants> nop_variants;  // one pattern per entry, each on NOP
    bool signature;
    // No value means that the scan as a whole finds nothing, not that it finds zero hits.
    std::optional<std::uint32_t> hits;
    GfaSignatureVariants common;
    bool frame_abi;
  };
  // The three NOPs give the three hits. With 0x1C and 0x03 both on NOP, each hit carries 0x1C |
  // 0x03 = 0x1F, and the three hits then share 0x1F.
  const Case cases[] = {
      {{0x1C}, true, 3, 0x1C, true},
      {{0x1F}, true, 3, 0x1F, false},     // frame ABI wants some, not all variants
      {{0x1C, 0x03}, true, 3, 0x1F, false},  // equal lengths ORed at each hit
      {{}, true, std::nullopt, 0, false},
      {{0x1C}, false, std::nullopt, 0x1C, true},  // patterns alone are no evidence
  };
  for (const Case& c : cases) {
    InjectedTables t;
    // These bytes are MOVEQ #1,D0, the fourth instruction, so the signature and the pattern hits
    // lie at different addresses.
    if (c.signature) t.signature({0x70, 0x01}, "gfa_one");
    for (const GfaSignatureVariants v : c.nop_variants) t.pattern({0x4E, 0x71}, v);
    const auto scan = code.scan({}, t.tables());
    EXPECT_EQ(scan.has_value(), c.hits.has_value());
    if (scan && c.hits) {
      EXPECT_EQ(scan->evidence, E::SignatureMatches);
      EXPECT_EQ(scan->pattern_hits, *c.hits);
      EXPECT_EQ(scan->common_variants, c.common);
    }
    // The frame ABI question is asked of the patterns alone: the last row has no signature and
    // fails the scan, yet the answer here is true.
    EXPECT_EQ(has_gfa_frame_abi_patterns(code.addresses, kScanBase, code.text, t.tables()), c.frame_abi);
  }
  // Two hits, or three without a common bit, are too weak.
  const ScanText two(" nop\n nop\n moveq #1,d0\n");
  InjectedTables t;
  t.signature({0x70, 0x01});
  t.pattern({0x4E, 0x71}, 0x1C);
  EXPECT_FALSE(two.scan({}, t.tables()));
  EXPECT_FALSE(has_gfa_frame_abi_patterns(two.addresses, kScanBase, two.text, t.tables()));
  const ScanText mixed(" nop\n nop\n moveq #1,d0\n rts\n");
  // Adds to the tables already in use: two NOPs with 0x1C and one RTS with 0x03 make three hits,
  // but 0x1C & 0x03 is 0, so no variant is left that explains them all.
  t.pattern({0x4E, 0x75}, 0x03);
  EXPECT_FALSE(mixed.scan({}, t.tables()));
  // A signature at a catalogue call changes nothing: the call decides.
  const ScanText call(" jsr -25776(a4)\n");
  InjectedTables sig;
  // Matches the first word of the JSR itself, so signature and catalogue call compete at the same
  // address.
  sig.signature({0x4E, 0xAC});
  const auto by_call = call.scan({}, sig.tables());
  ASSERT_TRUE(by_call);
  EXPECT_EQ(by_call->evidence, E::CatalogueCall);
}

// Uncatalogued A6 calls count only in pairs, which makes them a fine probe for exclusion: taking
// out either of the two calls is enough to lose the finding.
TEST(GfaRuntimeScan, SettingsExcludedRangesAndDecodeLength) {
  const ScanText calls(" lea 256(a5),a6\n jsr -2000(a6)\n jsr -2000(a6)\n");
  // The LEA and both calls take four bytes each, so the starts are 0, 4 and 8 and the text ends at
  // 12. The ranges below are laid out on these offsets.
  ASSERT_EQ(calls.addresses.size(), 3u);
  const GfaAddressRange around_second[] = {{kScanBase, kScanBase + 2}, {kScanBase + 8, kScanBase + 12}};
  const GfaAddressRange ending_before[] = {{kScanBase + 4, kScanBase + 8}};
  const GfaAddressRange covering_first[] = {{kScanBase + 2, kScanBase + 8}};
  GfaScanSettings pipeline;
  pipeline.cpu_model = m::CpuModel::M68030;
  pipeline.fpu = m::FpuKind::M68882;
  pipeline.min_decode_bytes = 1;
  EXPECT_EQ(evidence_of(calls.scan(pipeline)), E::UncataloguedA6Calls);
  pipeline.excluded_ranges = around_second;
  EXPECT_FALSE(calls.scan(pipeline));
  pipeline.excluded_ranges = ending_before;  // [4, 8) holds the first call at 4
  EXPECT_FALSE(calls.scan(pipeline));
  pipeline.excluded_ranges = covering_first;  // [2, 8): the call at 8 stays outside
  EXPECT_FALSE(calls.scan(pipeline));
  // The first range holds the LEA and the finding still stands: exclusion concerns the calls, not
  // the A6 set-up. The second range begins where the text ends.
  const GfaAddressRange elsewhere[] = {{kScanBase, kScanBase + 4}, {kScanBase + 12, kScanBase + 20}};
  pipeline.excluded_ranges = elsewhere;
  EXPECT_EQ(evidence_of(calls.scan(pipeline)), E::UncataloguedA6Calls);

  // An A4 call at the very end: decoded only while enough bytes remain.
  const ScanText last(" nop\n jsr -25776(a4)\n");
  GfaScanSettings abi;
  // The JSR starts at offset 2 of a six-byte text, so exactly four bytes remain: a minimum of 4
  // admits it and 5 does not.
  abi.min_decode_bytes = 4;
  EXPECT_TRUE(last.scan(abi));
  abi.min_decode_bytes = 5;
  EXPECT_FALSE(last.scan(abi));

  // One byte left: not decoded in the ABI setting, still tried against the
  // signatures.
  ScanText odd(" nop\n nop\n nop\n");
  odd.text.push_back(0x4E);
  // The text is now seven bytes long and this address names the last of them, which the
  // constructor would have left out.
  odd.addresses.push_back(kScanBase + 6);
  InjectedTables t;
  t.signature({0x4E});
  t.pattern({0x4E, 0x71}, 0x1C);
  const auto scan = odd.scan({}, t.tables());
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->evidence, E::SignatureMatches);
  // The lone byte adds no hit, as the pattern needs two bytes; the three NOPs supply the count.
  EXPECT_EQ(scan->pattern_hits, 3u);
  // Addresses outside the text are passed over.
  odd.addresses = {kScanBase - 2, kScanBase + 100};
  EXPECT_FALSE(odd.scan({}, t.tables()));
}

TEST(GfaDetectProgram, FindingOfTheScanInThePipelineSetting) {
  struct Case {
    std::string_view source;
    std::optional<GfaRuntimeFinding> finding;
  };
  // Grade 0 stands for the banner, 1 for a catalogued call and 2 for uncatalogued A6 calls. The
  // variant is 0 where a LEA sets up A6, with its displacement as the base, and 1 with base 0
  // where none does.
  const Case cases[] = {
      {" jsr -25776(a4)\n rts\n",
       GfaRuntimeFinding{.variant = 1, .a6_base = 0, .code_offset = 0, .signature_matches = 0,
                         .evidence_grade = 1, .library_code = 0}},
      {" lea 256(a5),a6\n jsr -25776(a4)\n",
       GfaRuntimeFinding{.variant = 0, .a6_base = 0x100, .code_offset = 0, .signature_matches = 0,
                         .evidence_grade = 1, .library_code = 0}},
      {" lea 256(a5),a6\n jsr -2000(a6)\n jsr -2000(a6)\n",
       GfaRuntimeFinding{.variant = 0, .a6_base = 0x100, .code_offset = 0, .signature_matches = 0,
                         .evidence_grade = 2, .library_code = 0}},
      {" dc.b 27,'HGFA BASIC RUN ONLY',13,10\n",
       GfaRuntimeFinding{.variant = 1, .a6_base = 0, .code_offset = 0, .signature_matches = 0,
                         .evidence_grade = 0, .library_code = 0}},
      {" nop\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const ScanText t(c.source);
    // The image runs on past the text (the DATA): only the text is scanned.
    std::vector<std::uint8_t> image = t.text;
    const std::string banner = "\x1bHGFA BASIC RUN ONLY\r\n";
    if (c.finding) image.insert(image.end(), banner.begin(), banner.end());
    const auto found = detect_gfa_program(GfaDetectionInputs{
        .relocated_image = c.finding ? std::span<const std::uint8_t>(t.text) : image,
        .flow_insn_list = t.addresses,
        .text_start = kScanBase,
        .text_end = kScanBase + static_cast<std::uint32_t>(t.text.size()),
        .cpu = m::CpuModel::M68000,
        .fpu = m::FpuKind::None,
        .item_extents = {}});
    EXPECT_EQ(found, c.finding) << c.source;
  }
  // The data items keep their A6 calls out, even unsorted and overlapping.
  const ScanText t(" lea 256(a5),a6\n jsr -2000(a6)\n jsr -2000(a6)\n");
  // The calls start at offsets 4 and 8. The first is held only by the last item, [3, 7), the
  // second by the first item, so missing either through the disorder would leave a call standing.
  const std::pair<std::uint32_t, std::uint32_t> items[] = {
      {kScanBase + 8, kScanBase + 10}, {kScanBase + 2, kScanBase + 4}, {kScanBase + 3, kScanBase + 7}};
  GfaDetectionInputs in{.relocated_image = t.text,
                        .flow_insn_list = t.addresses,
                        .text_start = kScanBase,
                        .text_end = kScanBase + static_cast<std::uint32_t>(t.text.size()),
                        .cpu = m::CpuModel::M68000,
                        .fpu = m::FpuKind::None,
                        .item_extents = items};
  EXPECT_FALSE(detect_gfa_program(in));
  // Leaves just the item at 8. The call at 4 then counts, but one uncatalogued call is too few.
  in.item_extents = std::span(items).first(1);  // only the second call is kept out
  EXPECT_FALSE(detect_gfa_program(in));
  in.item_extents = {};
  EXPECT_TRUE(detect_gfa_program(in));
}

// ---------------------------------------------------------------------------
// On the command line

// A GEMDOS program: the 28-byte header, the text, no relocations.
std::vector<std::uint8_t> gfa_test_program(const std::vector<std::uint8_t>& code) {
  std::vector<std::uint8_t> text = code;
  // Padded before the size is taken, so the extra byte belongs to the text length written in the
  // header.
  if (text.size() % 2 != 0) text.push_back(0);
  // The text, then a zero long: no relocations.
  std::vector<std::uint8_t> file(28 + text.size() + 4, 0);
  file[0] = 0x60;
  file[1] = 0x1A;
  const auto size = static_cast<std::uint32_t>(text.size());
  // The text length is stored high byte first at offsets 2 to 5: 16 bytes of text give 00 00 00
  // 10. The other header fields stay zero.
  for (int i = 0; i < 4; ++i) file[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  std::copy(text.begin(), text.end(), file.begin() + 28);
  return file;
}

// The options go to the shell unquoted, so one string may hold several of them; the path is
// quoted. A failed run is recorded and gives an empty string, in which a search for unwanted text
// would find nothing, so that record is what reveals it.
std::string gfa_run(const std::filesystem::path& program, std::string_view options) {
  const auto out = vq::testing::shell_output(std::string(ZUVIZ_BINARY) + " --quiet " + std::string(options) +
                                             " " + vq::testing::shell_quote(program.string()));
  EXPECT_TRUE(out) << options;
  return out ? std::string(out->begin(), out->end()) : std::string();
}

TEST(GfaRuntimeScan, CommandLineRecognisesTheThreeKindsOfEvidence) {
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view header;  // the listing's GFA-BASIC line
    std::string_view abi;
  };
  // Each program ends by pushing a zero word and calling TRAP #1, the GEMDOS way to terminate. In
  // the first one the banner lies behind that exit, where it is data and not code that runs.
  const Case cases[] = {
      {"banner", " moveq #0,d0\n clr.w -(a7)\n trap #1\n dc.b 27,'HGFA BASIC RUN ONLY',13,10\n",
       "; gfa: GFA-BASIC runtime, no v2 dispatch base, library unknown (0 signature matches)",
       "gfa runtime:  no v2 dispatch base, library unknown (0 signature matches)"},
      {"a4call", " move.l #1,d0\n jsr -25776(a4)\n clr.w -(a7)\n trap #1\n",
       "; gfa: GFA-BASIC runtime, no v2 dispatch base, library unknown (0 signature matches)",
       "gfa runtime:  no v2 dispatch base, library unknown (0 signature matches)"},
      {"a6calls", " lea 256(a5),a6\n jsr -2000(a6)\n jsr -2000(a6)\n clr.w -(a7)\n trap #1\n",
       "; gfa: GFA-BASIC runtime, v2 dispatch ABI, library unknown (0 signature matches)",
       "gfa runtime:  v2 dispatch ABI, library unknown (0 signature matches)"},
  };
  for (const Case& c : cases) {
    const auto out = mri_testing::assemble_mri(c.source, "gfa-cli");
    ASSERT_EQ(out.status, 0) << out.errors;
    const auto path = dir / fmt::format("{}.prg", c.name);
    ASSERT_TRUE(vq::testing::write_file(path, gfa_test_program(out.bytes)));

    const std::string listing = gfa_run(path, "");
    // The newline is part of the search, so the listing's line must end right after the expected
    // text.
    EXPECT_NE(listing.find(std::string(c.header) + "\n"), std::string::npos) << listing;
    EXPECT_NE(gfa_run(path, "--inspect header").find(c.abi), std::string::npos) << c.name;
    EXPECT_NE(gfa_run(path, "--json").find("\"kind\": \"gfa_library\""), std::string::npos) << c.name;

    // Switching the annotation off must silence both outputs, the comment in the listing and the
    // entry in the JSON.
    const std::string off = gfa_run(path, "--no-annotate-gfa");
    EXPECT_EQ(off.find("; gfa:"), std::string::npos) << off;
    EXPECT_EQ(gfa_run(path, "--no-annotate-gfa --json").find("gfa_library"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace zuviz
