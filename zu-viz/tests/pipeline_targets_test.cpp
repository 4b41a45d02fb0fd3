// Pointer targets, the GFA-BASIC vote, the STOS, smart and DSP names of the
// blob-candidate stage, and the run set-up's discovery flag. The services of
// subsystems the stage only calls are replaced by fakes that record what
// they were asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "core/pipeline_records.hpp"
#include "core/relocated_text.hpp"
#include "dsp/dsp_word_macro.hpp"
#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/address_names.hpp"
#include "labels/image_callbacks.hpp"
#include "pipeline/naming_services.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pointer_targets.hpp"
#include "pipeline/run_setup.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The base is not zero, so a relocated long differs from the stored one: 0x00000010 becomes
// 0x00010010. Most expected addresses below are written as an offset from it.
constexpr std::uint32_t kTargetsBase = 0x10000;

// A GEMDOS program at kTargetsBase: the header's TEXT size at offset 2, then TEXT
// and DATA.
struct Image {
  Bytes bytes;
  TosProgram program;
};

// Builds the file bytes and the parsed record together, so both describe the same layout.
// Relocations are absolute addresses, not file or TEXT offsets, and may lie outside the program on
// purpose, since nothing here checks them.
Image program_image(const Bytes& text, const Bytes& data, std::vector<std::uint32_t> relocs = {}) {
  Image img;
  img.bytes.assign(kTosHeaderSize, 0);
  img.bytes[0] = 0x60;
  img.bytes[1] = 0x1A;
  // Only the low 16 bits of the big-endian size are written, so TEXT has to stay below 64 KiB for
  // the header to agree with the record. A size of 0x200 gives the bytes 02 00.
  img.bytes[4] = static_cast<std::uint8_t>(text.size() >> 8);
  img.bytes[5] = static_cast<std::uint8_t>(text.size());
  img.bytes.insert(img.bytes.end(), text.begin(), text.end());
  img.bytes.insert(img.bytes.end(), data.begin(), data.end());
  auto& p = img.program;
  p.kind = InputKind::Tos;
  p.text_start = p.load_base = kTargetsBase;
  p.text_size = static_cast<std::uint32_t>(text.size());
  // The DATA size goes into the record alone; the header bytes keep zero for it. Code that reads
  // the header itself therefore sees just the TEXT size.
  p.data_size = static_cast<std::uint32_t>(data.size());
  p.text_end = p.data_start = kTargetsBase + p.text_size;
  // BSS is empty and begins where DATA ends, so the end of DATA is also the start and the end of
  // BSS.
  p.data_end = p.bss_start = p.bss_end = p.data_start + p.data_size;
  p.relocs = std::move(relocs);
  // Set even when the list is empty, so a program without relocations is still a relocatable one
  // with nothing to patch, unlike a raw image.
  p.has_relocs = true;
  return img;
}

// Packs each value as four big-endian bytes, the order in which the 68000 reads a long.
Bytes longs(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (const auto v : values) vq::put_be32(out, v);
  return out;
}

// Fakes that answer what the test configures and count the calls.
struct Fakes {
  bool stos_compiled = false;
  std::optional<IdentityNote> stos_note;
  std::vector<std::optional<GfaSignatureVariants>> gfa_flags;  // one per call, then none
  std::optional<std::vector<StosLineRecord>> lines;
  std::vector<StosLabelEntry> runtime_calls;
  SmartLabels smart;
  std::unordered_map<std::uint32_t, EmbeddedDspProgram> stored_dsp;
  HostDspReport uploads;
  // On by default, so the upload search runs unless a test switches it off.
  bool host_port_named = true;

  int stos_detections = 0;
  int gfa_calls = 0;
  int line_table_calls = 0;
  int smart_calls = 0;
  int dsp_calls = 0;
  Bytes dsp_text_seen;  // the TEXT the DSP finder read, and where it lay
  const std::uint8_t* dsp_text_at = nullptr;
  std::size_t host_bytes_seen = 0;
  std::optional<SmartLabelInput> smart_input;
  // Addresses the smart-label fake reads through the stage's accessor; the answers go to
  // probed_u16 in the same order, with nullopt where the accessor refuses.
  std::vector<std::uint32_t> probe_u16_at;
  std::vector<std::optional<std::uint16_t>> probed_u16;

  // Each lambda that reads or counts holds a pointer to this object, so the Fakes must outlive the
  // services made from it. Answers are looked up at call time, and counters add up when one Fakes
  // serves several runs.
  NamingServices services() {
    NamingServices s;
    s.detect_stos_compiled_program = [this](ByteView) {
      ++stos_detections;
      StosCompiledIdentity id;
      // A filled identity is what marks the program as compiled; otherwise it keeps its default.
      if (stos_compiled) id.identity = "compiled";
      return id;
    };
    s.stos_header_comment = [this](ByteView) { return stos_note; };
    s.gfa_pattern_flags_at = [this](ByteView) -> std::optional<GfaSignatureVariants> {
      // The call counter doubles as the index into the configured answers, so the first call gets
      // gfa_flags[0]. Once the list is used up the result is nullopt, a miss, rather than a read
      // past the end.
      const auto i = static_cast<std::size_t>(gfa_calls++);
      return i < gfa_flags.size() ? gfa_flags[i] : std::nullopt;
    };
    s.parse_stos_line_table = [this](ByteView) {
      ++line_table_calls;
      return lines;
    };
    s.parse_stos_banks = [](ByteView) { return std::optional<StosProgramLayout>(); };
    s.name_stos_runtime_calls = [this](AddressList, std::uint32_t, ByteView) {
      return runtime_calls;
    };
    s.detect_stos_compiler_extension = [](ByteView) {
      return std::optional<StosCompilerExtension>();
    };
    s.name_smart_labels = [this](const SmartLabelInput& in) {
      ++smart_calls;
      // The accessors read the stage's views, which live only for the call.
      for (const std::uint32_t a : probe_u16_at) probed_u16.push_back(in.read_u16(a));
      // The input is kept so that tests can look at it after the stage has returned. The callbacks
      // are cleared straight away, because a later call through the copy would reach views that
      // are gone.
      smart_input = in;
      smart_input->read_u16 = nullptr;
      smart_input->bytes_from = nullptr;
      smart_input->decode_at = nullptr;
      smart_input->text_at = nullptr;
      smart_input->vt52_tokens_at = nullptr;
      return smart;
    };
    s.find_embedded_dsp_programs = [this](ByteView, const DspImageLayout&, AddressList,
                                          const DspDecodeContext& context) {
      ++dsp_calls;
      // The content is copied for comparison after the run. The pointer beside it serves only to
      // compare identity, which tells a buffer that was handed in from one the stage made, and
      // must not be read through.
      dsp_text_seen.assign(context.text.begin(), context.text.end());
      dsp_text_at = context.text.data();
      return stored_dsp;
    };
    s.discover_host_dsp_programs = [this](ByteView b, const TosProgram&, vq::m68k::CpuModel,
                                          vq::m68k::FpuKind) {
      // The size alone shows whether the file header was part of the search. It stays 0 when the
      // search is not called at all, which one test relies on.
      host_bytes_seen = b.size();
      return uploads;
    };
    s.may_address_host_port = [this](ByteView, const TosProgram&, vq::m68k::CpuModel, vq::m68k::FpuKind) {
      return host_port_named;
    };
    return s;
  }
};

// The stage's inputs, made by hand, and its product once it has run.
struct StageRun {
  // The stage gets references or spans into these members, so a run has to stay in place while a
  // stage is working. Tests adjust views and extra_lines between construction and the call.
  Image img;
  DisOptions options;
  DiscoveryViews views;
  // Does not own its elements: the vector it is pointed at must outlive the call to setup.
  std::span<const ListingInsertion> extra_lines;
  TargetsState targets;
  explicit StageRun(Image image, DisOptions o = default_dis_options())
      : img(std::move(image)), options(std::move(o)) {}
  // Deleting the copy also keeps the compiler from declaring a move, so a run is built where it is
  // used.
  StageRun(const StageRun&) = delete;
  void names(Fakes& f) {
    // The services are a temporary that lives until the end of this full expression, long enough
    // for the whole stage call. The fakes behind them belong to the caller.
    targets = pointer_targets_and_names(PointerTargetInputs{.bytes = img.bytes,
                                                            .program = img.program,
                                                            .discovery = views,
                                                            .settings = target_settings(options)},
                                        f.services());
  }
  // The set-up stage over the run's inputs and options.
  SetupProduct setup(const PipelineServices& services) const {
    return run_setup(SetupInputs{.bytes = img.bytes,
                                 .program = img.program,
                                 .extra_seeds = {},
                                 .user_label_addresses = {},
                                 .inserted_lines = !extra_lines.empty(),
                                 .settings = setup_settings(options)},
                     services);
  }
};

TEST(PointerTargets, RelocatedLongsMustLieInsideTextDataAndTheFile) {
  // TEXT: one long; DATA: three longs. The last relocation's long would
  // straddle the end of DATA.
  const Bytes text = longs({0x20});
  const Bytes data = longs({0x04, 0x08, 0x0C});
  // TEXT takes 0x10000 to 0x10003 and DATA 0x10004 to 0x1000F, so the last whole long starts at
  // 0x1000C.
  const std::uint32_t last_long = kTargetsBase + 4 + 8;
  // Two of the four places hold a whole long. The one at 0x1000E would need bytes up to 0x10011,
  // and the one at base - 4 lies in front of TEXT.
  auto img = program_image(text, data, {kTargetsBase, last_long, last_long + 2, kTargetsBase - 4});
  auto targets = collect_reloc_targets(img.bytes, img.program);
  // The limits apply to the place that is relocated, not to the address it yields: 0x10020 is past
  // the end of DATA at 0x10010 and is still a target.
  EXPECT_EQ(targets, (AddressSet{kTargetsBase + 0x20, kTargetsBase + 0x0C}));

  // A header that claims more DATA than the file holds: the long must be in
  // the file as well.
  img.program.data_size += 8;
  // The place 0x10010 is inside the enlarged DATA size, but the file stops after 16 bytes of
  // sections, so there is nothing to read there.
  img.program.relocs = {last_long + 4};
  EXPECT_TRUE(collect_reloc_targets(img.bytes, img.program).empty());

  // Relocation addresses far past the program, near the top of memory.
  img.program.relocs = {0xFFFFFFFE, 0xFFFFFFFC};
  EXPECT_TRUE(collect_reloc_targets(img.bytes, img.program).empty());
}

TEST(PointerTargets, RawImageHasNone) {
  Bytes bytes(kTosHeaderSize, 0);
  // The second long looks like a small pointer, but a raw image has no relocation to say so, and
  // none may be inferred from its value.
  const Bytes code = longs({0x4E754E75, 0x00000004});
  bytes.insert(bytes.end(), code.begin(), code.end());
  const TosProgram raw = raw_image_program(0x1000, static_cast<std::uint32_t>(code.size()));
  EXPECT_TRUE(collect_reloc_targets(bytes, raw).empty());
}

TEST(PointerTargets, RelocatedTextDataAppliesEveryFittingRelocation) {
  // The sections are 12 bytes long. The relocations at +0 and +4 fit; the one at +10 would need
  // bytes 10 to 13, and the one at -2 starts before TEXT. The long at +8 thus keeps its 0x30.
  const auto img = program_image(longs({0x10}), longs({0x20, 0x30}),
                                 {kTargetsBase, kTargetsBase + 4, kTargetsBase + 10, kTargetsBase - 2});
  EXPECT_EQ(relocate_text_data(img.bytes, img.program),
            longs({kTargetsBase + 0x10, kTargetsBase + 0x20, 0x30}));
  // The file cut short inside DATA: what is there, relocated where it fits.
  auto cut = img;
  // Ten section bytes remain: two whole longs, both relocated, and the first half of the third,
  // which is passed through as it is.
  cut.bytes.resize(kTosHeaderSize + 10);
  const Bytes expected = {0x00, 0x01, 0x00, 0x10, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00};
  EXPECT_EQ(relocate_text_data(cut.bytes, cut.program), expected);
}

// The view gives the same bytes as the copy; without relocations it is the
// input itself, and only a program with relocations fills the store.
TEST(PointerTargets, RelocatedTextDataViewIsTheInputWhenNothingIsRelocated) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> relocs;
    // Applied after the two extra bytes are appended, so a case with 0 keeps them at the end of
    // the file and tests that the view leaves them out.
    std::size_t cut_to;  // the file's size; 0 for the whole
    bool in_place;
  };
  const Case cases[] = {
      {"no relocations", {}, 0, true},
      {"no relocations, the file cut inside DATA", {}, kTosHeaderSize + 10, true},
      {"no relocations, the header alone", {}, kTosHeaderSize, true},
      {"no relocations, less than a header", {}, 5, true},
      {"relocations", {kTargetsBase, kTargetsBase + 4}, 0, false},
      {"relocations, the file cut inside DATA", {kTargetsBase, kTargetsBase + 4}, kTosHeaderSize + 10, false},
  };
  for (const Case& c : cases) {
    auto img = program_image(longs({0x10}), longs({0x20, 0x30}), c.relocs);
    // Bytes past the sections are never part of the view.
    img.bytes.insert(img.bytes.end(), {0xAA, 0xBB});
    if (c.cut_to) img.bytes.resize(c.cut_to);
    // Starts with one stale byte, so the check for an empty store proves that the call clears it
    // and does not merely leave it alone.
    Bytes store = {0x01};
    const auto view = relocated_text_data_view(img.bytes, img.program, store);
    EXPECT_EQ(Bytes(view.begin(), view.end()), relocate_text_data(img.bytes, img.program)) << c.what;
    if (c.in_place) {
      EXPECT_TRUE(store.empty()) << c.what;
      // A file of 5 bytes or of the header alone gives an empty view, whose pointer carries no
      // meaning and is not compared.
      if (!view.empty()) {
        EXPECT_EQ(view.data(), img.bytes.data() + kTosHeaderSize) << c.what;
      }
    } else {
      // Here the view lies in the store, so it is valid only while the store lives and is not
      // resized.
      EXPECT_EQ(view.data(), store.data()) << c.what;
      EXPECT_EQ(view.size(), store.size()) << c.what;
    }
  }
}

// Each match is a bit mask of five library variants, and the vote intersects them. The masks 0x1F,
// 0x1C and 0x0C leave 0x0C: some variants but not all, so the runtime is recognised. An
// intersection of 0 contradicts itself, and 0x1F tells nothing apart. For 0xE4 only the low five
// bits count, which leaves 0x04.
TEST(GfaVote, NeedsThreeMatchesThatNameSomeButNotEveryLibrary) {
  struct Case {
    const char* what;
    std::vector<std::optional<GfaSignatureVariants>> flags;
    bool runtime;
  };
  using F = std::optional<GfaSignatureVariants>;
  const Case cases[] = {
      {"two matches", {F{0x1C}, F{0x1C}}, false},
      {"three matches, nothing in common", {F{0x1C}, F{0x03}, F{0x1C}}, false},
      {"three matches that fit every library", {F{0x1F}, F{0x1F}, F{0x1F}}, false},
      {"three matches with common libraries", {F{0x1F}, F{0x1C}, F{0x0C}}, true},
      {"misses do not count", {F{0x04}, std::nullopt, F{0x04}, std::nullopt}, false},
      {"bits above the five are ignored", {F{0xE4}, F{0xE4}, F{0xE4}}, true},
  };
  const Bytes text(64, 0x4E);
  for (const Case& c : cases) {
    std::vector<std::uint32_t> starts;
    // One start per configured answer, two bytes apart, so all of them fall inside the 64 bytes of
    // text and each answer gets its turn.
    for (std::uint32_t i = 0; i < c.flags.size(); ++i) starts.push_back(kTargetsBase + 2 * i);
    std::size_t call = 0;
    // The checked access throws if the vote asks more often than there are starts, which fails the
    // test instead of reading past the list.
    const auto flags_at = [&](std::span<const std::uint8_t>) { return c.flags.at(call++); };
    EXPECT_EQ(gfa_runtime_vote(text, kTargetsBase, 64, starts, flags_at), c.runtime) << c.what;
  }
}

TEST(GfaVote, AsksOnlyAboutRoutineStartsInTheText) {
  const Bytes text(16, 0);
  std::vector<std::size_t> sizes;
  const auto flags_at = [&](std::span<const std::uint8_t> code) -> std::optional<GfaSignatureVariants> {
    // The callback gets the text from the routine start to the end, so the size tells which start
    // was asked about: 16 bytes at +0, 10 at +6 and none at +16.
    sizes.push_back(code.size());
    return 0x04;
  };
  // Below the text, at its end (asked, with no bytes left) and past it.
  const std::vector<std::uint32_t> starts = {kTargetsBase - 2, kTargetsBase, kTargetsBase + 6, kTargetsBase + 16,
                                             kTargetsBase + 18};
  // The vote passes only because the start at the very end counts as well: +0 and +6 alone would
  // give two matches, one short of the three required.
  EXPECT_TRUE(gfa_runtime_vote(text, kTargetsBase, 16, starts, flags_at));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{16, 10, 0}));
}

TEST(GfaVote, RunsOnlyWithGfaAnnotationAndNoStosImage) {
  struct Case {
    bool annotate_gfa;
    bool stos;
    int calls;
    bool runtime;
  };
  // The fakes would give a winning vote in all three cases, so a count of 0 shows that the switch
  // or the STOS note stopped the vote before any code was matched.
  for (const Case c : {Case{true, false, 3, true}, Case{false, false, 0, false},
                       Case{true, true, 0, false}}) {
    DisOptions o = default_dis_options();
    o.annotate_gfa = c.annotate_gfa;
    StageRun r(program_image(Bytes(32, 0x4E), {}), o);
    // Exactly three routine starts, the smallest number with which the vote can succeed.
    r.views.routine_starts = {kTargetsBase, kTargetsBase + 8, kTargetsBase + 16};
    Fakes f;
    f.gfa_flags = {0x0C, 0x0C, 0x0C};
    if (c.stos) f.stos_note = IdentityNote{"compiled STOS program", 2, kFamilyStosCompiler};
    r.names(f);
    EXPECT_EQ(f.gfa_calls, c.calls) << c.annotate_gfa << c.stos;
    EXPECT_EQ(r.targets.gfa_runtime, c.runtime) << c.annotate_gfa << c.stos;
    EXPECT_EQ(r.targets.stos_image.has_value(), c.stos);
  }
}

TEST(SmartLabelStep, SkippedWithoutGfaSmartLabelsAndStdlib) {
  DisOptions o = default_dis_options();
  o.annotate_gfa = o.smart_labels = o.annotate_stdlib = false;
  StageRun r(program_image(Bytes(8, 0x4E), {}), o);
  Fakes f;
  // The fake has a name ready, so an empty label map proves that the pass was skipped and not that
  // it found nothing.
  f.smart.names = {{kTargetsBase, "NEVER"}};
  r.names(f);
  EXPECT_EQ(f.smart_calls, 0);
  EXPECT_TRUE(r.targets.named_labels.empty());
  EXPECT_FALSE(r.targets.gfa_runtime);
  // Any one of the three switches runs the pass.
  o.annotate_stdlib = true;
  // A fresh run with the same fakes. The call count is still 0 from the first run, so 1 here
  // belongs to this run alone.
  StageRun again(program_image(Bytes(8, 0x4E), {}), o);
  again.names(f);
  EXPECT_EQ(f.smart_calls, 1);
  EXPECT_EQ(again.targets.named_labels.at(kTargetsBase), "NEVER");
}

TEST(SmartLabelStep, PassGetsTheStageSetsAndItsResultIsKept) {
  DisOptions o = default_dis_options();
  o.annotate_stdlib = true;
  o.smart_labels = false;
  // TEXT is 8 bytes and DATA 4. The only relocation is at +4 and turns the stored 8 into base + 8,
  // the start of DATA; the 0x0C in DATA is not relocated and stays a plain number.
  auto img = program_image(longs({0x4E714E75, 0x00000008}), longs({0x0000000C}), {kTargetsBase + 4});
  img.program.symbols = {{"main", kTargetsBase, 0, true, SymbolSegment::Text},
                         {"_L10000", kTargetsBase + 4, 0, false, SymbolSegment::Text}};
  StageRun r(std::move(img), o);
  auto& d = r.views;
  d.auto_labels = {kTargetsBase + 2};
  d.island_hint_starts = {kTargetsBase + 0x20};
  d.walked_pointer_targets = {kTargetsBase + 0x24};
  d.code_ref_targets = {kTargetsBase + 0x28};
  // Given out of order on purpose: the pass must receive the instruction starts sorted.
  d.flow_insn_starts = {kTargetsBase + 2, kTargetsBase};
  Fakes f;
  // In turn: the two halves of the relocated long, an address below the image, the low word of the
  // long in DATA, and the first address past DATA.
  f.probe_u16_at = {kTargetsBase + 4, kTargetsBase + 6, kTargetsBase - 2, kTargetsBase + 10, kTargetsBase + 12};
  f.smart.names = {{kTargetsBase + 8, "STR_X"}};
  f.smart.c_runtime_addresses = {kTargetsBase + 8};
  r.names(f);
  ASSERT_TRUE(f.smart_input);
  const SmartLabelInput& in = *f.smart_input;
  EXPECT_FALSE(in.smart_labels);
  EXPECT_TRUE(in.include_c_libraries);
  EXPECT_TRUE(in.analyse_basepage);
  EXPECT_EQ(in.instruction_starts, (std::vector<std::uint32_t>{kTargetsBase, kTargetsBase + 2}));
  // Reserved names ("_L...") are no usable symbols.
  EXPECT_EQ(in.named_addresses, (AddressSet{kTargetsBase}));
  EXPECT_EQ(in.names_in_use, (std::unordered_set<std::string>{"main"}));
  // The relocation target, the automatic label, the island hint and the walked pointer target. The
  // code reference at +0x28 is left out here, although it does appear in the label targets below.
  EXPECT_EQ(in.label_addresses, (AddressSet{kTargetsBase + 8, kTargetsBase + 2,
                                                                   kTargetsBase + 0x20, kTargetsBase + 0x24}));
  const auto& lt = r.targets.label_targets;
  // Checks membership only, so further entries would not fail the test. The last address, base +
  // 12, is the end of DATA, where BSS starts.
  for (const std::uint32_t a : {kTargetsBase, kTargetsBase + 2, kTargetsBase + 8, kTargetsBase + 0x20, kTargetsBase + 0x24, kTargetsBase + 0x28, kTargetsBase + 8 + 4}) {
    EXPECT_TRUE(lt.contains(a)) << std::hex << a;
  }
  // The image reads through the relocated TEXT+DATA.
  using W = std::optional<std::uint16_t>;
  // The long at +4 reads as 0x00010008 after relocation, hence 0x0001 and 0x0008; the file itself
  // holds 0x0000 in the upper half. Addresses outside the sections give nullopt, not zero.
  EXPECT_EQ(f.probed_u16, (std::vector<W>{0x0001, 0x0008, std::nullopt, 0x000C, std::nullopt}));
  EXPECT_EQ(r.targets.named_labels.at(kTargetsBase + 8), "STR_X");
  // The addresses the pass reports as C runtime are kept as claims of their own, beside the name
  // for the same address.
  EXPECT_EQ(r.targets.smart_label_claims, (AddressSet{kTargetsBase + 8}));
}

TEST(StosNames, LineTableNamesTheCodeAfterEachRecord) {
  // A record is a line number and an offset, and the label goes two bytes past that offset: 0x1A
  // gives base + 0x1C. The offset 0xFFFFFFFF has to be dropped, as adding the base and 2 would
  // wrap to 0x10001, an address that looks valid.
  const auto entries = stos_line_labels(
      std::vector<StosLineRecord>{{10, 0}, {20, 0x1A}, {30, 0xFFFFFFFF}}, kTargetsBase);
  EXPECT_EQ(entries, (std::vector<StosLabelEntry>{{"LINE_10", kTargetsBase + 2, kStosLabelLine},
                                                  {"LINE_20", kTargetsBase + 0x1C, kStosLabelLine}}));
}

TEST(StosNames, HeaderTextIsCutToTheFile) {
  // Six bytes follow the header, so a declared size of 4 is honoured as it stands, while a larger
  // one is limited to 6.
  Bytes file(kTosHeaderSize + 6, 0);
  file[5] = 4;  // TEXT size 4
  EXPECT_EQ(stos_header_text(file).size(), 4u);
  file[4] = 1;  // 260: more than the file holds
  EXPECT_EQ(stos_header_text(file).size(), 6u);
  // Twenty bytes are less than a header. The result is empty although the size field is there and
  // claims a huge TEXT.
  EXPECT_TRUE(stos_header_text(Bytes(20, 0xFF)).empty());
  EXPECT_TRUE(stos_header_text({}).empty());
}

TEST(StosNames, OnlyForCompiledProgramsUnderStosAnnotation) {
  for (const bool annotate : {true, false}) {
    DisOptions o = default_dis_options();
    o.annotate_stos = annotate;
    StageRun r(program_image(Bytes(16, 0x4E), {}), o);
    // Makes +8 the one address of the runtime calls that something points at. The call at +12 has
    // no such label and so tests the filter.
    r.views.auto_labels = {kTargetsBase + 8};
    Fakes f;
    f.stos_compiled = true;
    f.lines = std::vector<StosLineRecord>{{10, 0}};
    f.runtime_calls = {{"PRINT", kTargetsBase + 8, kStosLabelRoutine},
                       {"OLD", kTargetsBase + 12, kStosLabelRoutine},
                       {"INPUT", kTargetsBase + 8, kStosLabelRoutine}};
    r.names(f);
    // Detection does not depend on the annotation switch; the switch governs only the names drawn
    // from it.
    EXPECT_TRUE(r.targets.stos_compiled);
    EXPECT_EQ(f.line_table_calls, annotate ? 1 : 0);
    if (!annotate) {
      EXPECT_TRUE(r.targets.stos_routine_symbols.empty());
      EXPECT_TRUE(f.smart_input->earlier_candidates.empty());
      continue;
    }
    std::vector<std::string> names;
    for (const auto& c : f.smart_input->earlier_candidates) names.push_back(c.name);
    // Line labels come first, then the runtime calls in the order given. Both names for +8 stay in
    // the list: duplicates and unreferenced addresses are sorted out only for the routine symbols.
    EXPECT_EQ(names, (std::vector<std::string>{"LINE_10", "PRINT", "OLD", "INPUT"}));
    EXPECT_EQ(f.smart_input->earlier_candidates[0].address, kTargetsBase + 2);
    EXPECT_EQ(f.smart_input->earlier_candidates[0].priority, kStosLabelLine);
    // A later entry for one address replaces the earlier name; an address
    // nothing points at gives no routine symbol.
    ASSERT_EQ(r.targets.stos_routine_symbols.size(), 1u);
    EXPECT_EQ(r.targets.stos_routine_symbols[0].name, "INPUT");
    EXPECT_EQ(r.targets.stos_routine_symbols[0].value, kTargetsBase + 8);
    EXPECT_EQ(r.targets.stos_routine_symbols[0].segment, SymbolSegment::Text);
  }
}

// The name is a prefix, the kind and the offset from the base in upper-case hex, padded to at
// least four digits: 0x3A gives 003A, while 0x12345 keeps its five. A known kind wins over the
// upload routine, as the Transfer case shows, and with neither the name falls back to PROG.
TEST(DspNames, LabelFollowsKindThenUploadRoutine) {
  struct Case {
    std::uint32_t offset;
    std::optional<DspProgramKind> kind;
    std::optional<std::string> routine;
    const char* name;
  };
  const Case cases[] = {
      {0x3A, std::nullopt, "Dsp_LodToBinary", "DSP_LOD_003A"},
      {0x12345, std::nullopt, "Dsp_LodToBinary", "DSP_LOD_12345"},
      {0x3A, std::nullopt, "Dsp_ExecBoot", "DSP_BOOT_003A"},
      {0x3A, std::nullopt, "Dsp_ExecProg", "DSP_PROG_003A"},
      {0x3A, std::nullopt, std::nullopt, "DSP_PROG_003A"},
      {0x100, DspProgramKind::Transfer, "Dsp_LodToBinary", "DSP_TRANSFER_0100"},
      {0, DspProgramKind::Boot, std::nullopt, "DSP_BOOT_0000"},
  };
  for (const Case& c : cases) {
    DspProgramRecord record;
    record.kind = c.kind;
    record.upload_routine = c.routine;
    EXPECT_EQ(dsp_program_label(kTargetsBase + c.offset, kTargetsBase, record), c.name) << c.name;
  }
}

TEST(DspNames, TableFromStoredImagesAndUploadsNamedAfterSmartNames) {
  StageRun r(program_image(Bytes(0x200, 0), {}));
  Fakes f;
  EmbeddedDspProgram stored;
  // Covers +0x3A up to but not including +0x7A, so the upload at +0x50 falls inside it and the one
  // at +0x180 does not.
  stored.finding.address = kTargetsBase + 0x3A;
  stored.finding.byte_size = 0x40;
  stored.reference = DspProgramReference{kTargetsBase + 0x10, "Dsp_LodToBinary"};
  f.stored_dsp = {{kTargetsBase + 0x3A, stored}};
  // The same program at a second address, for which the smart pass has a name as well. The result
  // has to keep SOUND_CODE and not replace it with DSP_LOD_0100.
  EmbeddedDspProgram named = stored;
  named.finding.address = kTargetsBase + 0x100;
  f.stored_dsp.emplace(kTargetsBase + 0x100, named);
  // Inside the first stored program: not added. Outside: a record.
  const auto upload = [](std::uint32_t address, DspProgramKind kind, std::optional<std::string> uploader) {
    HostDspFinding u;
    u.address = address;
    u.length = 8;
    u.kind = kind;
    u.uploader = std::move(uploader);
    return u;
  };
  f.uploads.findings = {upload(kTargetsBase + 0x50, DspProgramKind::Prog, std::nullopt),
                        upload(kTargetsBase + 0x180, DspProgramKind::Boot, "Dsp_ExecBoot")};
  f.smart.names = {{kTargetsBase + 0x100, "SOUND_CODE"}};
  r.names(f);
  const auto& t = r.targets;
  // Two stored programs and the one upload outside them.
  EXPECT_EQ(t.dsp_program_table.size(), 3u);
  EXPECT_FALSE(t.dsp_program_table.contains(kTargetsBase + 0x50));
  EXPECT_EQ(t.named_labels.at(kTargetsBase + 0x3A), "DSP_LOD_003A");
  EXPECT_EQ(t.named_labels.at(kTargetsBase + 0x100), "SOUND_CODE");
  EXPECT_EQ(t.named_labels.at(kTargetsBase + 0x180), "DSP_BOOT_0180");
  EXPECT_EQ(t.named_addrs,
            (std::vector<std::uint32_t>{kTargetsBase + 0x3A, kTargetsBase + 0x100, kTargetsBase + 0x180}));
  // For a program with a header the upload search gets the whole file, header included.
  EXPECT_EQ(f.host_bytes_seen, r.img.bytes.size());
}

// Bytes that name no host port: no upload search, and the stored images
// alone make the table.
TEST(DspNames, NoUploadSearchWithoutAHostPort) {
  StageRun r(program_image(Bytes(0x200, 0), {}));
  Fakes f;
  EmbeddedDspProgram stored;
  stored.finding.address = kTargetsBase + 0x3A;
  stored.finding.byte_size = 0x40;
  f.stored_dsp = {{kTargetsBase + 0x3A, stored}};
  HostDspFinding u;
  u.address = kTargetsBase + 0x180;
  u.length = 8;
  u.kind = DspProgramKind::Boot;
  // An upload is ready to be found, so a table of one entry shows that the search was not made.
  f.uploads.findings = {u};
  f.host_port_named = false;
  r.names(f);
  EXPECT_EQ(f.host_bytes_seen, 0u);
  ASSERT_EQ(r.targets.dsp_program_table.size(), 1u);
  // Without a kind or a reference to an upload routine, the name uses the PROG fallback.
  EXPECT_EQ(r.targets.named_labels.at(kTargetsBase + 0x3A), "DSP_PROG_003A");
  EXPECT_EQ(r.targets.named_addrs, std::vector<std::uint32_t>{kTargetsBase + 0x3A});
}

TEST(DspNames, NoTableWithoutDisasmDsp) {
  DisOptions o = default_dis_options();
  o.disasm_dsp = false;
  StageRun r(program_image(Bytes(0x40, 0), {}), o);
  Fakes f;
  EmbeddedDspProgram stored;
  stored.finding.byte_size = 4;
  // The finder would report a program if asked, so the empty table comes from the switch alone.
  f.stored_dsp = {{kTargetsBase, stored}};
  r.names(f);
  EXPECT_EQ(f.dsp_calls, 0);
  EXPECT_TRUE(r.targets.dsp_program_table.empty());
  EXPECT_TRUE(r.targets.named_labels.empty());
}

// The finder reads the relocated TEXT: the run's own copy where the stage
// is handed one, else one the stage makes.
TEST(DspNames, TheFinderReadsTheRunsRelocatedText) {
  const auto img = program_image(longs({0x10, 0x4E754E75}), {}, {kTargetsBase});
  const Bytes relocated = relocate_text(img.bytes, img.program);
  // Guards the test itself: if relocation changed nothing, the finder could read the raw file
  // bytes and the comparison below would still pass.
  ASSERT_NE(Bytes(img.bytes.begin() + kTosHeaderSize, img.bytes.begin() + kTosHeaderSize + 8), relocated);
  for (const bool given : {true, false}) {
    Fakes f;
    const DiscoveryViews views;
    pointer_targets_and_names(
        PointerTargetInputs{.bytes = img.bytes,
                            .program = img.program,
                            .discovery = views,
                            .settings = target_settings(default_dis_options()),
                            .loaded_text = given ? std::span<const std::uint8_t>(relocated)
                                                 : std::span<const std::uint8_t>{}},
        f.services());
    ASSERT_EQ(f.dsp_calls, 1) << given;
    EXPECT_EQ(f.dsp_text_seen, relocated) << given;
    if (given) {
      // The same address, not just the same content: the text handed in is used in place, without
      // another copy. There is no such address to compare when the stage makes the text itself.
      EXPECT_EQ(f.dsp_text_at, relocated.data());
    }
  }
}

TEST(DspNames, RawImageUploadsAreSoughtWithoutTheZeroHeader) {
  Bytes bytes(kTosHeaderSize, 0);
  bytes.resize(kTosHeaderSize + 10, 0x4E);
  // The bytes carry a block of zeros the size of a header in front of the ten bytes of code, while
  // the record describes those ten bytes only.
  Image img{bytes, raw_image_program(0x1000, 10)};
  StageRun r(std::move(img));
  Fakes f;
  r.names(f);
  EXPECT_EQ(f.host_bytes_seen, 10u);
}

TEST(NamedAddrs, UnionOfPointerTargetsDataReferencesAndNames) {
  // The longs at +0 and +4 are relocated to base + 8 and base + 4, in descending order, so the
  // sorted list cannot simply be the order of discovery.
  auto img = program_image(longs({0x08, 0x04, 0x4E754E75}), {}, {kTargetsBase, kTargetsBase + 4});
  StageRun r(std::move(img));
  r.views.island_hint_starts = {kTargetsBase + 8, kTargetsBase + 0x30};
  r.views.walked_pointer_targets = {kTargetsBase + 0x40};  // not a named address
  Fakes f;
  f.smart.names = {{kTargetsBase + 0x30, "BUF"}, {kTargetsBase + 2, "X"}};
  r.names(f);
  // +8 is both a relocation target and an island hint, and +0x30 both a hint and a name; each
  // appears once. The name at +2 is included although nothing points at it.
  EXPECT_EQ(r.targets.named_addrs,
            (std::vector<std::uint32_t>{kTargetsBase + 2, kTargetsBase + 4, kTargetsBase + 8, kTargetsBase + 0x30}));
  EXPECT_EQ(r.targets.sorted_reloc_targets, (std::vector<std::uint32_t>{kTargetsBase + 4, kTargetsBase + 8}));
  EXPECT_EQ(r.targets.bounds.text_end, kTargetsBase + 12);
}

TEST(RunSetup, CompiledStosTurnsDiscoveryOnOnlyUnderStosAnnotation) {
  // With every other switch that calls for discovery off, the outcome hangs on the STOS annotation
  // and the detector alone.
  DisOptions quiet = default_dis_options();
  quiet.annotate_hw = quiet.annotate_traps = quiet.smart_labels = quiet.annotate_vt52 = false;
  quiet.spacing = quiet.annotate_gfa = quiet.annotate_stdlib = quiet.annotate_basepage = false;
  quiet.disasm_dsp = false;
  struct Case {
    bool annotate_stos;
    bool compiled;
    bool flag;
    int asked;
  };
  for (const Case c : {Case{true, true, true, 1}, Case{true, false, false, 1},
                       Case{false, true, false, 0}}) {
    DisOptions o = quiet;
    o.annotate_stos = c.annotate_stos;
    int asked = 0;
    // The detector is passed as a callback so that it runs only when its answer matters. With the
    // STOS annotation off it is not called, even though it would say yes.
    EXPECT_EQ(discovery_flag_for(discovery_switches(o), [&] { ++asked; return c.compiled; }), c.flag);
    EXPECT_EQ(asked, c.asked);
  }
  // A switch that needs discovery answers before the STOS detector is asked.
  int asked = 0;
  // The callback answers false, yet the flag is true: with the default options the decision is
  // made without it.
  EXPECT_TRUE(discovery_flag_for(discovery_switches(default_dis_options()), [&] { ++asked; return false; }));
  EXPECT_EQ(asked, 0);
}

TEST(RunSetup, StageAsksTheStosDetectorOfItsServices) {
  DisOptions o = default_dis_options();
  o.annotate_hw = o.annotate_traps = o.smart_labels = o.annotate_vt52 = false;
  o.spacing = o.annotate_gfa = o.annotate_stdlib = o.annotate_basepage = false;
  o.disasm_dsp = false;
  StageRun r(program_image(Bytes(4, 0x4E), {}), o);
  PipelineServices services;
  bool flag_seen = false;
  // Stands in for the discovery walk and records the flag it is handed, so the test sees that the
  // decision reaches the walk and not only the set-up's product.
  services.discover_code = [&](std::span<const std::uint8_t>, const TosProgram&, bool flag,
                               vq::m68k::CpuModel, vq::m68k::FpuKind, bool,
                               std::span<const std::uint32_t>, std::span<const std::uint8_t>) {
    flag_seen = flag;
    return CodeDiscovery{};
  };
  Fakes f;
  f.stos_compiled = true;
  // The detector is reached through the naming services, and f has to stay alive until the set-up
  // has run.
  services.naming = f.services();
  EXPECT_TRUE(r.setup(services).setup.discovery_flag);
  EXPECT_TRUE(flag_seen);
}

// Every line's address costs the walk 8 bytes a line: the set-up asks for
// them for the offset column, the user comments and the inserted lines, and
// for nothing else, C library recognition included.
TEST(RunSetup, LineAddressesAreKeptExactlyForTheirReaders) {
  // Declared outside the loop because the runs refer to it through a span.
  const std::vector<ListingInsertion> inserted = {{kTargetsBase, "; here\n", std::nullopt}};
  struct Case {
    const char* what;
    bool offsets;
    bool comment;
    bool inserted_line;
    bool kept;
  };
  const Case cases[] = {
      {"no reader", false, false, false, false},
      {"the offset column", true, false, false, true},
      {"a user comment", false, true, false, true},
      {"an inserted line", false, false, true, true},
      {"all three", true, true, true, true},
  };
  for (const auto& c : cases) {
    // Each case runs with library recognition on and off and must give the same result, which
    // shows that the switch has no say in it.
    for (const bool stdlib : {true, false}) {
      DisOptions o = default_dis_options();
      o.annotate_stdlib = stdlib;
      o.annotate_offsets = c.offsets;
      if (c.comment) o.comments = {{"here", "--comment", 0, kTargetsBase}};
      StageRun r(program_image(Bytes{0x4E, 0x75}, {}), o);
      if (c.inserted_line) r.extra_lines = inserted;
      EXPECT_EQ(r.setup(default_pipeline_services()).setup.keep_line_notes, c.kept)
          << c.what << ", stdlib " << stdlib;
    }
  }
}

// Code discovery's PC-relative data references reach the data-run search:
// text read through LEA d16(PC) at an address no instruction starts at is
// one; an operand that points at an instruction is not.
TEST(RunSetup, CodeDiscoverysPcRelativeDataReferencesReachTheDataRunSearch) {
  // The displacement counts from the extension word, two bytes into the instruction: 2 + 0x0B =
  // 0x0D for the first LEA and 6 + 2 = 8 for the second. The pad byte puts the text at an odd
  // address, where no 68000 instruction can start.
  const Bytes text = {
      0x41, 0xFA, 0x00, 0x0B,  // +0  LEA +$D(PC),A0: the text
      0x43, 0xFA, 0x00, 0x02,  // +4  LEA +$8(PC),A1: the RTS
      0x4E, 0x75,              // +8  RTS
      0x4E, 0x71,              // +$A NOP
      0x00, 'H', 'i', 0x00,    // +$C a pad byte, then the text at +$D
  };
  StageRun r(program_image(text, {}), default_dis_options());
  // Runs the real discovery, not a fake, so the references are taken from the decoded
  // instructions.
  const AddressSet refs = r.setup(default_pipeline_services()).pc_data_refs;
  EXPECT_EQ(std::vector<std::uint32_t>(refs.begin(), refs.end()),
            (std::vector<std::uint32_t>{kTargetsBase + 0xD}));
}

// The fixed names are tried in one order, then dc24_1, dc24_2 and so on until one is free. With
// the fixed names and the first two numbers taken, the result is dc24_3.
TEST(Dc24MacroName, FirstFreeNameThenNumbered) {
  struct Case {
    std::vector<std::string> used;
    const char* name;
  };
  const Case cases[] = {
      {{}, "dc24"},
      {{"DC24"}, "dc24"},  // names are compared as written
      {{"dc24"}, "_dc24"},
      {{"dc24", "_dc24"}, "__dc24"},
      {{"dc24", "_dc24", "__dc24"}, "dsp_dc24"},
      {{"dc24", "_dc24", "__dc24", "dsp_dc24"}, "dsp_word24"},
      {{"dc24", "_dc24", "__dc24", "dsp_dc24", "dsp_word24"}, "dc24_1"},
      {{"dc24", "_dc24", "__dc24", "dsp_dc24", "dsp_word24", "dc24_1", "dc24_2"}, "dc24_3"},
  };
  for (const Case& c : cases) {
    const std::unordered_set<std::string> used(c.used.begin(), c.used.end());
    // The picker knows the names in use only through this predicate, which tells it whether a
    // candidate is taken.
    EXPECT_EQ(pick_dc24_macro_name([&](std::string_view n) { return used.contains(std::string(n)); }),
              c.name);
  }
}


TEST(ImageCallbacks, BytesAndVt52StopAtTheEndOfTheView) {
  const Bytes bytes = {0x1B, 'E', 'H', 'i', 0x00};
  const CodeImage view{0x1000, bytes};
  const AddressSet none;
  const ImageCallbacks c = make_image_callbacks(view, 0x1000, none);
  // The view covers 0x1000 to 0x1004, so +5 is the first address outside and +4 still leaves one
  // byte. 0x0FFF tests the lower side, where an unsigned subtraction of the base would wrap to a
  // huge offset.
  EXPECT_EQ(c.bytes_from(0x1000 + 5), std::nullopt);
  ASSERT_TRUE(c.bytes_from(0x1000 + 4));
  EXPECT_EQ(c.bytes_from(0x1000 + 4)->size(), 1u);
  EXPECT_EQ(c.bytes_from(0x0FFF), std::nullopt);
  EXPECT_EQ(c.vt52_tokens_at(0x1000 + 5), std::nullopt);
  EXPECT_EQ(c.vt52_tokens_at(0x0FFF), std::nullopt);
  EXPECT_EQ(c.vt52_tokens_at(0x1000 + 2), std::nullopt);  // no ESC first
  const auto tokens = c.vt52_tokens_at(0x1000);
  // ESC E is one token and the text up to the NUL the other, so the text is at index 1.
  ASSERT_TRUE(tokens);
  ASSERT_EQ(tokens->size(), 2u);
  EXPECT_EQ(std::get<Vt52Text>((*tokens)[1]).text, "Hi");
}

TEST(ImageCallbacks, UnterminatedTextCountsOnlyOutsideTheText) {
  // "HELLO" runs into a label at +5 with no terminator; "BYE" ends with NUL.
  const Bytes bytes = {'H', 'E', 'L', 'L', 'O', 'X', 'Y', 0x01, 'B', 'Y', 'E', 0x00};
  const CodeImage view{0x1000, bytes};
  // The label falls on the X, directly behind HELLO. Outside TEXT it can end a string that has no
  // NUL.
  const AddressSet labels = {0x1005};
  struct Case {
    // Decides which rule applies: with 0x1100 the whole view counts as TEXT, with 0x1000 none of
    // it does. BYE is accepted inside TEXT because of its NUL, while XY is refused even outside,
    // as it runs into the byte 0x01 with neither a NUL nor a label to end it.
    std::uint32_t text_end;
    std::uint32_t at;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {0x1100, 0x1000, std::nullopt},  // in the TEXT
      {0x1000, 0x1000, "HELLO"},       // the same bytes in DATA
      {0x1100, 0x1008, "BYE"},
      {0x1000, 0x1005, std::nullopt},  // "XY" then a control byte
  };
  for (const Case& c : cases) {
    const ImageCallbacks cb = make_image_callbacks(view, c.text_end, labels);
    EXPECT_EQ(cb.text_at(c.at), c.text) << std::hex << c.text_end << " " << c.at;
  }
}

}  // namespace
}  // namespace zuviz
