/*
 * Checks the pre-walk stage at two levels. The first groups call its helper functions directly on
 * small hand-made symbol lists, address sets and images: label naming, symbol selection, equates,
 * relocation and the search for GFA-BASIC routines. The last group fills a PipelineState with what
 * the earlier stages would leave, runs the stage through StageFixture and then reads the results
 * from the pre_walk, listing and options records. Addresses are written as offsets from one text
 * start, so that absolute and text-relative values can be told apart in the expectations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gfa/gfa_catalogue.hpp"
#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pointer_targets.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/stage_runner.hpp"

namespace zuviz {
namespace {

// Not zero, so that an absolute address and its offset from the text start are different numbers:
// offset $20 is address $00010020. A helper that mixes up the two gives a visibly wrong value.
constexpr std::uint32_t kPreWalkText = 0x00010000;

// Without further arguments this is a TEXT symbol with type word 0. The tests that need an
// external symbol pass $0800 together with the Abs segment, since both take part in how the value
// is read.
ProgramSymbol sym(std::string name, std::uint32_t value, SymbolSegment seg = SymbolSegment::Text,
                  std::uint16_t type_word = 0) {
  return ProgramSymbol{std::move(name), value, type_word, false, seg};
}

// Keeps the list order, so that comparing the result checks which symbols survived and also their
// sequence.
std::vector<std::string> names_of(const std::vector<ProgramSymbol>& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) out.push_back(s.name);
  return out;
}

// The fields are the address that label numbers count from, whether letters are lower case, the
// label prefix and the number given to the first address. With the last two unset, base + $20 is
// named _L0020; with "L_" and $1000 it becomes L_1020.
const LabelForm kUpperForm{kPreWalkText, false, std::nullopt, std::nullopt};

// --- Unique label names ---

TEST(PreWalkNames, LabelNamesAreMadeUniqueInListOrder) {
  // A repeated name is treated by where it was first seen. At the same address it gets the next
  // free suffix; at another address it is replaced by the generated label for that address, which
  // is itself suffixed when taken.
  struct Case {
    const char* what;
    std::vector<ProgramSymbol> in;
    std::vector<std::string> out;
    // Just the last two cases set a form of their own; the others rely on this default.
    LabelForm form = kUpperForm;
  };
  // In the fourth case loop is recorded for +$10, the second loop at +$20 becomes _L0020 and
  // leaves that record alone, and the third, again at +$10, therefore matches it and becomes
  // loop_2 instead of _L0010.
  const std::vector<Case> cases = {
      {"one name at two addresses: the second takes its generated label",
       {sym("loop", kPreWalkText + 0x10), sym("loop", kPreWalkText + 0x20)},
       {"loop", "_L0020"}},
      {"the generated label already taken gets _2",
       {sym("loop", kPreWalkText + 0x10), sym("loop", kPreWalkText + 0x20), sym("loop", kPreWalkText + 0x20)},
       {"loop", "_L0020", "_L0020_2"}},
      {"one name twice at one address: start, start_2, start_3",
       {sym("start", kPreWalkText), sym("start", kPreWalkText), sym("start", kPreWalkText)},
       {"start", "start_2", "start_3"}},
      {"a replaced name never enters the map: the first value still decides",
       {sym("loop", kPreWalkText + 0x10), sym("loop", kPreWalkText + 0x20), sym("loop", kPreWalkText + 0x10)},
       {"loop", "_L0020", "loop_2"}},
      {"a suffixed candidate that a symbol already uses is passed over",
       {sym("start", kPreWalkText), sym("start_2", kPreWalkText + 4), sym("start", kPreWalkText)},
       {"start", "start_2", "start_3"}},
      {"reserved names are left alone and take no part",
       {sym(".L1", kPreWalkText), sym(".L1", kPreWalkText + 2), sym("a", kPreWalkText), sym("a", kPreWalkText + 2)},
       {".L1", ".L1", "a", "_L0002"}},
      {"lower-case listings generate lower-case labels",
       {sym("x", kPreWalkText + 0xAB), sym("x", kPreWalkText + 0xCD)},
       {"x", "_l00cd"},
       LabelForm{kPreWalkText, true, std::nullopt, std::nullopt}},
      {"the label prefix and start shape the generated name",
       {sym("x", kPreWalkText + 0x10), sym("x", kPreWalkText + 0x20)},
       {"x", "L_1020"},
       LabelForm{kPreWalkText, false, std::string("L_"), 0x1000}},
  };
  for (const auto& c : cases) {
    // The renaming works in place, so it gets a copy and the case keeps its input.
    auto symbols = c.in;
    make_label_names_unique(symbols, c.form);
    EXPECT_EQ(names_of(symbols), c.out) << c.what;
  }
}

// Names are looked up by their lower-case spelling. A key can be present with an empty value,
// which means that the name stands for more than one address; that is a different answer from the
// key being absent.
TEST(PreWalkNames, CaseInsensitiveMapMarksSharedNames) {
  LabelNamesCi map;
  name_map_insert_ci(map, "Main", 0x10);
  name_map_insert_ci(map, "MAIN", 0x20);
  name_map_insert_ci(map, "Loop", 0x30);
  name_map_insert_ci(map, "LOOP", 0x30);
  name_map_insert_ci(map, "Ab_Z", 0x40);
  ASSERT_TRUE(map.contains("main"));
  EXPECT_EQ(map.at("main"), std::nullopt);  // two addresses: ambiguous
  EXPECT_EQ(map.at("loop"), 0x30u);         // one address under two spellings
  EXPECT_EQ(map.at("ab_z"), 0x40u);
  // Once ambiguous, the owner of the first spelling does not win it back.
  name_map_insert_ci(map, "main", 0x10);
  EXPECT_EQ(map.at("main"), std::nullopt);
}

// Eight symbols go in and six come out. Of two entries with one name the earlier in the list
// stays, so a keeps 5 and not 8, and b keeps 1 and not 6. The values serve as tags to tell such
// twins apart.
TEST(PreWalkNames, SortByNameIsBytewiseStableAndKeepsTheFirst) {
  std::vector<ProgramSymbol> symbols = {sym("b", 1),  sym("_x", 2), sym("B", 3), sym("ab", 4),
                                        sym("a", 5),  sym("b", 6),  sym("Z", 7), sym("a", 8)};
  sort_symbols_by_name(symbols);
  // Bytewise: "B" (0x42) < "Z" (0x5A) < "_" (0x5F) < "a"; a prefix sorts first.
  std::vector<std::pair<std::string, std::uint32_t>> got;
  for (const auto& s : symbols) got.emplace_back(s.name, s.value);
  const std::vector<std::pair<std::string, std::uint32_t>> want = {
      {"B", 3}, {"Z", 7}, {"_x", 2}, {"a", 5}, {"ab", 4}, {"b", 1}};
  EXPECT_EQ(got, want);
}

// The name comes from a TEXT symbol exactly at the text start, and otherwise it is _L0000, whether
// the map already labels that address or is empty. Symbols in DATA, at a later address or with a
// leading dot are passed over.
TEST(PreWalkNames, TextStartLabelName) {
  const std::unordered_map<std::uint32_t, std::string> labelled = {{kPreWalkText, "_L0000"}};
  const std::unordered_map<std::uint32_t, std::string> none;
  struct Case {
    std::vector<ProgramSymbol> label_symbols;
    // A reference, so the maps must outlive the list; the cases share the two named ones above. A
    // map written inline in a case would be gone by the time the loop reads it.
    const std::unordered_map<std::uint32_t, std::string>& label_names;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{sym("start", kPreWalkText)}, labelled, "start"},
      // A table label never names the text start, in either letter case.
      {{sym("_T0000", kPreWalkText), sym("_t00aB", kPreWalkText)}, labelled, "_L0000"},
      // "_T" and letters that are no hexadecimal digits is an ordinary name.
      {{sym("_T0000", kPreWalkText), sym("_TXYZW", kPreWalkText)}, labelled, "_TXYZW"},
      {{sym("data", kPreWalkText, SymbolSegment::Data)}, labelled, "_L0000"},
      {{sym("later", kPreWalkText + 2)}, none, "_L0000"},
      {{sym(".local", kPreWalkText)}, none, "_L0000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_start_label_name(c.label_symbols, c.label_names, kPreWalkText, kUpperForm), c.want);
  }
}

// --- Symbol selections and equates ---

TEST(PreWalkSymbols, OffFlowSelection) {
  // Each symbol after the first fails one condition of its own, so a single survivor shows that
  // all of these filters act. The text range is half open: the symbol at exactly +$100 is already
  // outside.
  const std::vector<ProgramSymbol> symbols = {
      sym("table", kPreWalkText + 0x10),          // kept
      sym("code", kPreWalkText + 0x20),           // a flow instruction starts there
      sym("user", kPreWalkText + 0x30),           // a user label holds it
      sym("inside", kPreWalkText + 0x40),         // inside a data blob
      sym("past", kPreWalkText + 0x100),          // at the text end
      sym("data", kPreWalkText + 0x18, SymbolSegment::Data),
      sym(".hidden", kPreWalkText + 0x12),        // reserved
      sym("1bad", kPreWalkText + 0x14),           // no label syntax
      sym("before", kPreWalkText - 2),
  };
  const AddressSet flow = {kPreWalkText + 0x20};
  const std::vector<std::uint32_t> user = {kPreWalkText + 0x30};
  const AddressSet interior = {kPreWalkText + 0x40};
  EXPECT_EQ(names_of(select_text_symbols_off_flow(symbols, kPreWalkText, kPreWalkText + 0x100, flow, user,
                                                  interior)),
            std::vector<std::string>{"table"});
}

// The first case is the accepted one and the rest vary it. To be kept, a symbol needs a code or
// island target, a flow instruction at its address and a referrer that is not a relocated long.
TEST(PreWalkSymbols, OnFlowSelection) {
  const std::uint32_t a = kPreWalkText + 0x10;
  const std::vector<ProgramSymbol> base = {sym("f", a)};
  struct Case {
    const char* what;
    std::vector<ProgramSymbol> symbols;
    AddressSet code_or_island;
    AddressSet flow;
    ReferrerMap referrers;
    AddressSet relocations;
    AddressSet blob_starts;
    // Being a candidate drops the symbol unless the same address is also in blob_starts, as the
    // two blob cases show.
    AddressSet blob_candidates;
    bool kept;
  };
  // Maps a target to the addresses that refer to it. The referrer at +$32 counts as code until a
  // case puts that same address into relocations; then the reference is a relocated long and the
  // symbol is dropped.
  const ReferrerMap from_code = {{a, {kPreWalkText + 0x32}}};
  const std::vector<Case> cases = {
      {"called from code", base, {a}, {a}, from_code, {}, {}, {}, true},
      {"not a code or island target", base, {}, {a}, from_code, {}, {}, {}, false},
      {"no flow instruction there", base, {a}, {}, from_code, {}, {}, {}, false},
      {"no referrer at all", base, {a}, {a}, {}, {}, {}, {}, false},
      {"referred to through a relocated long", base, {a}, {a}, from_code, {kPreWalkText + 0x32}, {}, {},
       false},
      {"a blob candidate that is no blob start", base, {a}, {a}, from_code, {}, {}, {a}, false},
      {"a blob candidate that starts a blob", base, {a}, {a}, from_code, {}, {a}, {a}, true},
      {"a table label name", {sym("_T0010", a)}, {a}, {a}, from_code, {}, {}, {}, false},
      {"a Data symbol", {sym("f", a, SymbolSegment::Data)}, {a}, {a}, from_code, {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    const OnFlowSelection selection{.text_start = kPreWalkText,
                                    .text_end = kPreWalkText + 0x100,
                                    .code_or_island = c.code_or_island,
                                    .flow_insn_starts = c.flow,
                                    .referrers = c.referrers,
                                    .relocations = c.relocations,
                                    .blob_starts = c.blob_starts,
                                    .blob_candidates = c.blob_candidates};
    // Each case has exactly one symbol, so the size alone tells whether it was kept.
    EXPECT_EQ(select_text_symbols_on_flow(c.symbols, selection).size(), c.kept ? 1u : 0u)
        << c.what;
  }
}

// The equate's value is the symbol's value less the text start, for Abs and TEXT records alike:
// OFFSET at $00010020 becomes $20. The name with the leading dot yields no equate.
TEST(PreWalkSymbols, EquatesAreTextRelativeUnlessKeptAbsolute) {
  const std::vector<ProgramSymbol> records = {
      sym("CONST", 0x1234, SymbolSegment::Abs),
      sym("OFFSET", kPreWalkText + 0x20, SymbolSegment::Abs),
      sym("routine", kPreWalkText + 0x40),
      sym(".skip", kPreWalkText, SymbolSegment::Abs),
  };
  // Names listed here keep their value as written. For CONST that matters, as $1234 lies below the
  // text start and the subtraction would wrap around in 32 bits.
  const std::unordered_set<std::string> keep = {"CONST"};
  const std::vector<std::pair<std::string, std::uint32_t>> want = {
      {"CONST", 0x1234}, {"OFFSET", 0x20}, {"routine", 0x40}};
  EXPECT_EQ(collect_symbol_equates(records, keep, kPreWalkText), want);
}

// The pair holds the absolute key first and the text-relative key second. An external Abs symbol
// has a relative value, so the text start is added for the first key. Otherwise the value is the
// absolute key and the text start is subtracted for the second: LOW at $10 gives $10 - $00010000 =
// $FFFF0010.
TEST(PreWalkSymbols, NameKeysOfExternalAndOtherSymbols) {
  EXPECT_EQ(symbol_name_keys(sym("EXT", 0x20, SymbolSegment::Abs, 0x0800), kPreWalkText),
            std::make_pair(kPreWalkText + 0x20, 0x20u));
  EXPECT_EQ(symbol_name_keys(sym("ABS", kPreWalkText + 0x20, SymbolSegment::Abs), kPreWalkText),
            std::make_pair(kPreWalkText + 0x20, 0x20u));
  // Below the text start the relative key wraps.
  EXPECT_EQ(symbol_name_keys(sym("LOW", 0x10, SymbolSegment::Unknown), kPreWalkText),
            std::make_pair(0x10u, 0x10u - kPreWalkText));
}

// With the flag set, a symbol at a claimed address stays only if the program has a symbol of the
// same name and the same value. So smart and moved go, prog stays, and other at +$30 passes
// because nobody claims that address.
TEST(PreWalkSymbols, ClaimRuleKeepsOnlyTheProgramsOwnNameAtAClaimedAddress) {
  const std::vector<ProgramSymbol> program = {sym("prog", kPreWalkText + 0x20)};
  const std::vector<ProgramSymbol> selected = {sym("smart", kPreWalkText + 0x20), sym("prog", kPreWalkText + 0x20),
                                               sym("other", kPreWalkText + 0x30),
                                               sym("moved", kPreWalkText + 0x20)};
  const AddressSet claims = {kPreWalkText + 0x20};
  EXPECT_EQ(names_of(collect_label_symbols(selected, true, claims, program)),
            (std::vector<std::string>{"prog", "other"}));
  // With the flag off the claims are ignored and the whole selection comes back in its order.
  EXPECT_EQ(names_of(collect_label_symbols(selected, false, claims, program)),
            (std::vector<std::string>{"smart", "prog", "other", "moved"}));
  // The program's name at another value is no claim.
  const std::vector<ProgramSymbol> elsewhere = {sym("prog", kPreWalkText + 0x22)};
  // The program's prog is now at +$22, so the selected prog at +$20 has a matching name but not a
  // matching value and is dropped like its neighbours.
  EXPECT_EQ(names_of(collect_label_symbols(selected, true, claims, elsewhere)),
            (std::vector<std::string>{"other"}));
}

// --- TEXT+DATA with relocations applied ---

std::vector<std::uint8_t> program_file(std::vector<std::uint8_t> body) {
  // The body starts at offset 28, behind the GEMDOS program header. Of that header just the magic
  // $601A is filled in; the size fields stay zero, so a test has to set the sizes in its
  // TosProgram by hand.
  std::vector<std::uint8_t> file(28 + body.size(), 0);
  file[0] = 0x60;
  file[1] = 0x1A;
  std::copy(body.begin(), body.end(), file.begin() + 28);
  return file;
}

// The result is TEXT and DATA without the file header, 16 bytes here, with the text start added to
// each relocated big-endian long. The carry has to run through all four bytes, which the second
// long checks.
TEST(PreWalkRelocation, TextAndDataAreRelocatedWhereTheLongFits) {
  TosProgram program;
  program.text_start = kPreWalkText;
  program.text_size = 8;
  program.data_size = 8;
  // TEXT: 00000010 00FFFFF0; DATA: 00000004 0000 1234
  const auto file = program_file(
      {0x00, 0x00, 0x00, 0x10, 0x00, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x12,
       0x34});
  // These are absolute addresses, in TEXT and DATA alike. The last one lies 4 bytes before the
  // text start; taken as an unsigned offset it would be $FFFFFFFC, so it must be rejected and not
  // written through.
  program.relocs = {kPreWalkText, kPreWalkText + 4, kPreWalkText + 8, kPreWalkText + 14, kPreWalkText - 4};
  const auto got = relocate_text_data(file, program);
  const std::vector<std::uint8_t> want = {
      0x00, 0x01, 0x00, 0x10,  // + text start
      0x01, 0x00, 0xFF, 0xF0,  // $00FFFFF0 + $00010000: the carry reaches the top byte
      0x00, 0x01, 0x00, 0x04,  // a relocation in DATA applies too
      0x00, 0x00, 0x12, 0x34,  // at +14 the long would end past the copy: untouched
  };
  EXPECT_EQ(got, want);
}

TEST(PreWalkRelocation, SizesSaturateAndTheCopyIsClippedToTheFile) {
  TosProgram program;
  program.text_start = kPreWalkText;
  // Added to the data size this no longer fits in 32 bits, while the file holds 5 bytes behind its
  // header. The copy must end with the file, not with the declared sizes.
  program.text_size = 0xFFFFFFF0u;
  program.data_size = 0x100;
  const auto file = program_file({0x00, 0x00, 0x00, 0x02, 0xAA});
  // The first long uses bytes 0 to 3 and fits; the second would need bytes 2 to 5 of a copy that
  // ends at 4. The third is inside the declared TEXT size, at offset $FFFEFFF0, yet far past the
  // copy, so the check must go by the copy's real length.
  program.relocs = {kPreWalkText, kPreWalkText + 2, 0xFFFFFFF0u};
  const auto got = relocate_text_data(file, program);
  // At +2 the long would need bytes the file does not hold.
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x02, 0xAA}));
  // Ten bytes are less than the 28-byte header, so there is nothing behind it to copy and the
  // result is empty.
  EXPECT_TRUE(relocate_text_data(std::vector<std::uint8_t>(10, 0), program).empty());
}

// --- GFA-BASIC run-time routines reached through A6 ---

TEST(PreWalkGfa, RoutinesReachedThroughA6) {
  constexpr std::uint32_t kA6 = 0x200;
  constexpr std::uint32_t kTarget = kPreWalkText + 0x40;
  // Behind a basepage: target = d + A6 base + text start - 256.
  constexpr std::int16_t kToTarget = 0x40 - 0x200 + 0x100;
  // The routine is recognised by its opening bytes, so the test plants this sample's opening at
  // the target and expects its name back.
  const auto& hidem = gfa_routine_samples()[0];
  struct Case {
    const char* what;
    std::uint16_t opcode;
    std::int16_t disp;
    // From here on the defaults describe a hit. The initialisers are positional, so a case that
    // expects a miss has to repeat the values before its last field; the one that differs from the
    // default is what it tests.
    InputKind kind = InputKind::Tos;
    bool target_in_flow = true;
    bool target_is_blob = false;
    bool opening = true;
    std::uint32_t text_end = kPreWalkText + 0x100;
    bool hit = true;
  };
  // For Cpx nothing is subtracted, so the same target needs a displacement $100 smaller. With the
  // unchanged one, -$C0 + $200 leads to +$140, past the text end at +$100. The case that sets the
  // text end to kTarget shows that the end itself is outside.
  const std::vector<Case> cases = {
      {"JSR d(A6)", 0x4EAE, kToTarget},
      {"JMP d(A6)", 0x4EEE, kToTarget},
      {"a raw image counts the basepage too", 0x4EAE, kToTarget, InputKind::Raw},
      {"a CPX module has no basepage", 0x4EAE, kToTarget - 0x100, InputKind::Cpx},
      {"without the basepage the target misses", 0x4EAE, kToTarget, InputKind::Cpx, true, false,
       true, kPreWalkText + 0x100, false},
      {"odd target", 0x4EAE, kToTarget + 1, InputKind::Tos, true, false, true, kPreWalkText + 0x100,
       false},
      {"target outside the text", 0x4EAE, kToTarget, InputKind::Tos, true, false, true, kTarget,
       false},
      {"target is no instruction start", 0x4EAE, kToTarget, InputKind::Tos, false, false, true,
       kPreWalkText + 0x100, false},
      {"target starts a data blob", 0x4EAE, kToTarget, InputKind::Tos, true, true, true,
       kPreWalkText + 0x100, false},
      {"no known routine opening there", 0x4EAE, kToTarget, InputKind::Tos, true, false, false,
       kPreWalkText + 0x100, false},
      {"JSR d(A5) is no dispatch", 0x4EAD, kToTarget, InputKind::Tos, true, false, true,
       kPreWalkText + 0x100, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image(0x100, 0);
    image[0] = static_cast<std::uint8_t>(c.opcode >> 8);
    image[1] = static_cast<std::uint8_t>(c.opcode);
    // Converted to unsigned before the shift, so that the two bytes of a negative displacement
    // come out in big-endian order as stored in the instruction, $FF and $40 for -$C0.
    const auto d = static_cast<std::uint16_t>(c.disp);
    image[2] = static_cast<std::uint8_t>(d >> 8);
    image[3] = static_cast<std::uint8_t>(d);
    // When this is left out the target holds zeros, which match no routine's opening, although all
    // the other conditions are met.
    if (c.opening) std::copy(hidem.opening.begin(), hidem.opening.end(), image.begin() + 0x40);
    // The instruction starts are handed over twice, as a list and as a set, and the two must
    // agree. The case without an instruction at the target leaves it out of both.
    std::vector<std::uint32_t> flow = {kPreWalkText};
    if (c.target_in_flow) flow.push_back(kTarget);
    const AddressSet flow_set(flow.begin(), flow.end());
    AddressSet blobs;
    if (c.target_is_blob) blobs.insert(kTarget);
    const auto hits = find_gfa_routine_hits(GfaRoutineSearch{.relocated_image = image,
                                                             .flow_insn_list = flow,
                                                             .flow_insn_starts = flow_set,
                                                             .blob_starts = blobs,
                                                             .text_start = kPreWalkText,
                                                             .text_end = c.text_end,
                                                             .a6_base = kA6,
                                                             .kind = c.kind});
    if (c.hit) {
      ASSERT_EQ(hits.size(), 1u) << c.what;
      EXPECT_EQ(hits[0], std::make_pair(kTarget, std::string("_gfa_hidem"))) << c.what;
    } else {
      EXPECT_TRUE(hits.empty()) << c.what;
    }
  }
}

// The calls go to +$80, +$40 and +$80 again. Collected in the order of the calls that would be
// three entries with the higher address first; the result must be two, ascending by address.
TEST(PreWalkGfa, HitsAreSortedWithoutRepeats) {
  const auto& samples = gfa_routine_samples();
  std::vector<std::uint8_t> image(0x100, 0);
  // Two calls to SHOWM at +$80, one to HIDEM at +$40 (CPX: no basepage).
  const std::vector<std::uint8_t> calls = {0x4E, 0xAE, 0x00, 0x80, 0x4E, 0xEE,
                                           0x00, 0x40, 0x4E, 0xAE, 0x00, 0x80};
  std::copy(calls.begin(), calls.end(), image.begin());
  std::copy(samples[0].opening.begin(), samples[0].opening.end(), image.begin() + 0x40);
  std::copy(samples[2].opening.begin(), samples[2].opening.end(), image.begin() + 0x80);
  // Three calls of four bytes each at +0, +4 and +8, followed by the openings of the two routines.
  const std::vector<std::uint32_t> flow = {kPreWalkText, kPreWalkText + 4, kPreWalkText + 8, kPreWalkText + 0x40,
                                           kPreWalkText + 0x80};
  const AddressSet flow_set(flow.begin(), flow.end());
  const AddressSet blobs;
  // With an A6 base of 0 and no basepage to subtract, the displacement in each call is directly
  // the target's offset from the text start.
  const auto hits = find_gfa_routine_hits(GfaRoutineSearch{.relocated_image = image,
                                                           .flow_insn_list = flow,
                                                           .flow_insn_starts = flow_set,
                                                           .blob_starts = blobs,
                                                           .text_start = kPreWalkText,
                                                           .text_end = kPreWalkText + 0x100,
                                                           .a6_base = 0,
                                                           .kind = InputKind::Cpx});
  const std::vector<std::pair<std::uint32_t, std::string>> want = {
      {kPreWalkText + 0x40, "_gfa_hidem"}, {kPreWalkText + 0x80, "_gfa_showm"}};
  EXPECT_EQ(hits, want);
}

// --- The whole stage ---

// A small GEMDOS program of $40 TEXT and $10 DATA bytes at $00010000, with
// the pipeline state the stages before this one leave behind.
struct StageFixture {
  // $50 zero bytes, enough for the $40 of TEXT and the $10 of DATA. A test that enlarges a segment
  // has to enlarge this too, as relocated data is clipped to the file.
  std::vector<std::uint8_t> bytes = program_file(std::vector<std::uint8_t>(0x50, 0));
  TosProgram program;
  PipelineState st;

  // Segments lie back to back and BSS is empty, so its start and end are both +$50. The
  // constructor fills what the tests share; each test then overwrites the records it is about
  // before it calls run().
  explicit StageFixture(std::vector<ProgramSymbol> symbols = {}) {
    program.symbols = std::move(symbols);
    program.text_start = kPreWalkText;
    program.text_size = 0x40;
    program.text_end = kPreWalkText + 0x40;
    program.data_start = kPreWalkText + 0x40;
    program.data_size = 0x10;
    program.data_end = kPreWalkText + 0x50;
    program.bss_start = kPreWalkText + 0x50;
    program.bss_end = kPreWalkText + 0x50;
    program.load_base = kPreWalkText;
    st.inputs.bytes = bytes;
    st.inputs.program = &program;
    st.options = default_dis_options();
    // The setup record repeats the bounds given to the program above. Both are read, so a test
    // that changes one has to change the other.
    st.setup.text_start = kPreWalkText;
    st.setup.text_end = kPreWalkText + 0x40;
    st.setup.data_end = kPreWalkText + 0x50;
    st.setup.bss_end = kPreWalkText + 0x50;
    // A copy taken at this point. A test that wants the working symbols to differ from the
    // program's own assigns this list again afterwards, without touching program.symbols.
    st.blobs.working_symbols = program.symbols;
  }
  // The state holds a pointer to this object's own program, so a copied fixture would go on using
  // the program of the one it was copied from.
  StageFixture(const StageFixture&) = delete;
  StageFixture& operator=(const StageFixture&) = delete;

  // The stage as the run wires it: the automatic labels and the names that
  // outrank them change hands there.
  void run() { run_pipeline_stage(PipelineStage::SymbolAndLabelPreparation, st, default_pipeline_services()); }
  // Reads the labels that the stage leaves behind, so it has a meaning after run() and not before.
  bool text_start_labelled() const { return st.pre_walk.auto_labels.contains(kPreWalkText); }
};

// The stage hands its label additions and the names it gives back in its
// product and leaves the records it reads as they were: the automatic
// labels and the named labels change hands in the stage runner alone.
TEST(PreWalkStage, ProductCarriesTheLabelEditsAndTheInputsStayAsTheyWere) {
  const std::uint32_t claimed = kPreWalkText + 0x20;
  StageFixture f({sym("prog", claimed)});
  // Two names share the claimed address: prog, which the program itself defines there, and smart,
  // which it does not.
  f.st.blobs.working_symbols = {sym("prog", claimed), sym("smart", claimed)};
  f.st.blobs.selected_symbols = f.st.blobs.working_symbols;
  f.st.discovery.views.auto_labels = {kPreWalkText + 0x10, kPreWalkText + 0x30};
  // Pointers into TEXT, one already labelled, and one into DATA.
  f.st.targets.reloc_targets = {kPreWalkText + 0x10, kPreWalkText + 0x18, kPreWalkText + 0x44};
  f.st.targets.smart_label_claims = {claimed};
  f.st.targets.named_labels = {{claimed, "SMART"}, {kPreWalkText + 0x30, "KEPT"}};
  // This note makes the stage choose a run time. That choice is what gives the claimed name back
  // and switches the annotations off in the checks below.
  f.st.targets.stos_image = IdentityNote{"STOS", 2, kFamilyStosCompiler};
  const auto& st = f.st;
  // The direct call comes before f.run() on purpose: the runner applies the edits and changes the
  // options, after which the checks for untouched inputs could no longer hold.
  const PreWalkSetup made = pre_walk_setup(PreWalkInputs{
      .bytes = st.inputs.bytes,
      .program = f.program,
      .user_label_addresses = {},
      .text_start = st.setup.text_start,
      .text_end = st.setup.text_end,
      .data_end = st.setup.data_end,
      .kind = InputKind::Tos,
      .discovery = st.discovery.views,
      .referrers = st.discovery.record.referrers,
      .offset_table_bases = st.discovery.record.offset_table_bases,
      .blobs = st.blobs,
      .targets = st.targets,
      .data_item_extents = {},
      .relocated_image = nullptr,
      .settings = PreWalkSettings{.label_form = label_form_of(st.options, f.program.load_base),
                                  .equate_keyword = "equ",
                                  .user_equates = {},
                                  .annotate_gfa = true,
                                  .cpu = st.options.cpu,
                                  .fpu = st.options.fpu}});
  // The text start and the new pointer target, ascending, each once; none
  // that discovery had.
  EXPECT_EQ(made.label_edits.added, (std::vector<std::uint32_t>{kPreWalkText, kPreWalkText + 0x18}));
  EXPECT_TRUE(made.label_edits.removed.empty());
  // The name at +$30 is not claimed and so is not given back.
  EXPECT_EQ(made.names_given_back, (std::vector<std::uint32_t>{claimed}));
  // Every automatic label, old and new, is named.
  for (const std::uint32_t a : {kPreWalkText, kPreWalkText + 0x10, kPreWalkText + 0x18, kPreWalkText + 0x30}) {
    EXPECT_TRUE(made.state.label_names.contains(a)) << std::hex << a;
  }
  // The product carries the edits alone. Its own label collections stay empty, and the full ones
  // come about when the stage runner applies those edits to what the earlier stages found.
  EXPECT_TRUE(made.state.auto_labels.empty());
  EXPECT_TRUE(made.state.named_labels.empty());
  ASSERT_TRUE(made.annotation_switches);
  EXPECT_FALSE(made.annotation_switches->annotate_stdlib);
  EXPECT_FALSE(made.annotation_switches->annotate_gfa);
  // The two labels from discovery are still the ones set above, both names are still in place and
  // the option is still on: the direct call reported its changes without making them.
  EXPECT_EQ(st.discovery.views.auto_labels, (std::set<std::uint32_t>{kPreWalkText + 0x10, kPreWalkText + 0x30}));
  EXPECT_EQ(st.targets.named_labels.size(), 2u);
  EXPECT_TRUE(st.options.annotate_stdlib);

  // Through the stage runner: the edits applied, the claimed name dropped.
  f.run();
  // Discovery's +$10 and +$30 joined with the added +0 and +$18. The pointer to +$44 leads into
  // DATA and gets no automatic label.
  EXPECT_EQ(f.st.pre_walk.auto_labels, (std::set<std::uint32_t>{kPreWalkText, kPreWalkText + 0x10,
                                                                 kPreWalkText + 0x18, kPreWalkText + 0x30}));
  EXPECT_EQ(f.st.pre_walk.named_labels, (std::unordered_map<std::uint32_t, std::string>{
                                             {kPreWalkText + 0x30, "KEPT"}}));
  EXPECT_FALSE(f.st.options.annotate_stdlib);
}

// One relocation target, or one symbol named _T and hexadecimal digits, is enough for the text
// start to get a label, though neither lies at that address here. Each block takes a new fixture
// because a run writes its results into the state.
TEST(PreWalkStage, TextStartLabelFollowsRelocationsOrTableSymbols) {
  {
    StageFixture f;
    f.run();
    EXPECT_FALSE(f.text_start_labelled()) << "no relocations, no table symbols";
  }
  {
    StageFixture f;
    f.st.targets.reloc_targets = {kPreWalkText + 0x20};
    f.run();
    EXPECT_TRUE(f.text_start_labelled()) << "one relocation";
    EXPECT_EQ(f.st.pre_walk.label_names.at(kPreWalkText), "_L0000");
  }
  {
    StageFixture f({sym("_T0010", kPreWalkText + 0x10)});
    f.run();
    EXPECT_TRUE(f.text_start_labelled()) << "a table symbol";
    // The table symbol itself never names the text start.
    EXPECT_EQ(f.st.pre_walk.text_start_label_name, "_L0000");
  }
  {
    StageFixture f({sym("_TXYZW", kPreWalkText + 0x10)});
    f.run();
    EXPECT_FALSE(f.text_start_labelled()) << "not hexadecimal: no table symbol";
  }
}

TEST(PreWalkStage, TableLabelsNameUnnamedPointerTargets) {
  // _T0018 is an Abs symbol with the value $99, so nothing is defined at +$18. It still prevents a
  // table label there, because the generated name would be the same as its own.
  StageFixture f({sym("named", kPreWalkText + 0x14), sym("_T0018", 0x99, SymbolSegment::Abs),
                  sym(".anchor", kPreWalkText + 0x1C)});
  // +$48 lies in DATA and still gets a table label, whereas automatic labels for pointer targets
  // stay within TEXT.
  f.st.targets.reloc_targets = {kPreWalkText + 0x10, kPreWalkText + 0x14, kPreWalkText + 0x18, kPreWalkText + 0x1C,
                                kPreWalkText + 0x24, kPreWalkText + 0x48, kPreWalkText - 4};
  f.st.discovery.views.auto_labels = {kPreWalkText + 0x24};
  f.run();
  // +$14 and +$1C carry symbols (a reserved name counts too), +$18's name
  // is a program symbol's, +$24 is an automatic label and below the text
  // start nothing is named.
  EXPECT_EQ(names_of(f.st.pre_walk.table_labels), (std::vector<std::string>{"_T0010", "_T0048"}));
  for (const auto& t : f.st.pre_walk.table_labels) EXPECT_EQ(t.segment, SymbolSegment::Abs);
  EXPECT_TRUE(f.st.pre_walk.usable_symbol_names.contains("_T0010"));
  // A table label is equated to its offset from the text start, $10 for _T0010, and not to the
  // address $00010010.
  const auto& equates = f.st.listing.symbol_equates;
  EXPECT_NE(std::ranges::find(equates, std::make_pair(std::string("_T0010"), 0x10u)),
            equates.end());
  // The Abs program symbol keeps its value.
  EXPECT_NE(std::ranges::find(equates, std::make_pair(std::string("_T0018"), 0x99u)),
            equates.end());
  // A name is found under the absolute address and under the offset from the text start, $00010010
  // and $10 alike. The address must match to the byte and the name must be the one that belongs
  // there.
  EXPECT_TRUE(has_symbol_name_at(f.st.pre_walk, kPreWalkText + 0x10, "_T0010"));
  EXPECT_TRUE(has_symbol_name_at(f.st.pre_walk, 0x10, "_T0010"));
  EXPECT_TRUE(has_symbol_name_at(f.st.pre_walk, kPreWalkText + 0x48, "_T0048"));
  EXPECT_FALSE(has_symbol_name_at(f.st.pre_walk, kPreWalkText + 0x10, "_T0048"));
  EXPECT_FALSE(has_symbol_name_at(f.st.pre_walk, kPreWalkText + 0x11, "_T0010"));
}

TEST(PreWalkStage, RecognisedStosImageSwitchesOffLibraryAnnotation) {
  StageFixture f;
  // Both switches have to be on before the run; otherwise finding them off afterwards would prove
  // nothing.
  ASSERT_TRUE(f.st.options.annotate_stdlib);
  ASSERT_TRUE(f.st.options.annotate_gfa);
  f.st.targets.stos_image = IdentityNote{"compiled STOS program", 3, kFamilyStosCompiler};
  f.run();
  ASSERT_TRUE(f.st.pre_walk.runtime_choice);
  EXPECT_EQ(f.st.pre_walk.runtime_choice->kind, kFamilyStosCompiler);
  EXPECT_FALSE(f.st.options.annotate_stdlib);
  EXPECT_FALSE(f.st.options.annotate_gfa);
  EXPECT_FALSE(f.st.listing.gfa_program);
  EXPECT_FALSE(f.st.pre_walk.gfa_dispatch_mode);

  StageFixture unsure;
  // The same kind of note with 0 in its second field instead of 3. No run time is chosen from it,
  // and both annotation switches stay on.
  unsure.st.targets.stos_image = IdentityNote{"maybe STOS", 0, kFamilyStosCompiler};
  unsure.run();
  EXPECT_FALSE(unsure.st.pre_walk.runtime_choice);
  EXPECT_TRUE(unsure.st.options.annotate_stdlib);
  EXPECT_TRUE(unsure.st.options.annotate_gfa);
}

TEST(PreWalkStage, ClaimRuleAppliesOnlyOnceARunTimeIsChosen) {
  const std::uint32_t claimed = kPreWalkText + 0x20;
  for (const bool chosen : {false, true}) {
    StageFixture f({sym("prog", claimed)});
    f.st.blobs.working_symbols = {sym("prog", claimed), sym("smart", claimed),
                                  sym("free", kPreWalkText + 0x30)};
    f.st.blobs.selected_symbols = f.st.blobs.working_symbols;
    // The claim is there in both rounds and just the STOS note differs, so a claim by itself
    // removes nothing.
    f.st.targets.smart_label_claims = {claimed};
    f.st.targets.named_labels = {{claimed, "SMART"}, {kPreWalkText + 0x30, "KEPT"}};
    if (chosen) f.st.targets.stos_image = IdentityNote{"STOS", 2, kFamilyStosCompiler};
    f.run();
    // Once a run time is chosen, smart leaves both symbol lists and the named label at the claimed
    // address goes as well. prog stays because the program defines it with that very value, and
    // free because its address is not claimed.
    if (chosen) {
      EXPECT_EQ(names_of(f.st.listing.label_symbols), (std::vector<std::string>{"prog", "free"}));
      EXPECT_EQ(names_of(f.st.listing.labelling_symbols),
                (std::vector<std::string>{"prog", "free"}));
      EXPECT_FALSE(f.st.pre_walk.named_labels.contains(claimed));
    } else {
      EXPECT_EQ(names_of(f.st.listing.label_symbols),
                (std::vector<std::string>{"prog", "smart", "free"}));
      EXPECT_EQ(names_of(f.st.listing.labelling_symbols),
                (std::vector<std::string>{"prog", "smart", "free"}));
      EXPECT_TRUE(f.st.pre_walk.named_labels.contains(claimed));
    }
    EXPECT_TRUE(f.st.pre_walk.named_labels.contains(kPreWalkText + 0x30));
  }
}

TEST(PreWalkStage, AutomaticLabelsAvoidNamesTakenInAnyLetterCase) {
  StageFixture f({sym("_l0008", kPreWalkText + 0x30), sym("entry", kPreWalkText + 0x10)});
  // _l0008 is not among the selected symbols, yet as one of the program's symbols its name still
  // counts as taken when automatic labels are made.
  f.st.blobs.selected_symbols = {sym("entry", kPreWalkText + 0x10)};
  // +$10 already has the selected symbol entry, so its automatic label takes that name instead of
  // a generated one.
  f.st.discovery.views.auto_labels = {kPreWalkText + 0x08, kPreWalkText + 0x10, kPreWalkText + 0x0C};
  f.run();
  const auto& names = f.st.pre_walk.label_names;
  EXPECT_EQ(names.at(kPreWalkText + 0x08), "_L0008_2");  // "_l0008" names another address
  EXPECT_EQ(names.at(kPreWalkText + 0x0C), "_L000C");
  EXPECT_EQ(names.at(kPreWalkText + 0x10), "entry");
  EXPECT_TRUE(f.st.pre_walk.labelled_addresses.contains(kPreWalkText + 0x0C));
  EXPECT_TRUE(f.st.pre_walk.text_label_pairs.contains({kPreWalkText + 0x10, "entry"}));
  // The labels used for rendering must hold the same names as the map, or a jump could show
  // another name than the line it leads to.
  EXPECT_EQ(f.st.pre_walk.symbol_labels.label_names, AddressNameTable(names));
}

TEST(PreWalkStage, SymbolsInsideBlobsAndStringsJoinTheLabelSymbols) {
  // plain is in none of the three address sets below and so does not join the label symbols; being
  // a program symbol is not enough. blob is both selected and interior and must still appear once.
  StageFixture f({sym("msg", kPreWalkText + 0x20), sym("esc", kPreWalkText + 0x28), sym("blob", kPreWalkText + 0x30),
                  sym("msg", kPreWalkText + 0x34), sym("plain", kPreWalkText + 0x38)});
  f.st.blobs.symbol_cstring_addrs = {kPreWalkText + 0x20, kPreWalkText + 0x34};
  f.st.blobs.symbol_vt52_addrs = {kPreWalkText + 0x28};
  f.st.blobs.interior_symbols = {kPreWalkText + 0x30};
  f.st.blobs.selected_symbols = {sym("blob", kPreWalkText + 0x30)};
  f.run();
  // "blob" is already there; the second "msg" is one name too many.
  EXPECT_EQ(names_of(f.st.listing.label_symbols),
            (std::vector<std::string>{"blob", "msg", "esc"}));
}

TEST(PreWalkStage, RenderingLabelsAndNamesByAddress) {
  StageFixture f({sym("EXT", 0x20, SymbolSegment::Abs, 0x0800), sym("local", kPreWalkText + 0x10)});
  // Two names for one address: the look-up that returns a single name gives the later one, while
  // the list by address keeps both in their order.
  f.st.targets.stos_routine_symbols = {sym("STOS_R1", kPreWalkText + 0x30, SymbolSegment::Abs),
                                       sym("STOS_R2", kPreWalkText + 0x30, SymbolSegment::Abs)};
  f.st.blobs.selected_symbols = {sym("local", kPreWalkText + 0x10)};
  f.st.options.label_prefix = "Z";
  f.run();
  const auto& labels = f.st.pre_walk.symbol_labels;
  EXPECT_EQ(labels.label_prefix, std::optional<std::string>("Z"));
  // The look-up returns a pointer that can be null, so the test stops here before the next line
  // dereferences it.
  ASSERT_NE(labels.jump_target_name(kPreWalkText + 0x30), nullptr);
  EXPECT_EQ(*labels.jump_target_name(kPreWalkText + 0x30), "STOS_R2");  // the later one wins
  ASSERT_NE(labels.external_abs_symbol_at(0x20), nullptr);
  // EXT and the STOS names are filed under two keys, the absolute address and the offset from the
  // text start. The external symbol's value $20 is the offset, so its absolute key is $00010020.
  const auto& names = f.st.pre_walk.names_by_address;
  EXPECT_EQ(names.at(kPreWalkText + 0x10), std::vector<std::string>{"local"});
  EXPECT_EQ(names.at(kPreWalkText + 0x20), std::vector<std::string>{"EXT"});
  EXPECT_EQ(names.at(0x20), std::vector<std::string>{"EXT"});
  EXPECT_EQ(names.at(kPreWalkText + 0x30), (std::vector<std::string>{"STOS_R1", "STOS_R2"}));
  EXPECT_EQ(names.at(0x30), (std::vector<std::string>{"STOS_R1", "STOS_R2"}));
}

TEST(PreWalkStage, EquateSettingsComeFromTheOptions) {
  StageFixture f;
  // The equate keyword follows the letter case of the listing, so it is expected in lower case
  // below.
  f.st.options.letter_case = LetterCase::Lower;
  f.st.options.equates.push_back(
      UserEquate{.name = "SCREEN", .value = "$44E", .source = "", .line = 0});
  f.run();
  EXPECT_EQ(f.st.pre_walk.equate_keyword, "equ");
  EXPECT_TRUE(f.st.pre_walk.user_equate_names.contains("SCREEN"));
  // $40 bytes of TEXT and $10 of DATA; the 28 bytes of the file header are not part of the copy.
  EXPECT_EQ(f.st.pre_walk.relocated_text_data.size(), 0x50u);
}

}  // namespace
}  // namespace zuviz
