// The named addresses that may start data blobs, the boundary list made of
// every named address, and the filter that puts the named addresses of the
// TEXT to the judge.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pipeline/blob_candidates.hpp"
#include "classify/code_discovery.hpp"
#include "core/insn_start_map.hpp"
#include "pipeline/working_symbols.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace m = vq::m68k;

constexpr std::uint32_t kBlobText = 0x10000;
constexpr std::uint32_t kTextEnd = kBlobText + 0x100;

ProgramSymbol sym(std::string name, std::uint32_t value, SymbolSegment segment = SymbolSegment::Text) {
  return ProgramSymbol{.name = std::move(name), .value = value, .segment = segment};
}

std::vector<std::uint32_t> members(const AddressSet& set) { return {set.begin(), set.end()}; }

// A TEXT of $100 bytes: a C string at +$10, VT-52 output at +$30 and +$A8,
// a C string at +$80, and NOPs elsewhere.
Bytes text_image() {
  Bytes b(0x100, 0x4E);
  for (std::size_t i = 1; i < b.size(); i += 2) b[i] = 0x71;
  const auto put = [&](std::size_t at, const Bytes& part) {
    std::copy(part.begin(), part.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0x10, {'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0x00});
  put(0x30, {0x1B, 'E', 'H', 'i', 0x00});
  put(0x80, {'D', 'o', 'n', 'e', '\r', '\n', 0x00});
  put(0xA8, {0x1B, 'p', 'X', 0x00});
  return b;
}

TEST(BlobCandidates, SetsAndBoundariesFromTheSelectedSymbols) {
  const Bytes image = text_image();
  const std::vector<ProgramSymbol> selected = {
      sym("msg", kBlobText + 0x10),       // a C string only an operand reads
      sym("cls", kBlobText + 0x30),       // VT-52 output, also named by a smart label
      sym("code", kBlobText + 0x50),
      sym("_L10060", kBlobText + 0x60),   // a blob candidate, but no coherency one
      sym("smart", kBlobText + 0x70),     // outranked by a smart name
      sym("done", kBlobText + 0x80),      // a C string, but a branch leads there
      sym("inv", kBlobText + 0xA8),       // VT-52 output under a smart name
      sym("table", kBlobText + 0x20, SymbolSegment::Data),
      sym("far", kTextEnd),           // past the TEXT
  };
  const AddressSet hints = {kBlobText + 0x10, kBlobText + 0x80};
  const AddressSet code_refs = {kBlobText + 0x50, kBlobText + 0x80};
  const std::set<std::uint32_t> auto_labels = {kBlobText + 0x40, kBlobText + 0xA0, 0x20000};
  const AddressNameMap named = {{kBlobText + 0x30, "CLS_SCREEN"}, {kBlobText + 0x70, "SMART"},
                                {kBlobText + 0xA8, "INVERSE"},   {kBlobText + 0x90, "X"},
                                {0x10300, "OUTSIDE"}};
  const std::vector<std::uint32_t> stos = {kBlobText + 0xB0};
  const BlobCandidates c = collect_blob_candidates(BlobCandidateInputs{
      .selected_symbols = selected,
      .text_start = kBlobText,
      .text_end = kTextEnd,
      .image = image,
      .island_hint_starts = &hints,
      .code_ref_targets = &code_refs,
      .auto_labels = &auto_labels,
      .named_labels = &named,
      .stos_addresses = stos,
  });
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(members(c.symbol_vt52_addrs), (V{kBlobText + 0x30, kBlobText + 0xA8}));
  EXPECT_EQ(members(c.symbol_cstring_addrs), (V{kBlobText + 0x10}));
  EXPECT_EQ(members(c.blob_candidates), (V{kBlobText + 0x10, kBlobText + 0x30, kBlobText + 0x50, kBlobText + 0x60,
                                           kBlobText + 0x80, kBlobText + 0xA8, kBlobText + 0xB0}));
  EXPECT_EQ(members(c.coherency_candidates),
            (V{kBlobText + 0x10, kBlobText + 0x30, kBlobText + 0x50, kBlobText + 0x80, kBlobText + 0xA8}));
  // Automatic labels count wherever they are; named addresses only inside
  // the TEXT.
  EXPECT_EQ(c.label_boundaries, (V{kBlobText + 0x10, kBlobText + 0x30, kBlobText + 0x40, kBlobText + 0x50,
                                   kBlobText + 0x60, kBlobText + 0x70, kBlobText + 0x80, kBlobText + 0x90,
                                   kBlobText + 0xA0, kBlobText + 0xA8, kBlobText + 0xB0, 0x20000}));
}

// A "_T" name with hexadecimal digits is a table label of an earlier
// listing, which names no blob of its own.
TEST(BlobCandidates, TableLabelNamesAreNoCandidates) {
  const SectionBounds bounds{.text_start = kBlobText, .text_end = kTextEnd, .data_start = kTextEnd,
                             .data_end = kTextEnd, .bss_start = kTextEnd, .bss_end = kTextEnd,
                             .text_size = 0x100};
  const std::vector<ProgramSymbol> working = {sym("_T00A4", kBlobText + 0x20),
                                              sym("_T00AG", kBlobText + 0x24)};
  const AddressSet flow_starts = {kBlobText + 0x20, kBlobText + 0x24};
  const auto selected = select_working_symbols(working, bounds, flow_starts);
  const Bytes image = text_image();
  BlobCandidateInputs in;
  in.selected_symbols = selected;
  in.text_start = kBlobText;
  in.text_end = kTextEnd;
  in.image = image;
  const BlobCandidates c = collect_blob_candidates(in);
  EXPECT_EQ(members(c.blob_candidates), (std::vector<std::uint32_t>{kBlobText + 0x24}));
}

TEST(BlobCandidates, EveryNamedAddressOfTheTextIsJudgedOnce) {
  const std::set<std::uint32_t> auto_labels = {kBlobText + 0x40, kBlobText + 0x10, 0x20000};
  const AddressSet candidates = {kBlobText + 0x10, kBlobText + 0x30};
  const AddressNameMap named = {{kBlobText + 0x90, "X"}, {0x10300, "OUTSIDE"}, {kBlobText - 2, "BEFORE"},
                                {kTextEnd, "END"}};
  std::vector<std::uint32_t> judged;
  judge_named_addresses(auto_labels, candidates, named, kBlobText, kTextEnd, LikelihoodContext{},
                        [&](const LikelihoodContext&, std::uint32_t a) { judged.push_back(a); });
  EXPECT_EQ(judged, (std::vector<std::uint32_t>{kBlobText + 0x10, kBlobText + 0x30, kBlobText + 0x40,
                                                kBlobText + 0x90}));
}

TEST(BlobCandidates, DspWordMacroAvoidsTakenNames) {
  struct Case {
    const char* what;
    ListingDialect dialect;
    bool disasm_dsp;
    std::optional<std::string> given;
    std::vector<std::string> symbols;
    std::string label;
    std::string equate;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"free", ListingDialect::VqAsm, true, {}, {}, "", "", "dc24"},
      {"a symbol holds it", ListingDialect::VqAsm, true, {}, {"dc24"}, "", "", "_dc24"},
      {"a label and an equate too", ListingDialect::VqAsm, true, {}, {"dc24"}, "_dc24", "__dc24",
       "dsp_dc24"},
      {"given by the user", ListingDialect::VqAsm, true, "w24", {"dc24"}, "", "", "w24"},
      {"DSP code not listed", ListingDialect::VqAsm, false, {}, {"dc24"}, "", "", std::nullopt},
      {"a dialect without the macro", ListingDialect::Devpac3, true, {}, {"dc24"}, "", "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    DisOptions o;
    o.dialect = c.dialect;
    o.disasm_dsp = c.disasm_dsp;
    o.dsp_word_macro = c.given;
    if (!c.label.empty()) {
      UserLabel label;
      label.location = "$10";
      label.name = c.label;
      o.labels.push_back(label);
    }
    if (!c.equate.empty()) {
      UserEquate equate;
      equate.name = c.equate;
      equate.value = "1";
      o.equates.push_back(equate);
    }
    std::vector<ProgramSymbol> symbols;
    for (const auto& n : c.symbols) symbols.push_back(sym(n, kBlobText));
    choose_dsp_word_macro(o, symbols);
    EXPECT_EQ(o.dsp_word_macro, c.chosen) << c.what;
  }
}

// The stage with a judge that claims what a predicate calls data and votes
// like the real one: the judge sees the run's sets, and its claims become
// the blob starts whether or not decisions are recorded.
struct FilterRun {
  explicit FilterRun(bool record) : image(text_image()) {
    program.text_start = kBlobText;
    program.text_end = kTextEnd;
    program.symbols = {sym("msg", kBlobText + 0x10), sym("code", kBlobText + 0x50)};
    options.record_decisions = record;
    options.cpu = m::CpuModel::M68000;
    options.fpu = m::FpuKind::None;
    views.auto_labels = {kBlobText + 0x40, kBlobText + 0x50};
    views.island_hint_starts = {kBlobText + 0x10};
    named_labels = {{kBlobText + 0x90, "X"}, {0x10300, "OUTSIDE"}};
  }

  NamedBlobs filter(const NamedAddressJudge& judge) {
    return filter_named_blobs(NamedBlobFilterInputs{.bytes = {},
                                                    .image = image,
                                                    .text_start = kBlobText,
                                                    .text_end = kTextEnd,
                                                    .selected_symbols = program.symbols,
                                                    .discovery = views,
                                                    .flow_stops = flow_stops,
                                                    .stos_compiled = false,
                                                    .reloc_targets = reloc_targets,
                                                    .named_labels = named_labels,
                                                    .insn_memo = &memo,
                                                    .judge_options = options},
                              judge);
  }

  void run() {
    made = filter([this](const LikelihoodContext& ctx, std::uint32_t a) {
      judged.push_back(a);
      bounds_seen.assign(ctx.item_bounds.begin(), ctx.item_bounds.end());
      EXPECT_EQ(ctx.insn_start_memo, &memo);
      EXPECT_TRUE(ctx.symbol_addresses->contains(kBlobText + 0x10));
      EXPECT_TRUE(ctx.cstr_symbol_addresses->contains(kBlobText + 0x10));
      const bool data = a == kBlobText + 0x10 || a == kBlobText + 0x90;
      Vote vote;
      vote.verdict = Verdict::Pass;
      vote.rule = {RuleFamily::Named, data ? RuleReason::CstrSym : RuleReason::FlowRun};
      if (ctx.decision_log != nullptr) record_votes(*ctx.decision_log, a, std::span(&vote, 1));
      if (data) ctx.named_data->add(a);
    });
    // The judge saw the boundaries the stage hands on.
    EXPECT_EQ(bounds_seen, made.candidates.label_boundaries);
  }

  TosProgram program;
  DisOptions options;
  Bytes image;
  InsnStartMemo memo;
  DiscoveryViews views;
  AddressSet flow_stops;
  AddressSet reloc_targets;
  AddressNameMap named_labels;
  NamedBlobs made;
  std::vector<std::uint32_t> judged;
  std::vector<std::uint32_t> bounds_seen;
};

TEST(BlobCandidates, FilterClaimsTheSameWithAndWithoutRecording) {
  FilterRun fast(false);
  fast.run();
  FilterRun recorded(true);
  recorded.run();
  // Each address once, in the order of the shared candidate loop: the blob
  // candidates, the automatic labels, the named addresses.
  const std::vector<std::uint32_t> asked = {kBlobText + 0x10, kBlobText + 0x50, kBlobText + 0x40, kBlobText + 0x90};
  EXPECT_EQ(fast.judged, asked);
  EXPECT_EQ(recorded.judged, asked);
  EXPECT_EQ(members(fast.made.blob_starts), (std::vector<std::uint32_t>{kBlobText + 0x10, kBlobText + 0x90}));
  EXPECT_EQ(members(recorded.made.blob_starts), members(fast.made.blob_starts));
  EXPECT_FALSE(fast.made.decision_log.has_value());
  ASSERT_TRUE(recorded.made.decision_log.has_value());
  EXPECT_EQ(recorded.made.decision_log->pending.size(), asked.size());
}


// The judge's null-run set: the coherency candidates and automatic labels
// that start zero-immediate logic. A code-referenced label only counts with
// a zero word that is neither a symbol nor a relocation target, and a
// switch of 0 leaves the set empty.
TEST(BlobCandidates, NullRunCandidatesFromZeroImmediateRuns) {
  struct Case {
    const char* what;
    bool code_ref;
    bool reloc_target;
    std::uint64_t switch_value;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"labels and symbols", false, false, 1, {kBlobText + 0x40, kBlobText + 0x60}},
      // The symbol at +$60 is named, so its code reference keeps it out.
      {"code-referenced zero word", true, false, 1, {kBlobText + 0x40}},
      {"code-referenced relocation target", true, true, 1, {}},
      {"relocation target without code reference", false, true, 1, {kBlobText + 0x40, kBlobText + 0x60}},
      {"switch off", false, false, 0, {}},
  };
  for (const Case& c : cases) {
    FilterRun f(false);
    Bytes image = text_image();
    // +$40: ORI.B #0,D0 then ANDI.W #0,D1; +$60: EORI.L #0,D2 (a symbol).
    const Bytes at40 = {0x00, 0x00, 0x00, 0x00, 0x02, 0x41, 0x00, 0x00};
    const Bytes at60 = {0x0A, 0x82, 0x00, 0x00, 0x00, 0x00};
    std::copy(at40.begin(), at40.end(), image.begin() + 0x40);
    std::copy(at60.begin(), at60.end(), image.begin() + 0x60);
    f.image = image;
    f.program.symbols.push_back(sym("zeros", kBlobText + 0x60));
    if (c.code_ref) f.views.code_ref_targets = {kBlobText + 0x40, kBlobText + 0x60};
    if (c.reloc_target) f.reloc_targets = {kBlobText + 0x40};
    f.options.null_run_switch = c.switch_value;
    std::vector<std::uint32_t> seen;
    f.filter([&](const LikelihoodContext& ctx, std::uint32_t) {
      ASSERT_NE(ctx.null_run_candidates, nullptr);
      seen = members(*ctx.null_run_candidates);
    });
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace zuviz
