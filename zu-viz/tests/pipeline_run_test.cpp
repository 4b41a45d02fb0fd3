/*
 * Runs the pipeline over small images built in memory, and once over a corpus program, and checks
 * the listing and the records returned with it. raw_image makes the bytes and the program record,
 * and run passes them to build_listing with the services of a QuietServices, whose discovery finds
 * nothing and notes what it was asked; tests that depend on real discovery use the default
 * services or wrap them. The cache that one run returns can be given to the next. Other tests call
 * single steps directly: offset width, relocation, conversion into a result and the views of a
 * discovery.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_set.hpp"
#include "core/dis_options.hpp"
#include "core/pipeline_records.hpp"
#include "core/relocated_text.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_result.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_output.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns the bytes that a run may view in place, so it has to live as long as the cache and the
// spans taken from that run.
struct Image {
  std::vector<std::uint8_t> bytes;
  TosProgram program;
};

// Puts a header of zero bytes in front of the code, because the TEXT is read from kTosHeaderSize
// onwards for a raw image too. The program record gets the size of the code alone, without the
// header.
Image raw_image(std::vector<std::uint8_t> code, std::uint32_t base = 0) {
  Image img;
  img.bytes.assign(kTosHeaderSize, 0);
  img.bytes.insert(img.bytes.end(), code.begin(), code.end());
  img.program = raw_image_program(base, static_cast<std::uint32_t>(code.size()));
  return img;
}

// Services that never print and record what discovery was asked.
struct QuietServices {
  std::vector<std::vector<std::uint32_t>> seeds_seen;
  std::vector<bool> flags_seen;
  // Views, not copies: the tests compare their addresses with the cached TEXT, and they are good
  // only while that TEXT lives.
  std::vector<std::span<const std::uint8_t>> texts_seen;
  RunSwitches switches;
  PipelineServices services = default_pipeline_services();
  QuietServices() {
    // The lambda holds this, so a QuietServices must stay where it was made; run takes it by
    // reference.
    services.discover_code = [this](std::span<const std::uint8_t>, const TosProgram&, bool flag,
                                    vq::m68k::CpuModel, vq::m68k::FpuKind, bool,
                                    std::span<const std::uint32_t> seeds, std::span<const std::uint8_t> text) {
      seeds_seen.emplace_back(seeds.begin(), seeds.end());
      flags_seen.push_back(flag);
      texts_seen.push_back(text);
      // An empty discovery does not empty the listing: tests that use it still find the RTS of
      // their image there.
      return CodeDiscovery{};
    };
  }
};

// Takes the cache by value, so a caller that passes an lvalue keeps its own pointers to the shared
// objects. Runs made with one QuietServices also share its switches. Insertions are left empty; a
// test that needs them calls build_listing itself.
PipelineOutput run(const Image& img, const DisOptions& options, QuietServices& q,
                   RunCache cache = {}, std::span<const std::uint32_t> extra_seeds = {},
                   std::span<const std::uint32_t> user_labels = {}) {
  return build_listing(img.bytes, img.program, options, std::nullopt, extra_seeds, user_labels,
                       {}, std::move(cache), q.switches, q.services);
}

TEST(PipelineSetup, OffsetBiasAndWidth) {
  struct Case {
    InputKind kind;
    std::uint32_t text_start;
    bool org_given;
    std::uint32_t text_end, data_end, bss_end;
    std::uint32_t bias;
    std::uint8_t width;
  };
  // The bias is 0x10000 for a GEMDOS program at the default base without --org and 0 in the other
  // rows, even at 0x20000. The width covers the largest of the three ends, less 1 and less the
  // bias, rounded up to an even number of digits: $233F takes 4, $1233F takes 6. An end of 0x100
  // leaves 0xFF and 2 digits, 0x101 leaves 0x100 and 4. In the last row the TEXT end is the
  // largest, and its seven digits give 8.
  const Case cases[] = {
      // Default base, BSS end $12340: top $233F.
      {InputKind::Tos, 0x10000, false, 0x11000, 0x12000, 0x12340, 0x10000, 4},
      // The same base given with --org: no bias.
      {InputKind::Tos, 0x10000, true, 0x11000, 0x12000, 0x12340, 0, 6},
      // A raw image never gets a bias.
      {InputKind::Raw, 0x10000, false, 0x10100, 0x10100, 0x10100, 0, 6},
      // All sections empty at 0.
      {InputKind::Raw, 0, false, 0, 0, 0, 0, 2},
      {InputKind::Tos, 0, false, 0x100, 0x100, 0x100, 0, 2},
      {InputKind::Tos, 0, false, 0x101, 0x101, 0x101, 0, 4},
      {InputKind::Tos, 0x20000, false, 0x1000001, 0, 0, 0, 8},
  };
  for (const auto& c : cases) {
    const auto bias = offset_bias_for(c.kind, c.text_start, c.org_given);
    EXPECT_EQ(bias, c.bias) << c.bss_end;
    EXPECT_EQ(offset_width_for(c.text_end, c.data_end, c.bss_end, bias), c.width) << c.bss_end;
  }
}

// The two lists reach discovery as one, sorted and without duplicates: 0x20 is in both and appears
// once. The addresses lie beyond the two bytes of code, so seeds outside the TEXT are passed on as
// well.
TEST(PipelineSetup, DiscoveryIsSeededWithExtraSeedsAndUserLabels) {
  QuietServices q;
  const auto img = raw_image({0x4E, 0x75});
  const std::vector<std::uint32_t> extra = {0x40, 0x10, 0x20};
  const std::vector<std::uint32_t> labels = {0x08, 0x20, 0x30};
  (void)run(img, default_dis_options(), q, {}, extra, labels);
  ASSERT_EQ(q.seeds_seen.size(), 1u);
  EXPECT_EQ(q.seeds_seen[0], (std::vector<std::uint32_t>{0x08, 0x10, 0x20, 0x30, 0x40}));
}

TEST(PipelineSetup, DiscoveryFlagFollowsTheSwitches) {
  DisOptions quiet = default_dis_options();
  // Starts from options with the annotation switches off, since one of them left on could raise
  // the flag and hide what the single switch of a case does.
  quiet.annotate_hw = quiet.annotate_traps = quiet.smart_labels = quiet.annotate_vt52 = false;
  quiet.spacing = quiet.annotate_gfa = quiet.annotate_stdlib = quiet.annotate_basepage = false;
  quiet.annotate_stos = false;
  struct Case {
    bool disasm_dsp;
    bool spacing;
    bool flag;
  };
  for (const auto& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
    DisOptions o = quiet;
    o.disasm_dsp = c.disasm_dsp;
    o.spacing = c.spacing;
    QuietServices q;
    (void)run(raw_image({0x4E, 0x75}), o, q);
    ASSERT_EQ(q.flags_seen.size(), 1u);
    EXPECT_EQ(q.flags_seen[0], c.flag) << c.disasm_dsp << c.spacing;
  }
  QuietServices q;
  (void)run(raw_image({0x4E, 0x75}), default_dis_options(), q);
  EXPECT_TRUE(q.flags_seen.at(0));
}

// The log is an optional that exists exactly when the option asks for it, so a run that does not
// record returns none rather than an empty one.
TEST(PipelineOutputRecord, DecisionLogOnlyWhenRecording) {
  const auto img = raw_image({0x4E, 0x75});
  for (const bool record : {false, true}) {
    DisOptions o = default_dis_options();
    o.record_decisions = record;
    QuietServices q;
    const auto out = run(img, o, q);
    ASSERT_EQ(out.decision_log.has_value(), record);
    if (record) {
      EXPECT_TRUE(out.decision_log->records.empty());
      // The text walk explains the one code run it writes.
      ASSERT_EQ(out.decision_log->pending.size(), 1u);
      EXPECT_EQ(rule_text(out.decision_log->pending.begin()->second.front().rule),
                "code.fallthrough");
    }
  }
}

TEST(RunCacheSharing, SecondRunHandsBackTheVeryObjectsItWasGiven) {
  const auto img = raw_image({0x4E, 0x71, 0x4E, 0x75});
  QuietServices q;
  auto first = run(img, default_dis_options(), q);
  ASSERT_NE(first.run_cache.insn_start_memo, nullptr);
  ASSERT_NE(first.run_cache.relocated_image, nullptr);
  const auto* memo = first.run_cache.insn_start_memo.get();
  const auto* image = first.run_cache.relocated_image.get();
  // Passes a copy of the cache, so first keeps both objects alive. That matters for the third run:
  // their addresses cannot be taken by new objects, and unequal pointers there prove unequal
  // objects.
  auto second = run(img, default_dis_options(), q, first.run_cache);
  EXPECT_EQ(second.run_cache.insn_start_memo.get(), memo);
  EXPECT_EQ(second.run_cache.relocated_image.get(), image);
  // A run without a cache builds its own.
  auto third = run(img, default_dis_options(), q);
  EXPECT_NE(third.run_cache.insn_start_memo.get(), memo);
  EXPECT_NE(third.run_cache.relocated_image.get(), image);
}

TEST(RunCacheSharing, RelocatedImageAddsTheTextStartToFittingLongs) {
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  // TEXT: two longs and a word; DATA: one long.
  const std::vector<std::uint8_t> text = {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x12, 0x34};
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 0x04});
  TosProgram p;
  p.text_start = 0x10000;
  p.text_size = 10;
  p.text_end = 0x1000A;
  p.data_start = 0x1000A;
  p.data_size = 4;
  p.data_end = 0x1000E;
  // Inside the TEXT; a long that would cross the TEXT end; one in DATA;
  // one below the TEXT.
  p.relocs = {0x10000, 0x10008, 0x1000A, 0xFFFE};
  const auto image = relocate_text(bytes, p);
  // The long 8 at 0x10000 becomes 0x10008. The 2 at 0x10004 has no entry and stays. The long at
  // 0x10008 would end at 0x1000C, past the TEXT end at 0x1000A, so the word 0x1234 stays too, and
  // the DATA long is not part of the result.
  const std::vector<std::uint8_t> expected = {0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02,
                                              0x12, 0x34};
  EXPECT_EQ(image, expected);
  // A file cut short inside the TEXT gives what is there.
  bytes.resize(kTosHeaderSize + 6);
  // Ten bytes are claimed and six are left, so the size comes from the file and not from the
  // program record.
  EXPECT_EQ(relocate_text(bytes, p).size(), 6u);
}

// Discovery and the walks read the TEXT through the cache: a program without
// relocations hands them its input in place, one with relocations a
// relocated copy, the one copy of the run.
TEST(RunCacheSharing, TextWithoutRelocationsIsTheInputInPlace) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> relocs;
    std::uint32_t declared;  // the TEXT size the program claims
    bool in_place;
  };
  // In the second row eight bytes follow the header although twelve are claimed, and the view ends
  // with the eighth. In the third the long 4 turns into 0x10004; the input keeps its 4, so the run
  // has to own a copy.
  const Case cases[] = {
      {"a raw image", {}, 8, true},
      {"a TEXT claimed longer than the file", {}, 12, true},
      {"a relocated long", {0x10000}, 8, false},
  };
  for (const Case& c : cases) {
    auto img = raw_image({0x00, 0x00, 0x00, 0x04, 0x4E, 0x71, 0x4E, 0x75}, 0x10000);
    img.program.relocs = c.relocs;
    img.program.text_size = c.declared;
    QuietServices q;
    const auto out = run(img, default_dis_options(), q);
    ASSERT_NE(out.run_cache.relocated_image, nullptr) << c.what;
    const LoadedText& text = *out.run_cache.relocated_image;
    EXPECT_EQ(text.owns_copy(), !c.in_place) << c.what;
    EXPECT_EQ(Bytes(text.begin(), text.end()), relocate_text(img.bytes, img.program)) << c.what;
    ASSERT_EQ(q.texts_seen.size(), 1u) << c.what;
    // Compares addresses, since equal bytes would not show that discovery was given the very TEXT
    // in the cache.
    EXPECT_EQ(q.texts_seen[0].data(), text.data()) << c.what;
    EXPECT_EQ(q.texts_seen[0].size(), text.size()) << c.what;
    if (c.in_place) {
      EXPECT_EQ(text.data(), img.bytes.data() + kTosHeaderSize) << c.what;
    }
  }
}

// What discovery's second sweep learnt of the relocated TEXT is what the
// scans of the run read: the memo holds discovery's own table, over the
// run's relocated image, while the stages run. (The profile lines, written
// as each stage ends, are where the test looks.)
TEST(RunCacheSharing, TheScansOfARelocatedProgramReadDiscoverysFacts) {
  VQ_LOAD_CORPUS(bytes, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const auto program = parse_tos_program(bytes, 0x10000);
  ASSERT_TRUE(program.has_value());
  ASSERT_FALSE(program->relocs.empty());
  const Image img{bytes, *program};
  QuietServices q;
  std::shared_ptr<const InsnStartMemo::ScanFactsTable> made;
  // Wraps the real discovery and keeps a share in its table before the result is handed on, so the
  // table can still be compared after the run.
  q.services.discover_code = [&](auto in, const TosProgram& p, bool sites, auto cpu, auto fpu, bool embedded,
                                 auto seeds, auto text) {
    CodeDiscovery d = discover_code(in, p, sites, cpu, fpu, embedded, seeds, text);
    made = d.scan_facts;
    return d;
  };
  RunCache cache;
  // Made here and not by the run, so the test holds the memo the stages use and can look into it
  // while they work.
  cache.insn_start_memo = std::make_shared<InsnStartMemo>();
  InsnStartMemo& memo = *cache.insn_start_memo;
  std::size_t stages_holding_it = 0;
  q.services.has_var = [](std::string_view) { return true; };
  q.services.profile_sink = [&](std::string_view) {
    const std::shared_lock lock(memo.mutex);
    // Counts one for each profile line at which the memo holds discovery's own table. Before
    // discovery has run, made is null and would equal an empty entry in the memo, hence the first
    // test.
    stages_holding_it += made != nullptr && memo.scan_facts == made;
  };
  DisOptions options = default_dis_options();
  options.cpu = vq::m68k::CpuModel::M68040;
  const auto out = run(img, options, q, cache);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(out.run_cache.relocated_image, nullptr);
  EXPECT_EQ(made->data, out.run_cache.relocated_image->data());
  EXPECT_EQ(made->size, out.run_cache.relocated_image->size());
  EXPECT_GT(stages_holding_it, 0u);
}

// A cache whose view is of other bytes (here freed ones) is not read: the
// run views its own input.
TEST(RunCacheSharing, ACachedViewOfOtherBytesIsMadeAnew) {
  QuietServices q;
  RunCache stale;
  {
    // Lives only inside this block, so the view kept in stale points at freed bytes afterwards;
    // nothing may read through it.
    const auto gone = raw_image({0x4E, 0x71, 0x4E, 0x75});
    stale = run(gone, default_dis_options(), q).run_cache;
  }
  // Six bytes of code against the old four: the TEXT differs in length even if its storage should
  // land where the freed bytes were.
  const auto img = raw_image({0x4E, 0x75, 0x4E, 0x71, 0x4E, 0x71});
  const auto* old = stale.relocated_image.get();
  const auto out = run(img, default_dis_options(), q, std::move(stale));
  ASSERT_NE(out.run_cache.relocated_image, nullptr);
  EXPECT_NE(out.run_cache.relocated_image.get(), old);
  EXPECT_EQ(out.run_cache.relocated_image->data(), img.bytes.data() + kTosHeaderSize);
  EXPECT_EQ(out.run_cache.relocated_image->size(), 6u);
}

// A raw image read in place lists exactly as it did through a copy of its
// TEXT: the cache's copy stands in for the one the walks used to make.
TEST(PipelineRun, RawImageListsTheSameInPlaceAsFromACopy) {
  // LEA msg(PC),A0 / BSR.S sub / MOVE.W #$4C,-(SP) / TRAP #1 / sub: MOVEQ #0,D0
  // / RTS / a string, a pointer to the subroutine and a word table.
  const auto img = raw_image({0x41, 0xFA, 0x00, 0x12, 0x61, 0x08, 0x3F, 0x3C, 0x00, 0x4C, 0x4E, 0x41,
                              0x4E, 0x75, 0x4E, 0x71, 0x70, 0x00, 0x4E, 0x75, 'H',  'e',  'l',  'l',
                              'o',  0x00, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x02, 0x00, 0x04},
                             0x10000);
  const PipelineServices services = default_pipeline_services();
  for (const bool lower : {false, true}) {
    DisOptions o = default_dis_options();
    o.letter_case = lower ? LetterCase::Lower : LetterCase::Upper;
    RunSwitches in_place_switches;
    const auto in_place = build_listing(img.bytes, img.program, o, std::nullopt, {}, {}, {}, {},
                                        in_place_switches, services);
    // Were this run to own a copy as well, the comparison below would set two copies side by side
    // and prove nothing about reading in place.
    ASSERT_FALSE(in_place.run_cache.relocated_image->owns_copy());
    RunCache copied;
    copied.relocated_image = std::make_shared<const LoadedText>(relocate_text(img.bytes, img.program));
    RunSwitches copy_switches;
    const auto from_copy = build_listing(img.bytes, img.program, o, std::nullopt, {}, {}, {},
                                         std::move(copied), copy_switches, services);
    // The LEA at 0x10000 reaches 0x10002 + 0x12 = 0x10014, the H, so the string has to be listed
    // as text. Equal listings alone would not show that.
    EXPECT_NE(in_place.listing.find("Hello"), std::string::npos) << in_place.listing;
    EXPECT_EQ(in_place.listing, from_copy.listing);
  }
}

TEST(PipelineRun, RawPrologueNamesTheOrigin) {
  struct Case {
    std::uint8_t dialect;
    bool lower;
    std::string_view section;
    std::string_view origin;
  };
  // Letter case decides between SECTION TEXT and section text in the second and third rows,
  // whereas the first row has lower-case directives though upper case is asked for. The padding
  // and the dot before org vary with the dialect.
  const Case cases[] = {
      {0, false, "    .text\n", "    org     $00010000\n"},
      {1, false, "    SECTION TEXT\n", "    ORG     $00010000\n"},
      {1, true, "    section text\n", "    org     $00010000\n"},
      {9, false, "    .text\n", "    .org     $00010000\n"},
      {22, false, "    CSEG\n", "    ORG     $00010000\n"},
  };
  for (const auto& c : cases) {
    DisOptions o = default_dis_options();
    o.dialect = ListingDialect{c.dialect};
    o.letter_case = c.lower ? LetterCase::Lower : LetterCase::Upper;
    QuietServices q;
    const auto out = run(raw_image({0x4E, 0x75}, 0x10000), o, q);
    // Searches for both lines as one string, so the origin has to follow the section line
    // directly.
    const auto at = out.listing.find(std::string(c.section) + std::string(c.origin));
    EXPECT_NE(at, std::string::npos) << int{c.dialect} << "\n" << out.listing;
  }
  // A GEMDOS program has no origin line.
  QuietServices q;
  auto img = raw_image({0x4E, 0x75}, 0x10000);
  img.program.kind = InputKind::Tos;
  EXPECT_EQ(run(img, default_dis_options(), q).listing.find("org "), std::string::npos);
}

TEST(PipelineRun, OffsetsOnlyWithAnnotateOffsets) {
  const auto img = raw_image({0x4E, 0x71, 0x4E, 0x75}, 0x10000);
  QuietServices q;
  EXPECT_FALSE(run(img, default_dis_options(), q).offset_annotation.has_value());
  DisOptions o = default_dis_options();
  o.annotate_offsets = true;
  const auto out = run(img, o, q);
  ASSERT_TRUE(out.offset_annotation.has_value());
  std::size_t lines = 0;
  for (const char c : out.listing) lines += c == '\n';
  EXPECT_EQ(out.offset_annotation->values.size(), lines);
  // The last byte is at 0x10003. A raw image has no bias, so five digits are rounded up to six.
  EXPECT_EQ(out.offset_annotation->digits, 6);
}

// The offset column, the user comments and the inserted lines each find
// their line by its address, whether C library recognition is on or off:
// each alone must make the walk record the addresses.
TEST(PipelineRun, EachReaderOfLineAddressesFindsItsLine) {
  const auto img = raw_image({0x4E, 0x71, 0x4E, 0x75}, 0x10000);  // NOP, RTS
  const std::vector<ListingInsertion> inserted = {{0x10002, "; before the return\n", std::nullopt}};
  enum class Reader { Offsets, Comment, InsertedLine };
  for (const Reader reader : {Reader::Offsets, Reader::Comment, Reader::InsertedLine}) {
    for (const bool stdlib : {true, false}) {
      DisOptions o = default_dis_options();
      o.annotate_stdlib = stdlib;
      if (reader == Reader::Offsets) o.annotate_offsets = true;
      if (reader == Reader::Comment) o.comments = {{"back", "--comment", 0, 0x10002}};
      const auto extra = reader == Reader::InsertedLine ? std::span<const ListingInsertion>(inserted)
                                                        : std::span<const ListingInsertion>();
      QuietServices q;
      const auto out =
          build_listing(img.bytes, img.program, o, std::nullopt, {}, {}, extra, {}, q.switches, q.services);
      std::vector<std::string> lines;
      for (std::size_t pos = 0; pos < out.listing.size();) {
        // For a last line without a newline find gives npos, which min turns into the end of the
        // text; pos then passes the end and the loop stops.
        const std::size_t nl = std::min(out.listing.find('\n', pos), out.listing.size());
        lines.emplace_back(out.listing.substr(pos, nl - pos));
        pos = nl + 1;
      }
      const auto rts = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find("RTS") != std::string::npos; });
      ASSERT_NE(rts, lines.end()) << out.listing;
      const auto at = static_cast<std::size_t>(rts - lines.begin());
      const auto what = ::testing::Message() << static_cast<int>(reader) << " stdlib " << stdlib << "\n"
                                             << out.listing;
      switch (reader) {
        case Reader::Offsets:
          ASSERT_TRUE(out.offset_annotation.has_value()) << what;
          ASSERT_LT(at, out.offset_annotation->values.size()) << what;
          EXPECT_EQ(out.offset_annotation->values[at], 0x10002u) << what;
          break;
        case Reader::Comment:
          EXPECT_TRUE(rts->ends_with("; back")) << what;
          EXPECT_EQ(out.listed_addresses, (std::vector<std::uint32_t>{0x10000, 0x10002})) << what;
          break;
        case Reader::InsertedLine:
          ASSERT_GT(at, 0u) << what;
          EXPECT_EQ(lines[at - 1], "; before the return") << what;
          break;
      }
    }
  }
}

// The C view's findings go to the lines of their addresses, although no
// other reader asked for the lines' addresses; without C annotations there
// are none.
TEST(PipelineRun, CViewFindingsReachTheirLines) {
  // BSR.S sub / BRA.S * / sub: MOVEQ #7,D0 / RTS
  const auto img = raw_image({0x61, 0x02, 0x60, 0xFE, 0x70, 0x07, 0x4E, 0x75}, 0x10000);
  // The BSR.S at 0x10000 goes to 0x10002 + 2 = 0x10004. The BRA.S branches to itself, so control
  // never falls into the routine, which is entered by the call alone and leaves 7 in D0.
  const PipelineServices services = default_pipeline_services();
  for (const bool stdlib : {true, false}) {
    DisOptions o = default_dis_options();
    o.annotate_stdlib = stdlib;
    RunSwitches switches;
    // Annotation and suppression are set as opposites, so the pass without C annotations has them
    // off in both places.
    set_stdlib_suppressed(switches, !stdlib);
    const auto out = build_listing(img.bytes, img.program, o, std::nullopt, {}, {}, {}, {}, switches, services);
    const auto at = out.listing.find("; Returns D0 = 7.\n");
    if (!stdlib) {
      EXPECT_EQ(at, std::string::npos) << out.listing;
      EXPECT_TRUE(out.c_view_annotations.empty());
      continue;
    }
    ASSERT_NE(at, std::string::npos) << out.listing;
    // Above the label of the routine, which is followed by its MOVEQ.
    const std::size_t label = at + std::string_view("; Returns D0 = 7.\n").size();
    const std::size_t colon = out.listing.find(":\n", label);
    ASSERT_NE(colon, std::string::npos) << out.listing;
    // The first newline after the finding comes straight after the colon, so nothing but a label
    // stands on the next line.
    EXPECT_EQ(out.listing.find('\n', label), colon + 1) << out.listing;
    EXPECT_NE(out.listing.substr(colon, 40).find("MOVEQ"), std::string::npos) << out.listing;
    const auto placed = std::ranges::find(out.c_view_annotations, "Returns D0 = 7.", &CAnnotation::text);
    ASSERT_NE(placed, out.c_view_annotations.end());
    EXPECT_EQ(placed->address, 0x10004u);
    EXPECT_EQ(placed->kind, CAnnotationKind::Function);
  }
}

// A message in error outweighs the text: refused has a listing and still yields no value. The
// message is carried over word for word as an error of kind Message.
TEST(PipelineResult, ContractMessageBecomesTheError) {
  ListingResult ok;
  ok.text = "listing";
  const auto good = listing_into_result(ok);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->text, "listing");

  ListingResult refused;
  refused.text = "listing";
  refused.error = "C contracts require C annotations and a non-GFA input";
  const auto bad = listing_into_result(refused);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), DisError::Kind::Message);
  EXPECT_EQ(bad.error().text(), "C contracts require C annotations and a non-GFA input");
}

TEST(PipelineResult, OutputFieldsMoveOverAndUnplacedCommentsKeepUserOrder) {
  PipelineOutput out;
  out.listing = "raw";
  out.listed_addresses = {0x10, 0x12, 0x20};
  out.contract_message = "refused";
  out.gfa_abi = "v3 frame ABI";
  out.gfa_library = "3.50";
  out.c_view_annotations.emplace_back().text = "x = 1;";
  out.function_summaries.emplace_back().name = "main";
  out.offset_annotation = OffsetAnnotation{{0x0u, std::nullopt}, std::nullopt, 4};
  out.listed_addresses.push_back(0x10004);
  // With the TEXT at $10000, $4 has its line as an offset and $8 has none;
  // $10 has a line of its own.
  std::vector<UserComment> comments = {{"a", "--comment", 0, 0x21}, {"b", "--comment", 0, 0x12},
                                       {"c", "--comment", 0, 0x11}, {"d", "--comment", 0, 0x10},
                                       {"e", "--comment", 0, 0x4},  {"f", "--comment", 0, 0x8}};
  // out is moved from here and not read again. 0x21 and 0x11 have no line, neither as they stand
  // nor with 0x10000 added, and 0x8 would need one at 0x10008; the addresses come back in the
  // order the user gave them, not sorted.
  const auto result = result_from_output(std::move(out), "aligned", comments, 0x10000);
  EXPECT_EQ(result.text, "aligned");
  EXPECT_EQ(result.unplaced_comments, (std::vector<std::uint32_t>{0x21, 0x11, 0x8}));
  EXPECT_EQ(result.error, "refused");
  EXPECT_EQ(result.abi, "v3 frame ABI");
  EXPECT_EQ(result.gfa_library, "3.50");
  ASSERT_EQ(result.c_annotations.size(), 1u);
  ASSERT_EQ(result.function_details.size(), 1u);
  ASSERT_TRUE(result.offsets.has_value());
  EXPECT_EQ(result.offsets->digits, 4);
  EXPECT_EQ(unplaced_comment_warning(0x21),
            "user comment at $00000021 matches no listing line (an odd address, or one inside "
            "an instruction or data word); the comment is not emitted");
}

TEST(PipelineDiscoveryViews, NamesThePipelineReads) {
  CodeDiscovery d;
  d.item_starts = {0x10, 0x12};
  d.code_seeds = {0x30, 0x10};
  d.flow_stops = {0x14, 0x30};
  d.edges = {{0, 0x10}, {0x12, 0x30}, {0x12, 0x20}};
  d.reloc_data_refs = {0x40};
  d.data_refs = {0x44};
  d.split_points = {0x14, 0x30};
  d.offset_tables = {{0x50, 0x58}};
  d.walked_tables = {{0x60, 0x64}};
  const auto v = discovery_views(d);
  EXPECT_EQ(v.flow_insn_starts, d.item_starts);
  EXPECT_EQ(v.code_ref_targets, d.code_seeds);
  // Of the three edges only the one from 0x12 to 0x20 is kept; the other two lead to 0x10 and
  // 0x30, which are code seeds.
  EXPECT_EQ(v.code_refs, (std::map<std::uint32_t, std::uint32_t>{{0x12, 0x20}}));
  // 0x14 and 0x30 both stop the flow, but 0x30 is also a code seed and does not appear here.
  EXPECT_EQ(v.walk_starts, (AddressSet{0x14}));
  EXPECT_EQ(v.walked_pointer_targets, d.reloc_data_refs);
  EXPECT_EQ(v.island_hint_starts, d.data_refs);
  EXPECT_EQ(v.auto_labels, (std::set<std::uint32_t>{0x14, 0x30}));
  EXPECT_EQ(v.routine_starts, (std::vector<std::uint32_t>{0x10, 0x30}));
  EXPECT_EQ(v.offset_tables, d.offset_tables);
  EXPECT_EQ(v.walked_tables, d.walked_tables);
}

}  // namespace
}  // namespace zuviz
