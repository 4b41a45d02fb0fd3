// Which references a label of the listing stands on once the region walks
// are settled: a label that only bytes written as data refer to goes, so
// that it cuts no string and no instruction; and a routine that code
// outside the data runs calls ends the run that swallowed it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "core/dis_options.hpp"
#include "core/referrer_table.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_driver.hpp"
#include "pipeline/region_settlement.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using Addresses = std::vector<std::uint32_t>;

constexpr std::uint32_t kReferrerBase = 0x10000;
constexpr std::uint32_t at(std::uint32_t offset) { return kReferrerBase + offset; }

// ---------------------------------------------------------------------------
// Labels that only data refers to

TEST(LabelsReferredFromDataOnly, OnlyReferrersInsideTheDataItemsDropALabel) {
  // Data items [$40,$80) and [$80,$A0) touch (one extent) and [$C0,$D0)
  // stands alone; a table lies at [$C0,$C8).
  const std::vector<AddressSpan> extents = {{at(0x40), at(0xA0)}, {at(0xC0), at(0xD0)}};
  const std::vector<AddressSpan> tables = {{at(0xC0), at(0xC8)}};
  struct Case {
    const char* what;
    std::uint32_t label;
    Addresses referrers;  // referring instructions
    Addresses scan_sources;
    bool kept_by_caller;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"text decoded as a branch in a string refers to a word of it", at(0x50), {at(0x44)}, {}, false, true},
      {"a reference from code outside the data", at(0x50), {at(0x44), at(0x10)}, {}, false, false},
      {"a label in code that only data refers to", at(0x20), {at(0x60)}, {}, false, true},
      {"the second text scan saw a reference from code", at(0x50), {at(0x44)}, {at(0x12)}, false, false},
      {"only the second text scan saw one, from data", at(0x50), {}, {at(0x46)}, false, true},
      {"no referrer is known at all", at(0x50), {}, {}, false, false},
      {"code resumes where the data ends", at(0xA0), {at(0x44)}, {}, false, false},
      {"an entry of a walked table points here", at(0x24), {at(0xC4)}, {}, false, false},
      {"a pointer, symbol or data start the caller keeps", at(0x50), {at(0x44)}, {}, true, false},
  };
  for (const auto& c : cases) {
    ReferrerTable referrers;
    for (const std::uint32_t r : c.referrers) referrers.add(c.label, r + 2);
    referrers.seal();
    CodeRefPairs scan;
    for (const std::uint32_t s : c.scan_sources) scan.emplace_back(s, c.label);
    const std::set<std::uint32_t> labels = {c.label};
    const auto dropped = labels_referred_from_data_only(
        labels,
        DataOnlyLabelInputs{.data_item_extents = extents, .referrers = &referrers, .scan_refs = &scan,
                            .tables = tables},
        [&](std::uint32_t) { return c.kept_by_caller; });
    EXPECT_EQ(dropped, c.dropped ? Addresses{c.label} : Addresses{}) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Routines inside walked data runs

// JSR d16(PC) at `site` to `target`.
void put_jsr(std::vector<std::uint8_t>& image, std::uint32_t site, std::uint32_t target) {
  const auto o = site - kReferrerBase;
  const auto d = static_cast<std::uint16_t>(target - (site + 2));
  image[o] = 0x4E;
  image[o + 1] = 0xBA;
  image[o + 2] = static_cast<std::uint8_t>(d >> 8);
  image[o + 3] = static_cast<std::uint8_t>(d);
}

// BNE.S at `site` to `target`.
void put_bne(std::vector<std::uint8_t>& image, std::uint32_t site, std::uint32_t target) {
  image[site - kReferrerBase] = 0x66;
  image[site - kReferrerBase + 1] = static_cast<std::uint8_t>(target - (site + 2));
}

TEST(CalledCodeInsideRuns, CallsFromTwoPlacesOutsideTheRunsEndThem) {
  const std::map<std::uint32_t, std::uint32_t> runs = {{at(0x00), at(0x40)}, {at(0x08), at(0x30)}};
  const std::uint32_t target = at(0x20);
  struct Case {
    const char* what;
    std::vector<std::pair<char, std::uint32_t>> sites;  // 'j' JSR, 'b' BNE
    std::uint32_t target;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"two calls from code after the run", {{'j', at(0x60)}, {'j', at(0x80)}}, target, true},
      {"one call may be data that decodes as one", {{'j', at(0x60)}}, target, false},
      {"one of the calls lies inside a run", {{'j', at(0x60)}, {'j', at(0x10)}}, target, false},
      {"branches are no calls", {{'b', at(0x60)}, {'b', at(0x80)}}, target, false},
      {"the run starts there already", {{'j', at(0x60)}, {'j', at(0x80)}}, at(0x00), false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image(0x100, 0x4E);
    for (std::size_t i = 1; i < image.size(); i += 2) image[i] = 0x71;  // NOPs
    ReferrerTable referrers;
    std::map<std::uint32_t, std::uint32_t> code_refs;
    AddressSet flow;
    for (const auto& [kind, site] : c.sites) {
      if (kind == 'j') {
        put_jsr(image, site, c.target);
      } else {
        put_bne(image, site, c.target);
      }
      referrers.add(c.target, site + 2);
      code_refs[site] = c.target;
      flow.insert(site);
    }
    referrers.seal();
    AddressSet targets;
    targets.insert(c.target);
    const auto cuts = called_code_inside_runs(
        runs, targets,
        CalledCodeInputs{.referrers = &referrers, .code_refs = &code_refs, .flow_insn_starts = &flow,
                         .image = image, .text_start = kReferrerBase, .cpu = vq::m68k::CpuModel::M68000,
                         .fpu = vq::m68k::FpuKind::None});
    EXPECT_EQ(cuts, c.cut ? Addresses{c.target} : Addresses{}) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Fragments of the EmuTOS ROM (etos192uk.img, listed at its origin $FC0000)

std::string list_rom_fragment(std::span<const std::uint8_t> rom, std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint8_t> bytes(28, 0);
  bytes.insert(bytes.end(), rom.begin() + from, rom.begin() + to);
  const std::uint32_t org = 0xFC0000 + from;
  const TosProgram program = raw_image_program(org, to - from);
  DisOptions options = default_dis_options();
  options.org = org;
  const ListingResult run = disassemble_image(bytes, program, options);
  return run.text;
}

TEST(LabelReferrersOnTheRom, StringsAndInstructionsStayWhole) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  struct Case {
    const char* what;
    std::uint32_t from, to;  // offsets into the ROM
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      // $FC0A58: "lted!" of "System halted!" decodes as a BGE.S into the
      // middle of the MOVE.L that installs the XBIOS handler.
      {"the trap vectors installed after the halt message", 0x0A00, 0x0B00,
       {"MOVE.L    #$FC5AFC,($28).W", "TST.W     ($59E).L"},
       {"BCLR.L    D2,D2", "_L00CE:"}},
      // $FE22DE: GEM alert texts that the desktop's code was decoded over.
      {"the GEM alerts of the disk errors", 0x22280, 0x22400,
       {"[2][Drive %c: is not responding.|Please check the disk drive,|",
        "or insert a disk.][Cancel|Retry]"},
       {"dc.w    $6120", "_L0088:"}},
      // $FE7334: a string copy that eleven JSRs call, between the desktop's
      // shell strings and the code that calls it.
      {"the routine after the shell strings", 0x27200, 0x27480,
       {"MOVE.L    4(A7),D0\n    MOVEA.L   8(A7),A1\n    MOVEA.L   D0,A0\n"},
       {"dc.w    $202F"}},
      // $FDD9E0: the character classes "a..zA..Z0..9 " of a text field read
      // as code name $FE1B24 and $FE1B2E, inside a CMPI.W and a LEA of the
      // desktop; the filter of named places took both for data, which cut
      // the routine there and wrote the rest of it as words.
      {"the routine that the character classes seemed to name", 0x1D900, 0x21C00,
       {"    CMPI.W    #$FFFF,D6\n    BEQ.S     _L4266\n    CMP.W     D6,D2\n    BEQ.S     _L4266\n"
        "    LEA       -$18(A6),A2\n"},
       {"dc.w    $0C46", "dc.w    $45EE"}},
  };
  for (const auto& c : cases) {
    const std::string listing = list_rom_fragment(rom, c.from, c.to);
    for (const auto& text : c.present) EXPECT_NE(listing.find(text), std::string::npos) << c.what << ": " << text;
    for (const auto& text : c.absent) EXPECT_EQ(listing.find(text), std::string::npos) << c.what << ": " << text;
  }
}

// The whole ROM: messages that code refers to are written whole, however
// the code before them was decoded.
TEST(LabelReferrersOnTheRom, KnownMessagesAreListedWhole) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  const std::string listing = list_rom_fragment(rom, 0, static_cast<std::uint32_t>(rom.size()));
  for (const char* text :
       {"\"*** Press any key to continue ***\"", "An error has occurred in GEM.|Please contact the EmuTOS",
        "does not have|enough room for this", "\"Boot time\",$00",
        "\"Hold <Control> to skip AUTO/ACC\",$00", "\"Hold <Shift> to pause this screen\",$00"}) {
    EXPECT_NE(listing.find(text), std::string::npos) << text;
  }
  // The table of handlers at $FC0EAA is a table of pointers to labels.
  EXPECT_NE(listing.find("_L0EAA:\n    dc.l    _L151A\n    dc.l    _L09B0\n"), std::string::npos);
  // No label stands that nothing refers to: each generated label defined
  // is mentioned by another line.
  std::unordered_map<std::string, std::size_t> mentions;
  std::vector<std::string> defined;
  for (std::size_t i = 0; i < listing.size();) {
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    if (!word(listing[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < listing.size() && word(listing[j])) ++j;
    std::string token = listing.substr(i, j - i);
    if ((i == 0 || listing[i - 1] == '\n') && token.starts_with("_L") && j < listing.size() && listing[j] == ':') {
      defined.push_back(token);
    }
    ++mentions[std::move(token)];
    i = j;
  }
  std::vector<std::string> unreferenced;
  for (const auto& name : defined) {
    if (mentions[name] < 2) unreferenced.push_back(name);
  }
  EXPECT_TRUE(unreferenced.empty()) << unreferenced.size() << " such as " << unreferenced.front();
}

// Offsets after a PC-indexed jump, as GCC lays them out: each entry counts
// from the table, and its target has a label.
TEST(LabelReferrersOnTables, OffsetEntriesAreLabelDifferences) {
  const std::vector<std::uint8_t> code = {
      0x0C, 0x41, 0x00, 0x01,  // CMPI.W #1,D1
      0x62, 0x14,              // BHI.S default
      0xD2, 0x41,              // ADD.W D1,D1
      0x32, 0x3B, 0x10, 0x06,  // MOVE.W table(PC,D1.W),D1
      0x4E, 0xFB, 0x10, 0x02,  // JMP table(PC,D1.W)
      0x00, 0x06, 0x00, 0x0A,  // table: case 0, default
      0x4E, 0x71,              // NOP
      0x70, 0x01, 0x4E, 0x75,  // case 0: MOVEQ #1,D0; RTS
      0x70, 0x02, 0x4E, 0x75,  // default: MOVEQ #2,D0; RTS
  };
  std::vector<std::uint8_t> bytes(28, 0);
  bytes.insert(bytes.end(), code.begin(), code.end());
  const TosProgram program = raw_image_program(0x10000, static_cast<std::uint32_t>(code.size()));
  DisOptions options = default_dis_options();
  options.org = 0x10000;
  const std::string listing = disassemble_image(bytes, program, options).text;
  EXPECT_NE(listing.find("switch_table:\n    dc.w    case_0-switch_table,case_default-switch_table\n"),
            std::string::npos)
      << listing;
}

// cyccheck.prg puts the name of each timing test before its routine; a
// data run that starts with the name must reach its terminator even where
// the name's last letters read as code ("ps" and the NULs as MOVEQ, ORI.B).
TEST(LabelReferrersOnPrograms, TestNamesBeforeTheirRoutinesStayWhole) {
  VQ_LOAD_CORPUS(file, "hatari-tests/cycles/cyccheck.prg");
  const auto program = parse_tos_program(file, 0x00010000);
  ASSERT_TRUE(program.has_value());
  const ListingResult run = disassemble_image(file, *program, default_dis_options());
  // "asr+nop+add" ended in "d", NUL read as a BCC.W that the routine's
  // pointer was moved into; "move ff820a" was code because the "ad" of that
  // name reads as a BSR to it.
  for (const char* text : {"\"two nops\"", "\"exg+nop+dbra\"", "\"exg+nop+move\"", "\"asr+nop+add\",$00",
                           "\"move ff820a\",$00"}) {
    EXPECT_NE(run.text.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(run.text.find("MOVEQ     #115,D0"), std::string::npos);
  // The table at $101CA pairs each name with its routine: "lsl #0" and
  // "lsl #6" are too short to look like text alone, but they sit in the
  // column of "two nops" and "nop+exg+dbra" and are no routines. Read as
  // code, "lsl #0" was a BGE.S that cut "nop+exg+dbra" with a label.
  for (const char* text : {"\"lsl #0\",$00", "\"lsl #6\"", "\"nop+exg+dbra\",$00"}) {
    EXPECT_NE(run.text.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(run.text.find("\"nop+exg+\"\n"), std::string::npos) << run.text;
}

// The first pair of that table ($101CA): "one nop" at $1008A and its
// routine, NOP and RTS, at $10092. The name's letters read as BLE.S, BCS.S
// and a BGT.S to an odd address, which made them a routine running into
// the NOP, with a label for the BLE.S that cut "nop+exg+move"; the routine
// read as the text "NqNu" in front of "two nops".
TEST(LabelReferrersOnPrograms, AShortNameAndAWaitingRoutineOfTheTable) {
  VQ_LOAD_CORPUS(file, "hatari-tests/cycles/cyccheck.prg");
  const auto program = parse_tos_program(file, 0x00010000);
  ASSERT_TRUE(program.has_value());
  const ListingResult run = disassemble_image(file, *program, default_dis_options());
  EXPECT_NE(run.text.find("STR_ONE_NOP:\n    dc.b    \"one nop\",$00\n_L0092:\n    NOP     \n    RTS     \n"),
            std::string::npos)
      << run.text;
  EXPECT_NE(run.text.find("    dc.b    \"nop+exg+move\",$00\n"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("\"NqNu\""), std::string::npos);
}

}  // namespace
}  // namespace zuviz
