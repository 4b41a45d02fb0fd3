// GFA-BASIC call comments and A6 slots, with stand-ins for the argument
// analysis and the routine catalogue of the GFA-BASIC annotation; the code
// of each case comes from the assembly beside it, at $1000.
#include "gfa/gfa_comments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "annotate/gfa_runtime_abi.hpp"
#include "corpus_programs.hpp"
#include "input/decode_front.hpp"
#include "labels/label_refs.hpp"
#include "pipeline/gfa_call_comments.hpp"

namespace zuviz {
namespace {

using Words = std::vector<std::uint16_t>;
using K = GfaParameterKind;
constexpr std::uint32_t kGfaBase = 0x1000;

TEST(GfaComments, KeywordOfADescription) {
  using Split = std::optional<std::pair<std::string, std::string>>;
  const std::pair<const char*, Split> cases[] = {
      {"ALERT A,MESSAGE$,B,BUTTON$,VAR", Split{{"ALERT", "A,MESSAGE$,B,BUTTON$,VAR"}}},
      {"PBOX(x1,y1)  rest", Split{{"PBOX", "rest"}}},
      {"  LEFT$ x", Split{{"LEFT$", "x"}}},
      {"\u00A0PRINT\u2003x", Split{{"PRINT", "x"}}},
      {"2D_PLOT", Split{{"2D_PLOT", ""}}},
      {"ABCDEFGHIJKLMNOP x", Split{{"ABCDEFGHIJKLMNOP", "x"}}},
      {"ABCDEFGHIJKLMNOPQ x", std::nullopt},  // 17 bytes
      {"deffill x", std::nullopt},
      {"DEFFILL: define fill style", std::nullopt},
      {"OPEN# x", std::nullopt},
      {"A& x", std::nullopt},
      {"(x)", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(split_gfa_keyword(text), expected) << text;
}

// A call site at the end of `words` (a JSR), with the routine's parameters
// and the loading instruction of each given by position.
struct CallSite {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> addresses;
  AddressNameMap first, symbols{{0x1100, "msg_label"}}, second;
  std::vector<GfaParameter> params;
  GfaCallArguments args;
  GfaCommentContext context;

  CallSite(const Words& words, std::vector<GfaParameterKind> kinds) {
    for (const std::uint16_t w : words) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
    }
    bytes.resize(0x200, 0);
    for (std::uint32_t a = kGfaBase; a < kGfaBase + 2 * words.size();) {
      addresses.push_back(a);
      a += std::max<std::uint32_t>(decode_insn_at(std::span(bytes).subspan(a - kGfaBase), a,
                                                  vq::m68k::CpuModel::M68000,
                                                  vq::m68k::FpuKind::None).length, 2);
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      params.push_back({kinds[k], "", false, static_cast<std::uint8_t>(k)});
    }
    context.services = &gfa_comment_services();
    context.code = CodeImage{kGfaBase, bytes};
    context.first_names = &first;
    context.symbols = &symbols;
    context.second_names = &second;
    context.addresses = addresses;
    context.position = addresses.size() - 1;
    context.analyse_arguments = [this](const GfaCallSite& site, std::string_view) {
      EXPECT_EQ(site.position, addresses.size() - 1);
      return args;
    };
    context.parameters = [this](std::string_view) { return std::span<const GfaParameter>(params); };
  }
  CallSite(const CallSite&) = delete;

  // The k-th instruction loads parameter k, for the given positions.
  void loaded_by(std::initializer_list<std::pair<std::size_t, std::size_t>> pairs) {
    args.sources.assign(params.size(), std::nullopt);
    for (const auto& [param, insn] : pairs) args.sources[param] = addresses[insn];
  }

  std::string comment(std::string_view description,
                      const CommentTable* comments = nullptr,
                      std::string_view routine = "_gfa_plot") const {
    return gfa_call_comment(context, routine, description, comments).text;
  }
};

TEST(GfaComments, CallsWithTheirArgumentValues) {
  CallSite plot({0x700A, 0x7214, 0x4EB9, 0x0000, 0x2000}, {K::Value, K::Value});
  plot.loaded_by({{0, 0}, {1, 1}});
  plot.args.notes = {{kGfaBase, "x in D0"}};
  EXPECT_EQ(plot.comment("PLOT (x,y)"), "PLOT( 10, 20 ) \u2014 x,y");
  EXPECT_EQ(plot.comment("PLOT (a)(b)"), "PLOT( 10, 20 ) \u2014 (a)(b)");
  EXPECT_EQ(plot.comment("PLOT [x,y]"), "PLOT( 10, 20 )");
  EXPECT_EQ(plot.comment("PLOT"), "PLOT( 10, 20 )");
  EXPECT_EQ(plot.comment("plot x,y"), "plot x,y");
  EXPECT_EQ(plot.comment("PLOT: set a point"), "PLOT: set a point");
  EXPECT_EQ(gfa_call_comment(plot.context, "_gfa_plot", "PLOT", nullptr).notes,
            (std::vector<GfaNote>{{kGfaBase, "x in D0"}}));

  // Only the third of four arguments known.
  CallSite box({0x7001, 0x4241, 0x7407, 0x4EB9, 0x0000, 0x2000}, {K::Value, K::Value, K::Value, K::Value});
  box.loaded_by({{2, 2}});
  EXPECT_EQ(box.comment("PBOX x1,y1,x2,y2"), "PBOX( ?, ?, 7, ? ) \u2014 x1,y1,x2,y2");
  box.loaded_by({});
  EXPECT_EQ(box.comment("PBOX x1,y1,x2,y2"), "PBOX x1,y1,x2,y2");
  box.params.clear();
  EXPECT_EQ(box.comment("PBOX x1,y1,x2,y2"), "PBOX x1,y1,x2,y2");
}

// The argument analysis and the parameter table of the catalogue, with the
// listing's own services: each argument is found at the instruction that
// last wrote its register, data or address.
TEST(GfaComments, LoadsFoundByTheListingsOwnServices) {
  const struct {
    Words words;
    const char* routine;
    const char* description;
    const char* expected;
  } cases[] = {
      // MOVEQ #10,D0 / MOVEQ #20,D1 / JSR $2000
      {{0x700A, 0x7214, 0x4EB9, 0x0000, 0x2000}, "_gfa_plot", "PLOT x,y", "PLOT( 10, 20 ) \u2014 x,y"},
      // LEA $1100,A0 / MOVEQ #16,D0 / MOVEQ #-1,D1 / JSR $2000
      {{0x41F9, 0x0000, 0x1100, 0x7010, 0x72FF, 0x4EB9, 0x0000, 0x2000},
       "_gfa_bfill",
       "BFILL adr,len,pat",
       "BFILL( msg_label, 16, -1 ) \u2014 adr,len,pat"},
      // MOVEQ #10,D0 / MOVEA.L D0,A1 / MOVEQ #20,D1 / JSR $2000: A1 is no argument of PLOT
      {{0x700A, 0x2240, 0x7214, 0x4EB9, 0x0000, 0x2000}, "_gfa_plot", "PLOT x,y", "PLOT( 10, 20 ) \u2014 x,y"},
  };
  for (const auto& c : cases) {
    CallSite site(c.words, {});
    site.context.analyse_arguments = annotate_gfa_call_arguments;
    site.context.parameters = gfa_routine_parameters;
    EXPECT_EQ(site.comment(c.description, nullptr, c.routine), c.expected) << c.routine;
  }
}

TEST(GfaComments, ArgumentForms) {
  CallSite site({0x70FF, 0x323C, 0x012C, 0x241A, 0x362D, 0xFFF8, 0x282C, 0x000C, 0x41F9, 0x0000, 0x1100, 0x43F9, 0x0000, 0x1140, 0x4EB9, 0x0000, 0x2000},
                {K::MemoryAddress, K::Value, K::Value, K::Value, K::Value, K::StringPointer, K::Value, K::FloatConstant,
                 K::FloatConstant, K::FloatValue});
  const std::string text = "Hi you";
  std::copy(text.begin(), text.end(), site.bytes.begin() + 0x100);
  site.loaded_by({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
  site.args.float_constant_text = "D1";
  EXPECT_EQ(site.comment("X a"),
            "X( $FFFFFFFF, 300, (A2)+, -8(A5), $C(A4), \"Hi you\", $001140, D1, D0:D2 ) "
            "\u2014 a");

  // The program's variables name A5 slots and other registers' slots.
  site.context.has_variables = true;
  site.context.variable_len_name = [](std::int16_t d) -> std::optional<std::string> {
    if (d == -8) return "A$.len";
    return std::nullopt;
  };
  site.context.variable_name = [](std::uint8_t an, std::int16_t d) -> std::optional<std::string> {
    if (an == 4 && d == 12) return "b%";
    return std::nullopt;
  };
  site.args.float_value_text = "1.5";
  EXPECT_EQ(site.comment("X a"),
            "X( $FFFFFFFF, 300, (A2)+, A$.len, b%, \"Hi you\", $001140, D1, 1.5 ) \u2014 a");
}

TEST(GfaComments, LongStringsAndInlineText) {
  CallSite site({0x41F9, 0x0000, 0x1100, 0x7005, 0x4EB9, 0x0000, 0x2000}, {K::StringPointer, K::StringLength});
  site.loaded_by({{0, 0}, {1, 1}});
  const std::string long_text(33, 'a');
  std::copy(long_text.begin(), long_text.end(), site.bytes.begin() + 0x100);
  // 33 bytes are not shown: the label at the address is.
  EXPECT_EQ(site.comment("S t,n"), "S( msg_label, 5 ) \u2014 t,n");
  site.symbols.clear();
  EXPECT_EQ(site.comment("S t,n"), "S( $001100, 5 ) \u2014 t,n");
  // An inline-text routine reads no more than the length it is given.
  EXPECT_EQ(site.comment("S t,n", nullptr, "_gfa_constr"), "S( \"aaaaa\", 5 ) \u2014 t,n");
  // Its quotes are escaped; a C string found at the address comes quoted.
  const std::string quote("a\"b\0", 4);
  std::copy(quote.begin(), quote.end(), site.bytes.begin() + 0x100);
  EXPECT_EQ(site.comment("S t,n", nullptr, "_gfa_constr"), "S( \"a\\\"b\", 5 ) \u2014 t,n");
}

TEST(GfaComments, FirstArgumentFromTheCallBefore) {
  CallSite site({0x4EB9, 0x0000, 0x3000, 0x2200, 0x4EB9, 0x0000, 0x2000}, {K::Value});
  site.loaded_by({});
  const CommentTable comments = {{kGfaBase, "LEFT$( A$, 3 ) \u2014 x"}};
  EXPECT_EQ(site.comment("STR$ x", &comments, "_gfa_stos"), "STR$( LEFT$( A$, 3 ) ) \u2014 x");
  const CommentTable plain = {{kGfaBase, "MID$ a,b"}};
  EXPECT_EQ(site.comment("STR$ x", &plain, "_gfa_stos"), "STR$( MID$ ) \u2014 x");
  // Other routines, or no comments to read, take nothing from it.
  EXPECT_EQ(site.comment("STR$ x", &comments, "_gfa_plot"), "STR$ x");
  EXPECT_EQ(site.comment("STR$ x", nullptr, "_gfa_stos"), "STR$ x");
}

TEST(GfaSlots, RoutinesVariablesAndLabels) {
  std::vector<std::uint8_t> code(0x1000, 0x4E);
  const GfaRoutineSample& hidem = gfa_routine_samples()[0];
  std::copy(hidem.opening.begin(), hidem.opening.end(), code.begin() + 0x800);
  GfaSlotContext c;
  c.services = &gfa_comment_services();
  c.code = CodeImage{kGfaBase, code};
  // A6 unknown: the operand itself.
  EXPECT_EQ(describe_gfa_a6_slot(c, -9), (GfaSlotDescription{"(-9(A6))", std::nullopt, false, 0xFFFFFFF7u}));
  EXPECT_EQ(describe_gfa_a6_slot(c, -31).text, "(-$1F(A6))");

  c.a6 = 0x2000;
  EXPECT_EQ(describe_gfa_a6_slot(c, -0x800),
            (GfaSlotDescription{"HIDEM (hide mouse cursor)", "_gfa_hidem", false, 0x1800}));
  AddressNameMap names{{0x2010, "frame"}};
  AddressSet labelled{0x2020};
  c.names = &names;
  c.labelled = &labelled;
  c.label_base = kGfaBase;
  c.variable_area = 0x1F00;
  EXPECT_EQ(describe_gfa_a6_slot(c, 0x10).text, "frame");
  EXPECT_EQ(describe_gfa_a6_slot(c, 0x20), (GfaSlotDescription{"_L1020", std::nullopt, true, 0x2020}));
  EXPECT_EQ(describe_gfa_a6_slot(c, 0x30).text, "$0130");
  EXPECT_EQ(describe_gfa_a6_slot(c, -31).text, "(-$1F(A6))");

  // A catalogue routine counts only where the target check accepts it.
  c.routine_at = [](std::int16_t d) -> std::optional<GfaRoutineInfo> {
    if (d == 0x40) return GfaRoutineInfo{"_gfa_put", "PUT (put a sprite)"};
    return std::nullopt;
  };
  GfaCallTargetContext targets;
  targets.text_start = kGfaBase;
  targets.text_end = kGfaBase + 0x100;  // the target lies beyond the text
  c.call_targets = &targets;
  EXPECT_EQ(describe_gfa_a6_slot(c, 0x40),
            (GfaSlotDescription{"PUT (put a sprite)", "_gfa_put", false, 0x2040}));
  targets.text_end = 0x3000;  // inside, and nothing names it
  EXPECT_EQ(describe_gfa_a6_slot(c, 0x40).text, "$0140");
}

// --- The run-time ABI ---

struct ScanCall {
  std::vector<std::uint8_t> text;
  std::uint32_t base = 0;
  std::size_t addresses = 0;
};

TEST(GfaRuntimeAbi, ProgramsAndFindings) {
  // A header, then TEXT: MOVE.L #4,D0 (relocated) / NOP / RTS.
  std::vector<std::uint8_t> file(28, 0);
  const std::vector<std::uint8_t> text = {0x20, 0x3C, 0, 0, 0, 4, 0x4E, 0x71, 0x4E, 0x75};
  file.insert(file.end(), text.begin(), text.end());
  TosProgram program;
  program.text_start = 0x10000;
  program.text_size = static_cast<std::uint32_t>(text.size());
  program.relocs = {0x10002, 0x10008, 0x20000};  // the last two do not fit
  std::vector<ScanCall> calls;
  GfaRuntimeScan found;
  const GfaRuntimeScanFn scan = [&](std::span<const std::uint8_t> bytes,
                                    std::span<const std::uint32_t> addresses, std::uint32_t base,
                                    std::span<const std::uint8_t> t, const GfaScanSettings& settings) {
    EXPECT_EQ(bytes.data(), t.data());
    EXPECT_EQ(bytes.size(), t.size());
    EXPECT_EQ(settings.cpu_model, vq::m68k::CpuModel::M68000);
    EXPECT_EQ(settings.fpu, vq::m68k::FpuKind::None);
    EXPECT_EQ(settings.min_decode_bytes, 2u);
    EXPECT_TRUE(settings.excluded_ranges.empty());
    calls.push_back({{t.begin(), t.end()}, base, addresses.size()});
    return std::optional<GfaRuntimeScan>(found);
  };

  found.a6_base_setup = GfaA6BaseSetup{0x100, 0};
  found.pattern_hits = 7;
  found.common_variants = 0x05;
  EXPECT_EQ(detect_gfa_runtime_abi(file, program, scan),
            (GfaRuntimeIdentity{"v2 dispatch ABI", "3.50/3.60", 7}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, (std::vector<std::uint8_t>{0x20, 0x3C, 0, 1, 0, 4, 0x4E, 0x71, 0x4E, 0x75}));
  EXPECT_EQ(calls[0].base, 0x10000u);
  EXPECT_EQ(calls[0].addresses, 3u);

  found.a6_base_setup.reset();
  EXPECT_EQ(detect_gfa_runtime_abi(file, program, scan)->abi, "v3 frame ABI");
  found.common_variants = 0x1F;
  EXPECT_EQ(detect_gfa_runtime_abi(file, program, scan),
            (GfaRuntimeIdentity{"no v2 dispatch base", "any", 7}));
  found.common_variants = 0x05;
  found.pattern_hits = 2;
  EXPECT_EQ(detect_gfa_runtime_abi(file, program, scan)->abi, "no v2 dispatch base");
  found.common_variants = 0;
  EXPECT_EQ(detect_gfa_runtime_abi(file, program, scan)->library, "unknown");

  // Cut inside the TEXT: scanned as it stands.
  calls.clear();
  program.text_size = 100;
  ASSERT_TRUE(detect_gfa_runtime_abi(file, program, scan));
  EXPECT_EQ(calls[0].text, text);

  // Other inputs, short files and a text under four bytes give nothing.
  calls.clear();
  for (const InputKind kind : {InputKind::Cpx, InputKind::Dri, InputKind::Elf}) {
    program.kind = kind;
    EXPECT_FALSE(detect_gfa_runtime_abi(file, program, scan));
  }
  program.kind = InputKind::Raw;
  EXPECT_TRUE(detect_gfa_runtime_abi(file, program, scan));
  EXPECT_FALSE(detect_gfa_runtime_abi(std::span(file).first(27), program, scan));
  EXPECT_FALSE(detect_gfa_runtime_abi(std::span(file).first(31), program, scan));
  EXPECT_EQ(calls.size(), 1u);
}

// The built-in detection leaves the sweep and the scan out where the scan
// would find nothing; it answers as the scan run on every instruction start.
TEST(GfaRuntimeAbi, TheBuiltInDetectionAnswersAsTheWholeScan) {
  const auto program_of = [](const std::vector<std::uint8_t>& text) {
    std::vector<std::uint8_t> file(28, 0);
    file[0] = 0x60;
    file[1] = 0x1A;
    file.insert(file.end(), text.begin(), text.end());
    TosProgram program;
    program.kind = InputKind::Tos;
    program.text_start = 0x10000;
    program.text_size = static_cast<std::uint32_t>(text.size());
    return std::pair{file, program};
  };
  struct Case {
    std::vector<std::uint8_t> text;
    bool found;
    const char* what;
  };
  const Case cases[] = {
      // MOVEQ #1,D0 / JSR -25776(A4) / RTS: a call through the A4 table.
      {{0x70, 0x01, 0x4E, 0xAC, 0x9B, 0x50, 0x4E, 0x75}, true, "a catalogued call"},
      // MOVE.L #$4EAC9B50,D0 / RTS: the same words inside an immediate.
      {{0x20, 0x3C, 0x4E, 0xAC, 0x9B, 0x50, 0x4E, 0x75}, false, "the call's words as an operand"},
      {{0x70, 0x01, 0x4E, 0x71, 0x4E, 0x75}, false, "plain code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [file, program] = program_of(c.text);
    const auto whole = detect_gfa_runtime_abi(file, program, scan_gfa_runtime_calls_built_in);
    EXPECT_EQ(whole.has_value(), c.found);
    EXPECT_EQ(detect_gfa_runtime_abi(file, program), whole);
  }
  testing::for_each_corpus_program(
      [](const std::filesystem::path& path, std::span<const std::uint8_t> bytes, const TosProgram& program) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(detect_gfa_runtime_abi(bytes, program),
                  detect_gfa_runtime_abi(bytes, program, scan_gfa_runtime_calls_built_in));
      });
}

}  // namespace
}  // namespace zuviz
