/*
 * Checks the drivers that list a bare memory image, one without a program header, as if it were a
 * TOS program. Most tests pass a RecordingPipeline through fn(), which shows the bytes, program
 * and seeds that reached the listing step and can make that step refuse or throw; one test runs
 * the real pipeline. User definitions are applied first and may refuse, then the listing runs,
 * then its text or error goes back to the caller. RunSwitches is state shared by caller and
 * listing, and disassemble_raw_image_with must restore its stdlib switch on every way out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"
#include "drivers/raw_drivers.hpp"
#include "recording_pipeline.hpp"

namespace zuviz {
namespace {

// Builds the bytes the pipeline is expected to receive: kTosHeaderSize zeros, then the image. The
// image's first byte lands at index kTosHeaderSize, and an empty image leaves the zeros alone.
std::vector<std::uint8_t> behind_header(std::vector<std::uint8_t> image) {
  std::vector<std::uint8_t> out(kTosHeaderSize + image.size(), 0);
  std::copy(image.begin(), image.end(), out.begin() + kTosHeaderSize);
  return out;
}

TEST(RawDrivers, ImageIsListedBehindAZeroHeader) {
  const std::vector<std::uint8_t> image = {0x4E, 0x71, 0x4E, 0x75};
  const TosProgram program = raw_image_program(0x1000, 4);
  // Lies two bytes past the origin $1000, at the image's rts.
  const std::vector<std::uint32_t> seeds = {0x1002};

  RecordingPipeline whole;
  const auto result =
      disassemble_raw_image(image, program, default_dis_options(), whole.fn(), whole.switches);
  ASSERT_TRUE(result.has_value());
  // The image begins with a nop that this text does not show, so the check is that the pipeline's
  // text comes back unchanged, not that the bytes decode.
  EXPECT_EQ(result->text, "    rts\n");
  EXPECT_EQ(whole.bytes, behind_header(image));
  EXPECT_EQ(whole.program, program);
  // This form has no seed argument, so the pipeline must see an empty list; the _with form below
  // must hand its list on as given.
  EXPECT_TRUE(whole.seeds.empty());

  RecordingPipeline seeded;
  const auto text =
      disassemble_raw_image_with(image, program, default_dis_options(), seeds, seeded.fn(),
                                 seeded.switches);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "    rts\n");
  EXPECT_EQ(seeded.bytes, behind_header(image));
  EXPECT_EQ(seeded.seeds, seeds);

  // An empty image is an empty text segment behind the header.
  RecordingPipeline empty;
  ASSERT_TRUE(disassemble_raw_image({}, raw_image_program(0, 0), default_dis_options(),
                                    empty.fn(), empty.switches).has_value());
  EXPECT_EQ(empty.bytes, std::vector<std::uint8_t>(kTosHeaderSize, 0));
  EXPECT_EQ(empty.program.text_size, 0u);
}

TEST(RawDrivers, RawBytesDescribeTheImageAtItsOrigin) {
  const std::vector<std::uint8_t> image = {0x4E, 0x75};
  // The real pipeline: the raw program at the origin lists without failing,
  // and so does an image of no bytes at all.
  const auto text = disassemble_raw_bytes(image, 0x00FC0000, default_dis_options());
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("$00FC0000"), std::string::npos);  // the origin line
  // The short form must equal a raw program built by hand from the same origin and the image's
  // length of 2. Whole results are compared, so an error on one side would fail too.
  EXPECT_EQ(disassemble_raw_text(image, raw_image_program(0x00FC0000, 2), default_dis_options()),
            text);
  const auto plain = disassemble_raw_bytes_default(image, 0x00FC0000);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain, disassemble_raw_bytes(image, 0x00FC0000, plain_dis_options()));
  EXPECT_TRUE(disassemble_raw_bytes_default({}, 0).has_value());
}

TEST(RawDrivers, ListingErrorBecomesMessage) {
  const std::vector<std::uint8_t> image = {0x4E, 0x75};
  const TosProgram program = raw_image_program(0, 2);
  RecordingPipeline refusing;
  refusing.error = "C contracts require C annotations and a non-GFA input";
  const auto whole = disassemble_raw_image(image, program, default_dis_options(), refusing.fn(),
                                           refusing.switches);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error(), DisError::message(*refusing.error));
  const auto text =
      disassemble_raw_image_with(image, program, default_dis_options(), {}, refusing.fn(),
                                 refusing.switches);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), DisError::message(*refusing.error));
}

TEST(RawDrivers, UserDefinitionRefusalStopsBeforeThePipeline) {
  const std::vector<std::uint8_t> image = {0x4E, 0x75};
  const TosProgram program = raw_image_program(0, 2);
  DisOptions o = default_dis_options();
  // A row that apply_user_definitions refuses. The ASSERT below confirms this first, so that the
  // drivers' errors are compared with a real refusal.
  o.labels = {UserLabel{"nowhere", "name", "--label", 0}};
  // The rows are checked against the bare image, as the raw program
  // describes it.
  const auto refusal = apply_user_definitions(image, program, o);
  ASSERT_FALSE(refusal.has_value());
  RecordingPipeline pipe;
  const auto whole = disassemble_raw_image(image, program, o, pipe.fn(), pipe.switches);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error(), DisError::message(refusal.error()));
  const auto text = disassemble_raw_image_with(image, program, o, {}, pipe.fn(), pipe.switches);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), DisError::message(refusal.error()));
  // One recorder serves both drivers, so a count of 0 shows that neither of them reached the
  // listing.
  EXPECT_EQ(pipe.runs, 0);
}

TEST(RawDrivers, StdlibSwitchIsSetForTheRunAndRestored) {
  const std::vector<std::uint8_t> image = {0x4E, 0x75};
  const TosProgram program = raw_image_program(0, 2);
  DisOptions no_stdlib = default_dis_options();
  no_stdlib.annotate_stdlib = false;

  // Both starting values are needed. If the switch is already true, a run that sets it to true
  // cannot reveal a missing restore; starting from false does. The default options, which clear
  // it, work the other way round.
  for (const bool before : {false, true}) {
    RunSwitches switches;
    set_stdlib_suppressed(switches, before);
    RecordingPipeline ok;
    ASSERT_TRUE(
        disassemble_raw_image_with(image, program, no_stdlib, {}, ok.fn(), switches).has_value());
    EXPECT_TRUE(ok.stdlib_during_run);
    EXPECT_EQ(stdlib_suppressed(switches), before);

    RecordingPipeline refusing;
    refusing.error = "refused";
    EXPECT_FALSE(disassemble_raw_image_with(image, program, default_dis_options(), {},
                                            refusing.fn(), switches).has_value());
    EXPECT_FALSE(refusing.stdlib_during_run);
    EXPECT_EQ(stdlib_suppressed(switches), before);

    RecordingPipeline failing;
    failing.throws = true;
    // The exception must reach the caller, so the restore has to happen while the stack unwinds; a
    // plain statement after the pipeline call would be skipped. The round with before = false is
    // the one that can show it.
    EXPECT_THROW(disassemble_raw_image_with(image, program, no_stdlib, {}, failing.fn(), switches),
                 std::runtime_error);
    EXPECT_EQ(stdlib_suppressed(switches), before);

    // The whole-result driver leaves the switch as its caller set it.
    RecordingPipeline untouched;
    ASSERT_TRUE(
        disassemble_raw_image(image, program, no_stdlib, untouched.fn(), switches).has_value());
    // Holds although no_stdlib asks for suppression: with before = false the run still sees false.
    EXPECT_EQ(untouched.stdlib_during_run, before);
  }
}

}  // namespace
}  // namespace zuviz
