// The library entry points over whole inputs: the dispatcher by input kind and
// the program drivers beside the raw-image ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "core/dis_options.hpp"
#include "drivers/input_door.hpp"
#include "drivers/input_drivers.hpp"
#include "input/tos_loader.hpp"
#include "objects_fixtures.hpp"
#include "drivers/cpx_driver.hpp"
#include "drivers/program_drivers.hpp"
#include "recording_pipeline.hpp"

namespace zuviz {
namespace {

// A GEMDOS program: header, then NOP; RTS as its text.
std::vector<std::uint8_t> tiny_program() {
  // The vector starts as zeros, so the header fields not set below, such as the data, bss and
  // symbol sizes, stay zero and the program is text alone.
  std::vector<std::uint8_t> p(kTosHeaderSize + 4, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  // The text size is a big-endian long in bytes 2 to 5. Setting its last byte gives 00 00 00 04,
  // the length of the two instructions.
  p[5] = 4;
  const std::uint8_t text[] = {0x4E, 0x71, 0x4E, 0x75};
  std::copy(std::begin(text), std::end(text), p.begin() + kTosHeaderSize);
  return p;
}

TEST(ProgramDrivers, ContractRunGivesTheListingOrTheRefusalLine) {
  const auto image = tiny_program();
  const auto program = parse_tos_program(image, kDefaultLoadBase);
  ASSERT_TRUE(program);
  DisOptions no_stdlib = default_dis_options();
  no_stdlib.annotate_stdlib = false;
  // Both starting values of the switch are tried, because the run may change it for its own
  // duration but must hand it back as it was. A single starting value would let a run that simply
  // resets it pass.
  for (const bool before : {false, true}) {
    RunSwitches switches;
    set_stdlib_suppressed(switches, before);
    RecordingPipeline ok;
    EXPECT_NE(run_c_contracts(image, *program, no_stdlib, ok.fn(), switches).find("rts"), std::string::npos);
    // The recorded flag is true when the annotations are suppressed, which is why it is expected
    // here, where annotate_stdlib is off, and not in the run with default options below.
    EXPECT_TRUE(ok.stdlib_during_run);
    EXPECT_EQ(stdlib_suppressed(switches), before);

    RecordingPipeline refusing;
    refusing.error = "no function named 'strlen'";
    // The refusal comes back as text in place of the listing, written as an assembler comment
    // line, and not as an error value.
    EXPECT_EQ(run_c_contracts(image, *program, default_dis_options(), refusing.fn(), switches),
              "; ERROR: C contract refused: no function named 'strlen'\n");
    // In the pass where the switch was on beforehand it must still be off during this run: the
    // option replaces the caller's setting and is not merged with it. The check after it shows
    // that a refused run restores the switch too.
    EXPECT_FALSE(refusing.stdlib_during_run);
    EXPECT_EQ(stdlib_suppressed(switches), before);
  }
}

TEST(ProgramDrivers, FunctionsOfOnePlainRun) {
  const auto image = tiny_program();
  const auto program = parse_tos_program(image, kDefaultLoadBase);
  ASSERT_TRUE(program);
  RunSwitches switches;
  RecordingPipeline pipe;
  FunctionRecord entry;
  entry.address = kDefaultLoadBase;
  entry.name = "start";
  // The pipeline is told which functions to report, so the result can be compared with the same
  // list. What is tested is the handing on, not the discovery.
  pipe.functions = {entry};
  const auto found = discover_image_functions(image, *program, pipe.fn(), switches);
  EXPECT_EQ(found, pipe.functions);
  EXPECT_EQ(pipe.runs, 1);
  EXPECT_FALSE(pipe.smart_labels_option) << "the library's plain options";

  // Too short to hold a program header: the pipeline is not run at all.
  RecordingPipeline untouched;
  // The header takes 28 bytes, so 27 is the longest image that must be turned away. The parsed
  // program passed along is a valid one, so the empty result can come from the image's length
  // alone.
  EXPECT_TRUE(discover_image_functions(std::vector<std::uint8_t>(27, 0), *program, untouched.fn(), switches).empty());
  EXPECT_EQ(untouched.runs, 0);
}

TEST(ProgramDrivers, CpxProgramLoadsAtTheOrigin) {
  const auto image = tiny_program();
  // Without an origin the program is loaded at 0x10000, and a given origin takes the place of that
  // base: 0x20000 is expected back as 0x20000, not added to the default.
  for (const auto& [org, base] : {std::pair<std::optional<std::uint32_t>, std::uint32_t>{std::nullopt, 0x10000},
                                  {0x20000, 0x20000}}) {
    DisOptions options = default_dis_options();
    options.org = org;
    RunSwitches switches;
    RecordingPipeline pipe;
    ASSERT_TRUE(disassemble_cpx_program(image, options, pipe.fn(), switches).has_value());
    EXPECT_EQ(pipe.program.load_base, base);
  }
  RunSwitches switches;
  RecordingPipeline refusing;
  refusing.error = "refused";
  // Unlike run_c_contracts, which writes a refusal into the listing text, this driver returns it
  // as a message error.
  EXPECT_EQ(disassemble_cpx_program(image, default_dis_options(), refusing.fn(), switches).error(),
            DisError::message("refused"));
  // Not a program: the loader's error, and no run.
  RecordingPipeline untouched;
  // Forty bytes are more than a header needs, so it is the content that is refused here and not a
  // short file.
  EXPECT_FALSE(disassemble_cpx_program(std::vector<std::uint8_t>(40, 0), default_dis_options(), untouched.fn(),
                                       switches)
                   .has_value());
  EXPECT_EQ(untouched.runs, 0);
}

// The door asks its questions in one order, each only while the ones before
// said no, and gives the input to the first road that takes it; a kind's
// road follows from the kind, and a report replaces only a program's
// listing. The trace holds the questions asked and the road taken.
TEST(InputDoor, QuestionsInOrderAndTheRoadTaken) {
  // The defaults answer no to each question and name the kind Tos, so a row sets just what
  // differs, and an empty pair of braces is a plain program.
  struct Answers {
    bool dsp = false, hd6301 = false, boot = false, disk = false;
    InputKind kind = InputKind::Tos;
    bool report = false;
  };
  struct Case {
    const char* what;
    Answers answers;
    std::string_view trace;
  };
  // Rows with two answers set show which one wins: keyboard processor code beats the boot sector,
  // and the boot sector beats the disk. Of the three rows that want a report only the raw image is
  // turned to the report road, while the object and the archive keep their own.
  const Case cases[] = {
      {"a DSP program asks nothing more", {.dsp = true}, "dsp? | dsp"},
      {"keyboard processor code", {.hd6301 = true, .boot = true}, "dsp? hd6301? | hd6301"},
      {"a boot sector before the disk road", {.boot = true, .disk = true}, "dsp? hd6301? boot? | boot sector"},
      {"the disk road takes a floppy image", {.disk = true}, "dsp? hd6301? boot? disk? | disk"},
      {"a program", {}, "dsp? hd6301? boot? disk? kind? on-kind report? | program Tos"},
      {"a CPX module", {.kind = InputKind::Cpx}, "dsp? hd6301? boot? disk? kind? on-kind report? | program Cpx"},
      {"a raw image's report", {.kind = InputKind::Raw, .report = true},
       "dsp? hd6301? boot? disk? kind? on-kind report? | report Raw"},
      {"an object lists or reports on its own road", {.kind = InputKind::Gst, .report = true},
       "dsp? hd6301? boot? disk? kind? on-kind report? | object Gst"},
      {"an ELF object", {.kind = InputKind::Elf}, "dsp? hd6301? boot? disk? kind? on-kind report? | object Elf"},
      {"an archive", {.kind = InputKind::Archive, .report = true},
       "dsp? hd6301? boot? disk? kind? on-kind report? | archive"},
      {"a disk image that reached the kinds", {.kind = InputKind::Disk},
       "dsp? hd6301? boot? disk? kind? on-kind report? | no text"},
  };
  // Indexed by the numeric value of InputKind, so the order must match the enumerators. A kind put
  // in the middle of the enumeration needs its name at the same place here.
  const char* const kinds[] = {"Tos", "Elf", "Dri", "Aout", "Gst", "Archive", "Cpx", "Raw", "Disk"};
  for (const Case& c : cases) {
    std::string trace;
    auto note = [&](std::string_view what) {
      if (!trace.empty()) trace += ' ';
      trace += what;
    };
    // The template argument is what each road returns. With a string, a road can answer with its
    // own name and the test can read which one was taken.
    InputDoor<std::string> door;
    door.is_dsp = [&] { note("dsp?"); return c.answers.dsp; };
    door.is_hd6301 = [&] { note("hd6301?"); return c.answers.hd6301; };
    door.is_boot_sector = [&] { note("boot?"); return c.answers.boot; };
    // The disk callback is question and road in one: an empty optional says no and the door goes
    // on, while a value is already the result. That is why its row reads "disk? | disk" with no
    // separate road callback.
    door.disk = [&]() -> std::optional<std::string> {
      note("disk?");
      if (!c.answers.disk) return std::nullopt;
      return std::string("disk");
    };
    door.kind = [&] { note("kind?"); return c.answers.kind; };
    // Told of the kind before the report question is asked, an order the expected traces fix as
    // "kind? on-kind report?".
    door.on_kind = [&](InputKind) { note("on-kind"); };
    door.wants_report = [&](InputKind) { note("report?"); return c.answers.report; };
    door.dsp = [] { return std::string("dsp"); };
    door.hd6301 = [] { return std::string("hd6301"); };
    door.boot_sector = [] { return std::string("boot sector"); };
    door.report = [&](InputKind k) { return "report " + std::string(kinds[static_cast<int>(k)]); };
    door.object = [&](InputKind k) { return "object " + std::string(kinds[static_cast<int>(k)]); };
    door.archive = [] { return std::string("archive"); };
    door.program = [&](InputKind k) { return "program " + std::string(kinds[static_cast<int>(k)]); };
    door.no_text = [] { return std::string("no text"); };
    // No row expects this answer. It is set so that a road wrongly held to be missing shows up by
    // name in the comparison.
    door.refused = [](InputRoad road) { return "refused " + std::string(input_road_name(road)); };
    // The result is stored first because the call fills the trace. In one expression the trace
    // could be read before the call had written to it, since C++ leaves the order of the operands
    // open.
    const std::string road = enter_input(door);
    EXPECT_EQ(trace + " | " + road, c.trace) << c.what;
  }
}

// A road the caller does not offer is refused by name, and an absent
// question answers no.
TEST(InputDoor, RoadsNotOfferedAreRefused) {
  // The one door is used for the whole test, and each step changes a callback or two. The
  // callbacks not set here, on_kind among them, must be passed over and not called.
  InputDoor<std::string> door;
  door.is_dsp = [] { return true; };
  door.refused = [](InputRoad road) { return "refused " + std::string(input_road_name(road)); };
  EXPECT_EQ(enter_input(door), "refused dsp");
  // Clearing the callback turns the answer into a no, so the door now gets as far as the kind.
  door.is_dsp = nullptr;
  door.kind = [] { return InputKind::Raw; };
  door.wants_report = [](InputKind) { return true; };
  EXPECT_EQ(enter_input(door), "refused report");
  // With the report question gone the same raw input falls through to the program road, which is
  // not offered either.
  door.wants_report = nullptr;
  EXPECT_EQ(enter_input(door), "refused program");
  door.kind = [] { return InputKind::Disk; };
  EXPECT_EQ(enter_input(door), "refused no text");
}

TEST(DisassembleInput, RefusalsByKind) {
  const auto image = tiny_program();
  const DisOptions plain = plain_dis_options();
  DisOptions with_contract = plain;
  FunctionContract strlen_contract;
  strlen_contract.name = "strlen";
  with_contract.c_contracts.push_back(strlen_contract);
  DisOptions empty_prefix = plain;
  empty_prefix.label_prefix = "";
  // The image behind this detection is the ordinary 68k program, so the expected message can be
  // reached only if contracts are refused before DSP decoding looks at the bytes.
  const DetectedInput dsp{DetectedInput::Tag::Dsp, DspSniff{.format = 0}, InputKind::Raw};
  struct Case {
    const char* what;
    DetectedInput detected;
    // A reference, so the option sets named in the rows must outlive the table. They are locals
    // declared before it.
    const DisOptions& options;
    DisError want;
  };
  // The detection is written by hand in each row, so one small image can stand for kinds it
  // doesn't really have. In the last row its 32 bytes fall short of the 512-byte CPX header, and
  // the error carries the size that was found.
  const Case cases[] = {
      {"raw images have their own drivers", {DetectedInput::Tag::M68k, {}, InputKind::Raw}, plain,
       DisError::sections_too_short()},
      {"floppy images go to the disk layer", {DetectedInput::Tag::M68k, {}, InputKind::Disk}, plain,
       DisError::disk_image()},
      {"contracts before any DSP decoding", dsp, with_contract, DisError::message("C contracts require a 68k input")},
      {"the label prefix before the input", {DetectedInput::Tag::M68k, {}, InputKind::Disk}, empty_prefix,
       DisError::message("label prefix cannot be empty")},
      {"a CPX module too short for its header", {DetectedInput::Tag::M68k, {}, InputKind::Cpx}, plain,
       DisError::cpx(CpxError::too_short(image.size()))},
  };
  for (const Case& c : cases) {
    const auto r = disassemble_input(image, c.detected, c.options);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what << ": " << r.error().message();
  }
}

TEST(DisassembleInput, ProgramsAndObjectsAreListed) {
  const auto image = tiny_program();
  const auto listed = disassemble_bytes(image);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  EXPECT_NE(listed->find("    NOP"), std::string::npos) << *listed;
  EXPECT_NE(listed->find("    RTS"), std::string::npos) << *listed;
  // Takes the detection from the caller where disassemble_bytes works it out by itself. The two
  // must give the same result, also under the tag for a program with symbols.
  EXPECT_EQ(disassemble_input(image, {DetectedInput::Tag::TosWithSymbols, {}, InputKind::Tos}, plain_dis_options()),
            listed);

  // A CPX module is its 512-byte header and then a program.
  std::vector<std::uint8_t> cpx(512, 0);
  cpx.insert(cpx.end(), image.begin(), image.end());
  // Comparing with the bare program's result shows that neither the header nor the shift by 512
  // bytes leaves a trace in the listing.
  EXPECT_EQ(disassemble_input(cpx, {DetectedInput::Tag::M68k, {}, InputKind::Cpx}, plain_dis_options()), listed);

  // Stands after the checks on in-memory programs, which need no tool, so those are made even
  // where the assembler is not installed.
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = testing::build_object("a.s", "start: moveq #1,%d0\n rts\n", testing::kAssemble);
  ASSERT_TRUE(object);
  const auto from_object = disassemble_bytes(*object);
  ASSERT_TRUE(from_object.has_value()) << from_object.error().message();
  EXPECT_TRUE(from_object->starts_with("; zu-viz disassembly -- ELF32-BE m68k object\n")) << *from_object;

  // An archive lists every member under its name; contracts need a member.
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ar");
  const auto archive = testing::build_archive({{"a.o", *object}, {"b.o", *object}});
  ASSERT_TRUE(archive);
  const auto from_archive = disassemble_bytes(*archive);
  ASSERT_TRUE(from_archive.has_value()) << from_archive.error().message();
  // Each member's text is just what the object gives when listed alone, with a heading in front
  // and one more newline behind. The same object under two names shows that the heading comes from
  // the archive's entry and not from the object.
  EXPECT_EQ(*from_archive, "===== a.o =====\n" + *from_object + "\n===== b.o =====\n" + *from_object + "\n");
  DisOptions with_contract = plain_dis_options();
  // A contract with no field filled in is enough to bring the refusal.
  with_contract.c_contracts.emplace_back();
  EXPECT_EQ(disassemble_input(*archive, {DetectedInput::Tag::M68k, {}, InputKind::Archive}, with_contract).error(),
            DisError::message("C contracts require a selected archive member"));
}

// The address field of a DSP listing is as wide as its highest address needs
// (in even digits, at least four), and the header's lines carry none.
TEST(DisassembleInput, DspAddressFieldWidth) {
  using Lines = std::vector<std::optional<std::uint32_t>>;
  // The rows sit on both sides of each step. 0xFFFFFF still fits six digits, while 0x1000000 needs
  // seven and is rounded up to eight. The row with the highest address in the middle shows that
  // neither the first nor the last line decides the width.
  const struct {
    Lines lines;
    std::uint64_t digits;
  } cases[] = {
      {{}, 4},
      {{std::nullopt}, 4},
      {{0x0000, 0x0040}, 4},
      {{0x1FFF, std::nullopt}, 4},
      {{0x10000}, 6},
      {{0x0010, 0xFFFFFF, 0x0020}, 6},
      {{0x1000000}, 8},
      {{0xFFFFFFFF}, 8},
  };
  for (const auto& c : cases) {
    // The first argument is the number of header lines. They become three empty entries in front,
    // so the values stay in step with the lines of the finished listing.
    const ListingOffsets offsets = dsp_listing_offsets(3, c.lines);
    EXPECT_EQ(offsets.digits, c.digits) << c.lines.size();
    Lines want(3, std::nullopt);
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(offsets.values, want);
  }
}

// Real programs through the dispatcher: each is listed, and the same program
// behind a 512-byte CPX header is listed alike.
TEST(DisassembleInput, CorpusProgramsAndTheirCpxWrappers) {
  const char* const paths[] = {"hatari-tests/gemdos/gmdostst.tos", "hatari-tests/buserror/buserr_b.prg",
                               "hatari-tests/cycles/cyccheck.prg", "hatari-tests/keymap/keytest.prg"};
  // Counts the programs whose checks ran to the end, so the closing comparison fails if one of the
  // four was passed over.
  int listed = 0;
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    VQ_LOAD_CORPUS(program, path);
    const auto plain = disassemble_bytes(program);
    ASSERT_TRUE(plain.has_value()) << plain.error().message();
    EXPECT_NE(plain->find("; text: "), std::string::npos);
    std::vector<std::uint8_t> cpx(512, 0);
    cpx.insert(cpx.end(), program.begin(), program.end());
    // The header is all zeros, so detection has only the program behind it to go on.
    EXPECT_EQ(detect_input(cpx, std::nullopt).kind, InputKind::Cpx);
    // No kind is passed in here, so the wrapped file goes through detection and the CPX road and
    // must still give the listing of the bare program.
    EXPECT_EQ(disassemble_bytes(cpx), plain);
    ++listed;
  }
  EXPECT_EQ(listed, 4);
}

}  // namespace
}  // namespace zuviz
