#include "pipeline/walk_handoff.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "core/listing_readback.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/kept_names.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/raw_branch.hpp"
#include "pipeline/stage_runner.hpp"
#include "labels/label_refs.hpp"
#include "report/verify.hpp"
#include "run_harness.hpp"

namespace zuviz {
namespace {

using Names = std::unordered_set<std::string>;

ProgramSymbol text_symbol(std::string name, std::uint32_t value) {
  return ProgramSymbol{.name = std::move(name), .value = value, .segment = SymbolSegment::Text};
}

TEST(KeptLabelNames, UserNamesKeysThatAreNamesAndSymbols) {
  struct Case {
    const char* what;
    const char* key;
    const char* name;
    Names expected;
  };
  const Case cases[] = {
      {"a key at an address adds only the label name", "$1000", "Start", {"start"}},
      {"decimal and 0x keys are addresses too", "0x1000", "A", {"a"}},
      {"a key that is a name adds both, lower-cased", "MainLoop", "Entry_X",
       {"entry_x", "mainloop"}},
      {"nine hexadecimal digits do not fit: the key is text", "$123456789", "Far",
       {"far", "$123456789"}},
      {"a key beyond 64 bits is text as well", "0xFFFFFFFFFFFFFFFFF", "Big",
       {"big", "0xfffffffffffffffff"}},
  };
  for (const auto& c : cases) {
    const std::vector<UserLabel> labels = {UserLabel{c.key, c.name, "--label", 0}};
    EXPECT_EQ(collect_kept_label_names(labels, {}), c.expected) << c.what;
  }
  // Only A-Z are lowered; symbols join the user's names.
  const std::vector<ProgramSymbol> symbols = {text_symbol("MAIN", 0x10),
                                              text_symbol("\xC3\x84rger", 0x20)};
  EXPECT_EQ(collect_kept_label_names({}, symbols), (Names{"main", "\xC3\x84rger"}));
}

RawEquateInputs raw_inputs(std::span<const std::pair<std::string, std::uint32_t>> symbols,
                           const Names& user, std::string_view keyword) {
  RawEquateInputs in;
  in.symbol_equates = symbols;
  in.user_equate_names = &user;
  in.keyword = keyword;
  return in;
}

// The raw image's equates of `listing`, from the names the verification
// reader finds in it: its label lines in order, and the names its
// statements refer to (the walk notes the same names as it writes them).
std::string equates_of(std::string_view listing, const RawEquateInputs& in) {
  NotedNames defined;
  NotedNames used;
  for (const auto line : collect_lines(listing)) {
    if (const auto name = label_of_listing_line(line)) defined.note(*name);
  }
  for (const auto& [name, count] : read_back_listing(listing).references) used.note(name);
  return raw_image_equates(defined, used, in);
}

TEST(RawImageEquates, OnlyUserEquateNamesThatNoLabelDefines) {
  using Equates = std::vector<std::pair<std::string, std::uint32_t>>;
  const Equates symbols = {{"FOO", 0x10}, {"BAR", 0x20}, {"FOO", 0x30}, {"start", 0x40}};
  const std::string listing = "start:\n    rts\n";
  struct Case {
    const char* what;
    Names user;
    const char* keyword;
    std::string expected;
  };
  const Case cases[] = {
      {"an empty user equate table writes nothing", {}, "EQU", ""},
      {"the first of two equates of one name", {"FOO"}, "EQU", "FOO EQU $00000010\n"},
      {"a label of the listing is not equated", {"start", "BAR"}, "EQU", "BAR EQU $00000020\n"},
      {"the dialect's keyword", {"BAR"}, ".equ", "BAR .equ $00000020\n"},
      {"symbol order, not user order", {"BAR", "FOO"}, "equ",
       "FOO equ $00000010\nBAR equ $00000020\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equates_of(listing, raw_inputs(symbols, c.user, c.keyword)), c.expected) << c.what;
  }
  const Names foo{"FOO"};
  EXPECT_EQ(equates_of(listing, raw_inputs({}, foo, "EQU")), "");
  // The full 32 bits of a value are written.
  const Equates high = {{"TOP", 0xFFFFFFFEu}};
  const Names top{"TOP"};
  EXPECT_EQ(equates_of("", raw_inputs(high, top, "EQU")), "TOP EQU $FFFFFFFE\n");
}

// A ROM's walk can name a place inside a line it writes whole (a string read
// as code, an odd branch target): the listing must still define every name,
// from the nearest label below it when one stands within an item's reach
// (the text then assembles alike at any origin), else by its address.
TEST(RawImageEquates, GeneratedLabelsUsedButNotDefinedGetTheirAddress) {
  const std::string listing =
      "    ORG     $00FC0000\n"
      "_L0000:\n"
      "    LEA       _L0A39(PC),A1\n"
      "    BVC.S     _L5679\n"
      "    BRA.S     _L0000\n"
      "    PEA       _L0A39(PC)\n"
      "    dc.l      _T0010,FOO\n";
  const Names none;
  RawEquateInputs in = raw_inputs({}, none, "EQU");
  in.label_base = 0xFC0000;
  EXPECT_EQ(equates_of(listing, in),
            "_L0A39 EQU $00FC0A39\n_L5679 EQU $00FC5679\n_T0010 EQU _L0000+16\n");

  // EmuTOS at $FC0000: "Boot time" at $FC5133, inside a line that begins at
  // the label $FC5128, is pushed PC-relative.
  const std::string rom =
      "    ORG     $00FC0000\n"
      "_L5128:\n"
      "    dc.b      'ST-RAM',$00,'%lu %s',$00\n"
      "_L5400:\n"
      "    PEA       _L5133(PC)\n"
      "    PEA       _L5501(PC)\n";
  EXPECT_EQ(equates_of(rom, in), "_L5133 EQU _L5128+11\n_L5501 EQU $00FC5501\n");

  // With a label start the digits count from it; a user equate of the same
  // name is written once, as the user's.
  const std::string started = "    BRA.S     _L1002\n    BRA.S     _L1004\n";
  const std::vector<std::pair<std::string, std::uint32_t>> equates = {{"_L1004", 0x42}};
  const Names user{"_L1004"};
  in = raw_inputs(equates, user, "equ");
  in.label_base = 0x200;
  in.label_start = 0x1000;
  EXPECT_EQ(equates_of(started, in), "_L1004 equ $00000042\n_L1002 equ $00000202\n");
}

// No equate for a generated name that the listing defines, or that only a
// comment or a string mentions (no statement uses it).
TEST(RawImageEquates, NoneForDefinedNamesOrMentionsOutsideOperands) {
  const Names none;
  RawEquateInputs in = raw_inputs({}, none, "EQU");
  in.label_base = 0xFC0000;
  const char* listings[] = {
      "_L0000:\n    BRA.S     _L0000\n_T0010:\n    dc.l      _T0010\n",
      "_L0000:\n    BRA.S     _L0000  ; not _L0A39\n",
      "_L0000:\n    dc.b      '_L0A39',0\n    BRA.S     _L0000\n",
      "    dc.l      X_L0A39\n",
      "",
  };
  for (const char* listing : listings) EXPECT_EQ(equates_of(listing, in), "") << listing;
}

// A place inside a string that got a name of its own counts from that name
// as from a generated label; a name the listing no longer defines (stripped
// after the walk) anchors nothing.
TEST(RawImageEquates, NamedLabelsAnchorPlacesInsideTheirItems) {
  const std::string rom =
      "    ORG     $00FC0000\n"
      "STR_BOOT_TIME:\n"
      "    dc.b      'ST-RAM',$00,'Boot time',$00\n"
      "_L5400:\n"
      "    PEA       _L5130(PC)\n"
      "    PEA       _L5501(PC)\n";
  const std::vector<std::pair<std::uint32_t, std::string>> walked = {{0xFC5128, "STR_BOOT_TIME"},
                                                                     {0xFC5480, "STRIPPED"}};
  const Names none;
  RawEquateInputs in = raw_inputs({}, none, "EQU");
  in.label_base = 0xFC0000;
  in.walk_labels = walked;
  EXPECT_EQ(equates_of(rom, in), "_L5130 EQU STR_BOOT_TIME+8\n_L5501 EQU $00FC5501\n");
}

// The anchor of a reference is the nearest label at or below its place
// that the listing defines, however far apart the two lines are, and only
// within an item's reach of 256 bytes.
TEST(RawImageEquates, NearestLabelWithinReachAnchors) {
  const Names none;
  struct Case {
    const char* what;
    std::string listing;
    std::optional<std::uint32_t> label_start;
    std::optional<std::string_view> label_prefix;
    std::string expected;
  };
  const Case cases[] = {
      {"exactly 256 bytes below", "_L5000:\n    PEA       _L5100(PC)\n", std::nullopt, std::nullopt,
       "_L5100 EQU _L5000+256\n"},
      {"257 bytes below is out of reach", "_L5000:\n    PEA       _L5101(PC)\n", std::nullopt, std::nullopt,
       "_L5101 EQU $00FC5101\n"},
      {"the nearest of several, defined after the use",
       "    PEA       _L5133(PC)\n    PEA       _L5200(PC)\n_L5100:\n_L5128:\n_L5180:\n_L5300:\n",
       std::nullopt, std::nullopt, "_L5133 EQU _L5128+11\n_L5200 EQU _L5180+128\n"},
      {"one label anchors two places", "_L5128:\n    PEA       _L5133(PC)\n    PEA       _L5129(PC)\n",
       std::nullopt, std::nullopt, "_L5129 EQU _L5128+1\n_L5133 EQU _L5128+11\n"},
      {"a label above the place anchors nothing", "_L5134:\n    PEA       _L5133(PC)\n", std::nullopt,
       std::nullopt, "_L5133 EQU $00FC5133\n"},
      {"a code label anchors too", "_T5128:\n    PEA       _L5133(PC)\n", std::nullopt, std::nullopt,
       "_L5133 EQU _T5128+11\n"},
      {"numbers from the label start", "_L1004:\n    BRA.S     _L1005\n", 0x1000, std::nullopt,
       "_L1005 EQU _L1004+1\n"},
      {"a prefix of the user's", "LBL_5128:\n    PEA       LBL_5133(PC)\n    PEA       _L5129(PC)\n",
       std::nullopt, "LBL_", "LBL_5133 EQU LBL_5128+11\n_L5129 EQU LBL_5128+1\n"},
  };
  for (const auto& c : cases) {
    RawEquateInputs in = raw_inputs({}, none, "EQU");
    in.label_base = 0xFC0000;
    in.label_start = c.label_start;
    in.label_prefix = c.label_prefix;
    EXPECT_EQ(equates_of(c.listing, in), c.expected) << c.what;
  }
}

std::string generated(std::uint32_t address) {
  std::string out;
  write_label_ref(out, address, 0, false, std::nullopt, std::nullopt);
  return out;
}

TEST(WalkLabelFixing, SettlesEveryLabelTargetInAscendingOrder) {
  const std::set<std::uint32_t> targets = {0x30, 0x10, 0x20, 0x08};
  const std::vector<ProgramSymbol> label_symbols = {text_symbol("start", 0x20)};
  std::unordered_map<std::uint32_t, std::string> names = {{0x08, "loop"}};
  // Another address owns the generated name of $10, in another letter case.
  std::string taken = generated(0x10);
  for (char& ch : taken) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  LabelNamesCi owners = {{taken, 0x99u}};
  AddressSet interned;
  RunLabelState labels(RunLabelParts{.label_names = names,
                                     .label_names_ci = owners,
                                     .interned_label_addresses = interned,
                                     .label_symbols = label_symbols,
                                     .form = label_form_of(default_dis_options(), 0),
                                     .text_start = 0,
                                     .text_end = 0x40,
                                     .data_end = 0x40});

  fix_label_targets(targets, labels.state());
  EXPECT_EQ(names.at(0x08), "loop");                 // a name already given stays
  EXPECT_EQ(names.at(0x10), generated(0x10) + "_2");  // made unique
  EXPECT_FALSE(names.contains(0x20));                 // the symbol names it
  EXPECT_EQ(names.at(0x30), generated(0x30));
  EXPECT_EQ(owners.at(taken), 0x99u);
}

// The walk over a record made by hand: its product holds the walked TEXT,
// the label lines it wrote and the names they define; a walk that cannot
// run leaves its message and no text. Either way the rendering's labels
// stop noting into the product once the walk is over.
TEST(TextWalkHandoff, ProductHoldsTheWalkAndLeavesTheLabelsNotNoting) {
  // $0 BSR.S $4 / $2 RTS / $4 RTS
  const std::vector<std::uint8_t> text = {0x61, 0x02, 0x4E, 0x75, 0x4E, 0x75};
  struct Case {
    const char* what;
    std::uint32_t declared_size;
    bool walks;
  };
  const Case cases[] = {
      {"the whole TEXT is there", 6, true},
      {"the image is shorter than its TEXT", 64, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
    bytes.insert(bytes.end(), text.begin(), text.end());
    const TosProgram program = raw_image_program(0, c.declared_size);
    const DisOptions options = default_dis_options();
    const std::set<std::uint32_t> targets = {4};
    const std::unordered_map<std::uint32_t, std::string> names = {{4, "sub"}};
    const AnnotationState annotation;
    const BlobState blobs;
    const DspProgramTable dsp;
    const CodeDiscovery discovery;
    SymbolLabels labels;
    const WalkedText made = hand_off_text_walk(TextWalkInputs{.bytes = bytes,
                                                              .program = program,
                                                              .options = options,
                                                              .text_end = c.declared_size,
                                                              .line_indent = "    ",
                                                              .label_symbols = {},
                                                              .labelling_symbols = {},
                                                              .label_targets = targets,
                                                              .label_names = names,
                                                              .annotation = annotation,
                                                              .blobs = blobs,
                                                              .dsp_programs = dsp,
                                                              .discovery = discovery,
                                                              .offset_tables = {},
                                                              .raw_pointer_sites = {}},
                                               labels);
    EXPECT_EQ(labels.used_names, nullptr) << c.what;
    EXPECT_EQ(made.error.has_value(), !c.walks) << c.what;
    if (!c.walks) {
      EXPECT_TRUE(made.text.text.empty()) << c.what;
      EXPECT_TRUE(made.walk_labels.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(made.walk_labels.size(), 1u) << made.text.text;
    EXPECT_EQ(made.walk_labels[0].first, 4u);
    EXPECT_EQ(made.defined_names.size(), 1u);
    EXPECT_NE(made.text.text.find(made.walk_labels[0].second + ":"), std::string::npos) << made.text.text;
    EXPECT_NE(made.text.text.find("BSR"), std::string::npos) << made.text.text;
  }
}

// Code discovery that finds nothing, and profile lines into a string.
struct ProfiledServices {
  std::string sink;
  RunSwitches switches;
  PipelineServices services = default_pipeline_services();
  ProfiledServices() {
    services.has_var = [](std::string_view name) { return name == "VQ_DIS_PROFILE"; };
    services.profile_sink = [this](std::string_view line) { sink += line; };
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    std::istringstream in(sink);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line.substr(line.find(':') + 1));
      std::string name;
      words >> name;
      out.push_back(name);
    }
    return out;
  }
};

TEST(WalkTextStage, RawRunsWalkThenStripTheirLabels) {
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), {0x4E, 0x71, 0x4E, 0x75});
  TosProgram program = raw_image_program(0, 4);
  ProfiledServices raw;
  DisOptions o = default_dis_options();
  o.annotate_offsets = true;
  const auto out = build_listing(bytes, program, o, std::nullopt, {}, {}, {}, {}, raw.switches,
                                 raw.services);
  // The walk, then the label stripping a raw image shares with programs.
  ASSERT_GE(raw.stages().size(), 2u);
  EXPECT_EQ(raw.stages().back(), "strip_unreferenced_auto_labels");
  EXPECT_EQ(raw.stages()[raw.stages().size() - 2], "walk_text");
  EXPECT_EQ(out.listing.find("DATA"), std::string::npos);
  EXPECT_EQ(out.listing.find(".data"), std::string::npos);
  EXPECT_EQ(out.listing.find(".bss"), std::string::npos);
  // The walked lines keep their addresses behind the header and prologue.
  ASSERT_TRUE(out.offset_annotation.has_value());
  const auto& values = out.offset_annotation->values;
  std::vector<std::uint32_t> addressed;
  for (const auto& v : values) {
    if (v) addressed.push_back(*v);
  }
  EXPECT_EQ(addressed, (std::vector<std::uint32_t>{0, 2}));
  // The RTS is the last walked line; the empty line that spacing puts after
  // a return has no address.
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(values[values.size() - 2], 2u);
  EXPECT_EQ(values.back(), std::nullopt);

  // A GEMDOS program goes on to the three stages after the walk.
  program.kind = InputKind::Tos;
  ProfiledServices tos;
  build_listing(bytes, program, default_dis_options(), std::nullopt, {}, {}, {}, {}, tos.switches,
                tos.services);
  const auto stages = tos.stages();
  ASSERT_GE(stages.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(stages.end() - 4, stages.end()),
            (std::vector<std::string>{"walk_text", "data_bss_emit",
                                      "strip_unreferenced_auto_labels", "equate_block"}));
}

TEST(WalkTextStage, KeptNamesAreCollectedForEveryInput) {
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), {0x4E, 0x75});
  TosProgram program = raw_image_program(0, 2);
  program.symbols = {text_symbol("Begin", 0)};
  DisOptions o = default_dis_options();
  o.labels = {UserLabel{"Where", "There", "--label", 0}};
  PipelineState st;
  st.inputs.program = &program;
  st.inputs.bytes = bytes;
  st.options = o;
  run_pipeline_stage(PipelineStage::RegionTableHeaderAndFunctions, st, default_pipeline_services());
  EXPECT_EQ(st.listing.kept_label_names, (Names{"begin", "where", "there"}));
  // The header leads, then the prologue (empty here) and the walked TEXT.
  EXPECT_TRUE(st.listing.writer.text.starts_with("; zu-viz disassembly"));
}

// The stage applies the function hand-off's product: a contract message
// stands unless the run already holds one, which is the walk's when it
// could not run.
TEST(WalkTextStage, AnEarlierErrorStaysTheRunsMessage) {
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), {0x4E, 0x75});
  TosProgram program = raw_image_program(0, 2);
  struct Case {
    std::optional<std::string> before;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, "C contracts are not available in this build"},
      {"the walk's message", "the walk's message"},
  };
  for (const Case& c : cases) {
    PipelineState st;
    st.inputs.program = &program;
    st.inputs.bytes = bytes;
    st.options = default_dis_options();
    st.options.c_contracts.push_back(FunctionContract{});
    st.output.contract_message = c.before;
    run_pipeline_stage(PipelineStage::RegionTableHeaderAndFunctions, st, default_pipeline_services());
    EXPECT_EQ(st.output.contract_message, c.want);
  }
}

}  // namespace
}  // namespace zuviz

namespace zuviz::cli::testing {
namespace {

TEST(HexEndToEnd, ReturnInstructionListsWithHeaderDirectivesAndOrigin) {
  RunHarness h;
  ASSERT_EQ(h.run({"--hex", "4E75"}), 0) << h.err();
  // Trailing blanks are the instruction renderer's business, not the order's.
  std::string out;
  std::istringstream lines(h.out());
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  EXPECT_EQ(out,
            "; zu-viz disassembly -- re-assemblable m68k source\n"
            "; input: <hex>\n"
            "; raw binary  org: $00000000  size: 2 bytes\n"
            "\n"
            "    OPT    O-\n"
            "    OPT    NOPEEP\n"
            "    .cpu    68000\n"
            "\n"
            "    .text\n"
            "    org     $00000000\n"
            "    RTS\n"
            "\n");  // spacing: an empty line after a return
}

// The walked TEXT of a listing, after the origin line, without trailing
// blanks.
std::string walked_text(const std::string& listing) {
  const std::string origin = "org     $00000000\n";
  const auto at = listing.find(origin);
  if (at == std::string::npos) return "no origin line in:\n" + listing;
  std::string out;
  std::istringstream lines(listing.substr(at + origin.size()));
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

// A LEA of a text behind two returns: the run settles the text as data, and
// the user's regions move the line between code and data (a region's start
// that nothing refers to carries no label, as in a program's listing). The
// C view tells what the routine leaves in A0 above it.
TEST(HexEndToEnd, SettledDataRunsAndUserRegionsReachTheListing) {
  const char* image = "41FA0006" "4E75" "4E75" "48656C6C6F2C20776F726C642100" "4E71";
  struct Case {
    const char* what;
    std::vector<std::string> region;
    std::string expected;
  };
  const Case cases[] = {
      // The string's run ends at its terminator; the word after it is
      // what it decodes as.
      {"the unreached text is a string of its own", {},
       "; Returns A0 = STR_HELLO_WORLD.\n"
       "    LEA       STR_HELLO_WORLD(PC),A0\n"
       "    RTS\n"
       "    dc.w    $4E75\n"
       "STR_HELLO_WORLD:\n"
       "    dc.b    \"Hello, world!\",$00\n"
       "    NOP\n"},
      {"a data region cuts the string where it starts", {"--region-data", "$12:$18"},
       "; Returns A0 = STR_HELLO_WORLD.\n"
       "    LEA       STR_HELLO_WORLD(PC),A0\n"
       "    RTS\n"
       "    dc.w    $4E75\n"
       "STR_HELLO_WORLD:\n"
       "    dc.b    \"Hello, wor\"\n"
       "    dc.w    $6C64,$2100,$4E71\n"},
      {"a code region over the text decodes it", {"--region-code", "$6:$16"},
       "; Returns A0 = STR_HELLO_WORLD.\n"
       "    LEA       STR_HELLO_WORLD(PC),A0\n"
       "    RTS\n"
       "    RTS\n"
       "STR_HELLO_WORLD:\n"
       "    dc.w    $4865\n"
       "    BGE.S     $000078\n"
       "    BLE.S     $00003A\n"
       "    dc.w    $2077\n"
       "    dc.w    $6F72\n"
       "    dc.w    $6C64\n"
       "    dc.w    $2100\n"
       "    dc.w    $4E71\n"},
  };
  for (const auto& c : cases) {
    RunHarness h;
    std::vector<std::string> args = {"-q", "--hex", image};
    args.insert(args.end(), c.region.begin(), c.region.end());
    ASSERT_EQ(h.run(args), 0) << c.what << ": " << h.err();
    EXPECT_EQ(walked_text(h.out()), c.expected) << c.what;
    // The regions were applied: nothing says otherwise.
    EXPECT_EQ(h.err(), "") << c.what;
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
