/*
 * Checks the steps of a run that come before any disassembly: decoding hex text, reading a file,
 * unpacking a packed container and deciding what kind of input the bytes are. A few tests drive
 * the whole tool through RunHarness, while the rest call one step directly on the RunState of a
 * StepHarness. Options for those steps still pass through the real command line parser. A step
 * that ends the run throws RunExit, which the harness turns into an exit status the test can
 * compare. Unpacking is tried first with fake services, whose answers are chosen by the test, and
 * then with the default ones over real packed files. Most expectations compare the complete error
 * stream, so an extra or missing line fails as well as a wrong word.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vq/fs/real_fs.hpp>
#include <vq/testing/support.hpp>

#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/input_acquire.hpp"
#include "main/kind_select.hpp"
#include "main/run_exit.hpp"
#include "run_harness.hpp"

namespace zuviz::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RunHarness;

// Gives a step the options the run itself would have read, so the tests cannot set a combination
// the parser refuses. A refused line is recorded as a test failure and a default Cli is returned,
// because a fatal assertion cannot be used in a function that returns a value.
Cli parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "zu-viz");
  CommandLine line = read_command_line(args);
  EXPECT_TRUE(line.cli.has_value()) << line.err_text;
  return line.cli ? *line.cli : Cli{};
}

TEST(InputHex, DecodesCharacterByCharacter) {
  const Bytes six{0x48, 0xE7, 0x80, 0x80, 0x4E, 0x75};
  struct Case {
    std::string text;
    std::expected<Bytes, std::string> result;
  };
  // Blanks, form feed, `$`, comma, colon and underscore are skipped, but a vertical tab is an
  // error. A "0x" is dropped wherever it stands, which explains the odd counts: in "00x12ab" the
  // first 0 is a digit, "0x" goes, and 0, 1, 2, a, b make 5. "00x1" leaves 0 and 1, hence the byte
  // 0x01. An x without a 0 before it is invalid, and a character of several UTF-8 bytes is named
  // whole.
  const std::vector<Case> cases = {
      {"48e78080 4e75", six},
      {"$48E7,8080:4E75", six},
      {"0x48e7_0x8080_0x4e75", six},
      {"\t48e7\r\n8080\f4E75", six},
      {"00x12ab", std::unexpected(std::string("odd number of hex digits in --hex input (5 digits)"))},
      {"00x1", Bytes{0x01}},
      {"", std::unexpected(std::string("empty hex string provided to --hex"))},
      {"0x", std::unexpected(std::string("empty hex string provided to --hex"))},
      {"abc", std::unexpected(std::string("odd number of hex digits in --hex input (3 digits)"))},
      {"00x12", std::unexpected(std::string("odd number of hex digits in --hex input (3 digits)"))},
      {"4e-75", std::unexpected(std::string("invalid hex character '-' in --hex input"))},
      {"4e\v75", std::unexpected(std::string("invalid hex character '\v' in --hex input"))},
      {"4ex75", std::unexpected(std::string("invalid hex character 'x' in --hex input"))},
      {"4e\u00e975", std::unexpected(std::string("invalid hex character '\u00e9' in --hex input"))},
      {"4e\u20ac75", std::unexpected(std::string("invalid hex character '\u20ac' in --hex input"))},
  };
  // The result holds either bytes or a message, so this one comparison covers success and failure,
  // including which of the two it was.
  for (const Case& c : cases) EXPECT_EQ(parse_hex_input(c.text), c.result) << c.text;
}

TEST(InputAcquire, InputFileNameIsTheLastComponent) {
  struct Case {
    std::string input_name;
    std::optional<std::string> file_name;
  };
  // Both slashes separate, whatever the host, since names may come from another system. A
  // separator at the end is ignored, so "dir/" gives "dir", while a root or ".." has no name to
  // give.
  const std::vector<Case> cases = {
      {"prog.prg", "prog.prg"},
      {"dir/sub/prog.prg", "prog.prg"},
      {"C:\\GAMES\\GAME.PRG", "GAME.PRG"},
      {"mixed/dir\\a.tos", "a.tos"},
      {"<hex>", "<hex>"},
      {"dir/", "dir"},
      {"/", std::nullopt},
      {"..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(input_file_name(c.input_name), c.file_name) << c.input_name;
}

TEST(InputAcquire, HexInputIsARawImageWithoutNotes) {
  RunHarness h;
  EXPECT_EQ(h.run({"--hex", "4e75", "--json"}), 0) << h.err();
  // The same kind of image read from a file would print a note that it has no header. With --hex
  // the user has already said what the bytes are.
  EXPECT_EQ(h.err().find("note:"), std::string::npos);
  // A raw image placed at address 0, the default for --hex.
  EXPECT_NE(h.out().find("raw@$00000000"), std::string::npos) << h.out();
  // A second harness, so that err() holds this run's text alone and can be compared in full.
  RunHarness bad;
  EXPECT_EQ(bad.run({"--hex", "4e-75"}), 1);
  EXPECT_EQ(bad.err(), "zu-viz: error: invalid hex character '-' in --hex input\n");
}

TEST(InputAcquire, FileIsReadByItsRawBytes) {
  RunHarness h;
  // Not valid UTF-8: the name in messages is lossy, the file opened is not.
  const std::string name = std::string("raw\xff.bin");
  // An empty file makes the proof: only a run that opened this very name can report 0 bytes, where
  // a run that opened the altered name would find no file at all.
  const std::string path = h.folder.write(name, "");
  EXPECT_EQ(h.run({"--quiet", path}), 1);
  // A lone 0xFF byte cannot occur in UTF-8, so the message shows U+FFFD in its place, the three
  // bytes EF BF BD.
  const std::string shown = (h.folder.path() / "raw\xef\xbf\xbd.bin").string();
  EXPECT_EQ(h.err(), "zu-viz: error: " + shown + " is empty (0 bytes): nothing to disassemble\n");
}

// A run state over a scripted terminal, for the steps after acquisition.
struct StepHarness {
  // Fills the parts of the state that the steps need. "F" is the name the messages show, and
  // colour is off unless asked for, so texts can be compared without escape codes.
  explicit StepHarness(bool colour = false) {
    terminal = std::make_shared<ScriptedTerminal>();
    state.input_name = "F";
    state.terminal = terminal;
    state.style.colour = colour;
    state.fs = vq::fs::new_shared_real_fs();
  }
  // Runs one step and tells how it ended: the status if the step ended the run, nothing if it
  // returned normally. Only RunExit is caught, so an exception of another type escapes and fails
  // the test.
  template <typename Fn>
  std::optional<int> exit_status(Fn&& fn) {
    try {
      fn();
    } catch (const RunExit& e) {
      return e.status;
    }
    return std::nullopt;
  }
  std::shared_ptr<ScriptedTerminal> terminal;
  RunState state;
};

namespace pack = vq::pack;

// Candidates with default contents: the fakes only need to say how many were detected, and the
// unpack callback decides the rest.
pack::PackResult<std::vector<pack::DetectCandidate>> candidates(std::size_t n) {
  return std::vector<pack::DetectCandidate>(n);
}

TEST(InputAcquire, UnpackOneLayerNamedAfterThePackerThatDecodedIt) {
  // Counts across both passes of the loop below. Two candidates are listed each time, yet the
  // total must be 2, so the callback is called once per input and not once per candidate.
  int unpack_calls = 0;
  // Detection lists two candidates; the note names the one that decoded,
  // not merely the first one found.
  UnpackServices fake{
      [](std::span<const std::uint8_t>) { return candidates(2); },
      [&](std::span<const std::uint8_t> bytes) -> pack::PackResult<UnpackedInput> {
        ++unpack_calls;
        // Three times the input's length, so the sizes before and after differ in the note (4 ->
        // 12). The version is shown as given, underscore included.
        return UnpackedInput{Bytes(bytes.size() * 3, 0x4E), "Second Packer", "2_0"};
      },
  };
  // --quiet only keeps the note off the terminal. The bytes are still replaced and unpack_note is
  // still filled in for later steps.
  for (const bool quiet : {false, true}) {
    StepHarness h;
    AcquiredInput input;
    input.bytes = Bytes(4, 1);
    input.input_name = "F";
    unpack_input(h.state, parsed(quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{}), input,
                 fake);
    EXPECT_EQ(input.bytes, Bytes(12, 0x4E));
    EXPECT_EQ(input.input_name, "F");
    EXPECT_EQ(input.unpack_note, "unpacked Second Packer 2_0 container (4 -> 12 bytes)");
    EXPECT_TRUE(input.unpacked_data);
    EXPECT_EQ(h.terminal->captured_stderr(),
              quiet ? "" : "note: unpacked Second Packer 2_0 container (4 -> 12 bytes)\n");
  }
  EXPECT_EQ(unpack_calls, 2);

  // A packed program's loader knew where its code starts; a data
  // container's bytes have no entry point.
  for (const bool program : {false, true}) {
    UnpackServices layer{
        [](std::span<const std::uint8_t>) { return candidates(1); },
        [program](std::span<const std::uint8_t>) -> pack::PackResult<UnpackedInput> {
          // The last value says whether the container held a program. The fake above leaves it out
          // and is reported as data, which is the same answer as false here.
          return UnpackedInput{Bytes(30, 0x60), "Packer", "1.0", program};
        },
    };
    StepHarness h;
    AcquiredInput input;
    input.bytes = Bytes(4, 1);
    unpack_input(h.state, parsed({"--quiet"}), input, layer);
    // The flag is the reverse of what the service says: true for plain data, false for a program.
    EXPECT_EQ(input.unpacked_data, !program);
  }
}

TEST(InputAcquire, UnpackFailures) {
  // Services whose detection itself fails. The unpack callback must then never run, and it records
  // a test failure if it does.
  const auto refusing = [](pack::PackError why) {
    return UnpackServices{
        [why](std::span<const std::uint8_t>) -> pack::PackResult<std::vector<pack::DetectCandidate>> {
          return std::unexpected(why);
        },
        [](std::span<const std::uint8_t>) -> pack::PackResult<UnpackedInput> {
          ADD_FAILURE() << "nothing to unpack";
          return UnpackedInput{};
        },
    };
  };
  // Services where detection finds one candidate and unpacking it fails, so the error comes from
  // the second step.
  const auto failing = [](pack::PackError why) {
    return UnpackServices{
        [](std::span<const std::uint8_t>) { return candidates(1); },
        [why](std::span<const std::uint8_t>) -> pack::PackResult<UnpackedInput> { return std::unexpected(why); },
    };
  };
  struct Case {
    UnpackServices services;
    std::string message;
  };
  // The number in UnknownFormat picks the wording. With none missing it is a firm "not a
  // recognized packed container"; with 1 or 3 missing it only says that the available families do
  // not know the file, in the singular or plural. The wording is the same whichever step the error
  // came from. Other errors are introduced by "failed to decompress", except the marks of a known
  // family and an empty container.
  const Case cases[] = {
      {refusing(pack::pack_errors::UnknownFormat{}), "--unpack: F is not a recognized packed container"},
      {refusing(pack::pack_errors::UnknownFormat{3}),
       "--unpack: F is not recognized by the packer families available; 3 packer families are not available yet"},
      {refusing(pack::pack_errors::UnknownFormat{1}),
       "--unpack: F is not recognized by the packer families available; 1 packer family is not available yet"},
      // A family's mark on bytes none of its formats reads: a verdict even
      // while families are missing.
      {refusing(pack::pack_errors::UnknownFormat{3, "Pack-Ice"}),
       "--unpack: F carries the marks of Pack-Ice data but does not unpack: the file is damaged or truncated"},
      // A family's quick test took the bytes, none of its formats did.
      {failing(pack::pack_errors::UnknownFormat{}), "--unpack: F is not a recognized packed container"},
      {failing(pack::pack_errors::UnknownFormat{2}),
       "--unpack: F is not recognized by the packer families available; 2 packer families are not available yet"},
      {failing(pack::pack_errors::CorruptInput{0x10, "bad bit stream"}),
       "--unpack failed to decompress F: corrupt or truncated input at offset 0x10: bad bit stream"},
      {failing(pack::pack_errors::AmbiguousFormat{
           "a@1 and b@2 both decode this input, to different bytes; zu-viz cannot choose between them"}),
       "--unpack failed to decompress F: ambiguous format: multiple packers matched (a@1 and b@2 both decode this "
       "input, to different bytes; zu-viz cannot choose between them)"},
      // A family whose codec is not built yet: neither a fault of the tool
      // nor a failure of packing.
      {failing(pack::version_not_available_yet("powerpacker", "2_0")),
       "--unpack failed to decompress F: powerpacker@2_0 is not available yet"},
      // The command line has no option that names a format: the library's
      // advice to select one is left out, what it says of the file stays.
      {failing(pack::pack_errors::AmbiguousFormat{
           "x@1 decodes this input, but its identification is only a shape match and nothing verifies which format "
           "wrote it; select --format explicitly"}),
       "--unpack failed to decompress F: ambiguous format: multiple packers matched (x@1 decodes this input, but its "
       "identification is only a shape match and nothing verifies which format wrote it)"},
      {refusing(pack::pack_errors::AmbiguousFormat{"17 candidates exceed validation budget 16; select --format"}),
       "--unpack failed to decompress F: ambiguous format: multiple packers matched (17 candidates exceed validation "
       "budget 16)"},
      // The packed file holds something, the container it holds nothing.
      {UnpackServices{[](std::span<const std::uint8_t>) { return candidates(1); },
                      [](std::span<const std::uint8_t>) -> pack::PackResult<UnpackedInput> {
                        // An empty result is a success for the service, so it is the run that has
                        // to turn it into an error.
                        return UnpackedInput{{}, "Second Packer", "2.0"};
                      }},
       "--unpack: F is an empty Second Packer 2.0 container (0 bytes unpacked): nothing to disassemble"},
  };
  for (const Case& c : cases) {
    StepHarness h;
    AcquiredInput input;
    input.bytes = Bytes(4, 1);
    input.input_name = "F";
    // Every row must end the run with status 1 and print one error line and nothing else. The
    // harness is new for each row, so no text carries over from the one before.
    EXPECT_EQ(h.exit_status([&] { unpack_input(h.state, parsed({}), input, c.services); }), 1);
    EXPECT_EQ(h.terminal->captured_stderr(), fmt::format("zu-viz: error: {}\n", c.message));
  }
}

// A plain program is not packed: the answer is that, never a failed
// decompression.
TEST(InputAcquire, UnpackOfAPlainProgramSaysItIsNotPacked) {
  // samples/hello.prg: its header is what a packer family's quick test takes.
  const Bytes program = {
      0x60, 0x1A, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x6F, 0x00, 0x04,
      0x48, 0x79, 0x00, 0x00, 0x00, 0x20, 0x3F, 0x3C, 0x00, 0x09, 0x4E, 0x41, 0x5C, 0x8F, 0x3F, 0x3C,
      0x00, 0x01, 0x4E, 0x41, 0x54, 0x8F, 0x42, 0x67, 0x4E, 0x41, 0x00, 0x00, 0x48, 0x65, 0x6C, 0x6C,
      0x6F, 0x20, 0x66, 0x72, 0x6F, 0x6D, 0x20, 0x7A, 0x75, 0x2D, 0x76, 0x69, 0x7A, 0x21, 0x0D, 0x0A,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,
  };
  // input_name is not set on the input here, yet the message must say F: the name in errors comes
  // from the run state.
  StepHarness h;
  AcquiredInput input;
  input.bytes = program;
  EXPECT_EQ(h.exit_status([&] { unpack_input(h.state, parsed({}), input, default_unpack_services()); }), 1);
  const std::string err = h.terminal->captured_stderr();
  // Only the beginning is compared, because what follows depends on whether packer families are
  // missing from the build.
  EXPECT_TRUE(err.starts_with("zu-viz: error: --unpack: F is not ")) << err;
  EXPECT_EQ(err.find("failed to decompress"), std::string::npos) << err;
}

// Real packed files cut in half through the run's unpack: the user reads
// whose file it was and that it is damaged or truncated.
TEST(InputAcquire, UnpackOfACutPackedFileNamesItsFamily) {
  struct Case {
    std::string_view file;
    std::string_view message;
  };
  // The cut decides which step answers. In the first two rows nothing is detected any more, so the
  // marks name the family. In the last one detection still succeeds, and the decoder finds a
  // packed length larger than the bytes that are left.
  const Case cases[] = {
      // Nothing detects what is left: the mark answers.
      {"test_C1.jam4.0_lzh",
       "--unpack: F carries the marks of JAM Packer data but does not unpack: the file is damaged or truncated"},
      {"test_C1.byte_2.0",
       "--unpack: F carries the marks of Bytekiller ST data but does not unpack: the file is damaged or truncated"},
      // Detected, and the decoder fails on it.
      {"test_C1.ice_24",
       "--unpack failed to decompress F: corrupt or truncated input at offset 0x4: Pack-Ice data: crunched_len "
       "exceeds blob size"},
  };
  for (const Case& c : cases) {
    VQ_LOAD_CORPUS(whole, "packed/" + std::string(c.file));
    StepHarness h;
    AcquiredInput input;
    // Keeps the front half, rounded down, so whatever identifies the format at the start of the
    // file survives and its end is lost.
    input.bytes.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    input.input_name = "F";
    EXPECT_EQ(h.exit_status([&] { unpack_input(h.state, parsed({}), input, default_unpack_services()); }), 1);
    EXPECT_EQ(h.terminal->captured_stderr(), "zu-viz: error: " + std::string(c.message) + "\n") << c.file;
  }
}

TEST(InputAcquire, UnpackThroughTheRegistryGivesNoVerdictWhileFamiliesAreMissing) {
  // Asks the registry how many families it lacks, so the expected text follows the build. None
  // gives the firm verdict; one gives "1 packer family is not available yet".
  const std::size_t missing = pack::family_index().not_available();
  StepHarness h;
  AcquiredInput input;
  // Plain text that no packer should claim.
  input.bytes = Bytes{'h', 'e', 'l', 'l', 'o'};
  input.input_name = "F";
  EXPECT_EQ(h.exit_status([&] { unpack_input(h.state, parsed({}), input, default_unpack_services()); }), 1);
  const std::string expected =
      missing == 0 ? "--unpack: F is not a recognized packed container"
                   : fmt::format("--unpack: F is not recognized by the packer families available; {} packer {} not "
                                 "available yet",
                                 missing, missing == 1 ? "family is" : "families are");
  EXPECT_EQ(h.terminal->captured_stderr(), "zu-viz: error: " + expected + "\n");
}

// Every file of the packed corpus through the unpack the run uses, with
// the note the user reads: the releases the bytes show, in one spelling.
// Where candidates decode a file to the same bytes (a Pack-Ice 2.20 stream
// read as a JAM ICE member, an Automation "LSD!" stream read by JAM's V2
// method, a JAM 1.0 stream with the JEK trailer), that is one answer, named
// after the earlier family. A row whose decoder is not built yet expects
// that decoder's "not available yet".
TEST(InputAcquire, UnpackOfThePackedCorpus) {
  enum class Outcome : std::uint8_t { Unpacked, NotBuilt };
  struct Case {
    std::string_view file;
    Outcome outcome;
    std::string_view packer;  // the note's packer, the decoder not built yet, or the refusal
  };
  const Case cases[] = {
      // The JAM 1.0 stream behind the framings of other packers.
      {"test_C1.ace", Outcome::Unpacked, "JAM Packer 1.0 or 1.1"},
      {"test_C1.anc", Outcome::Unpacked, "JAM Packer 1.0 or 1.1"},
      {"test_C1.byte_1.2", Outcome::Unpacked, "Bytekiller ST 2.0 or 3.0"},
      {"test_C1.byte_1.2b", Outcome::Unpacked, "Bytekiller ST 2.0 or 3.0"},
      {"test_C1.byte_2.0", Outcome::Unpacked, "Bytekiller ST 2.0 or 3.0"},
      {"test_C1.byte_2.03", Outcome::Unpacked, "Bytekiller ST 2.0 or 3.0"},
      {"test_C1.byte_2.05", Outcome::Unpacked, "Bytekiller ST 2.0 or 3.0"},
      {"test_C1.byte_3.0", Outcome::Unpacked, "Bytekiller ST 2.0 or 3.0"},
      {"test_C1.byte_3.0b", Outcome::Unpacked, "Bytekiller ST 2.0 or 3.0"},
      {"test_C1.bytepro_1.0", Outcome::Unpacked, "Bytekiller ST 2.0 or 3.0"},
      {"test_C1.grac", Outcome::Unpacked, "JAM Packer 1.0 or 1.1"},
      {"test_C1.ice_113", Outcome::Unpacked, "Pack-Ice 1.13"},
      {"test_C1.ice_211", Outcome::Unpacked, "Pack-Ice 2.11 to 2.13"},
      {"test_C1.ice_22", Outcome::Unpacked, "Pack-Ice 2.20"},
      {"test_C1.ice_231", Outcome::Unpacked, "Pack-Ice 2.31 to 2.40"},
      {"test_C1.ice_24", Outcome::Unpacked, "Pack-Ice 2.31 to 2.40"},
      // Clones under magics of their own, with the 2.11 stream.
      {"test_C1.ice_she", Outcome::Unpacked, "Pack-Ice 2.11 to 2.13"},
      {"test_C1.ice_tmm", Outcome::Unpacked, "Pack-Ice 2.11 to 2.13"},
      {"test_C1.ice_tsm", Outcome::Unpacked, "Pack-Ice 2.11 to 2.13"},
      {"test_C1.jam1.0", Outcome::Unpacked, "JEK Packer 1.2d to 2.3"},
      {"test_C1.jam4.0_ice", Outcome::Unpacked, "Pack-Ice 2.20"},
      {"test_C1.jam4.0_lzh", Outcome::Unpacked, "JAM Packer 2.3 to 4.0"},
      {"test_C1.jam4.0_lzw", Outcome::Unpacked, "JAM Packer 4.0"},
      {"test_C1.jam4.0_v2", Outcome::Unpacked, "Automation Packer 2.3 to 2.51"},
      {"test_C1.jek_1.3", Outcome::Unpacked, "JEK Packer 1.2d to 2.3"},
      {"test_C1.jek_2.3", Outcome::Unpacked, "JEK Packer 1.2d to 2.3"},
      {"test_C1.md10", Outcome::Unpacked, "JAM Packer 1.0 or 1.1"},
      {"test_C1.pp", Outcome::Unpacked, "PowerPacker 2.0"},
      {"test_C1.rnc1", Outcome::Unpacked, "Propack Compression (RNC) 1.0"},
      // The older 12-byte header, both methods.
      {"test_C1.rnc1old", Outcome::Unpacked, "Propack Compression (RNC) 1.0"},
      {"test_C1.rnc2", Outcome::Unpacked, "Propack Compression (RNC) 2.0"},
      {"test_C1.rnc2old", Outcome::Unpacked, "Propack Compression (RNC) 2.0"},
      {"test_neo.ice_211p", Outcome::Unpacked, "Pack-Ice 2.11 to 2.13"},
      {"test_neo.ice_22p", Outcome::Unpacked, "Pack-Ice 2.20"},
      {"test_neo.ice_231p", Outcome::Unpacked, "Pack-Ice 2.31 to 2.40"},
      {"test_neo.ice_234p", Outcome::Unpacked, "Pack-Ice 2.31 to 2.40"},
      {"test_neo2.ice_234p", Outcome::Unpacked, "Pack-Ice 2.31 to 2.40"},
  };
  // Finds the unpacked original to compare with. "test_neo2" has to be tried before the plain
  // fallback: test_neo2.ice_234p also begins with "test_neo" and would otherwise be compared with
  // the wrong file.
  const auto original_of = [](std::string_view file) {
    return file.starts_with("test_C1") ? "test_C1.raw" : file.starts_with("test_neo2") ? "test_neo2.raw" : "test_neo.raw";
  };
  const std::filesystem::path folder = vq::testing::corpus_dir() / "packed";
  std::size_t packed_files = 0;
  // With an error code, a missing folder gives an iterator that is already at its end. The count
  // then stays 0 instead of the test dying on an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Originals and the licence are not packed files, so they do not count as needing a row.
    if (name != "LICENSE" && !name.ends_with(".raw")) ++packed_files;
  }
  // In CI a missing corpus has to fail, not skip. The check is fatal and comes first, so the cause
  // is reported before the rows are tried.
  if (vq::testing::in_ci()) {
    ASSERT_EQ(packed_files, 37u) << "the packed corpus is missing or changed";
  }
  std::size_t found = 0;
  for (const Case& c : cases) {
    auto packed = vq::testing::read_file(folder / c.file);
    // A file that cannot be read is passed over here and shows up later as a shortfall in `found`.
    if (!packed) continue;
    ++found;
    StepHarness h;
    AcquiredInput input;
    input.bytes = *packed;
    input.input_name = "F";
    const auto status = h.exit_status([&] { unpack_input(h.state, parsed({}), input, default_unpack_services()); });
    const std::string err = h.terminal->captured_stderr();
    // Such a row expects the run to end with the decoder's own message, so there are no bytes to
    // compare and the loop moves on.
    if (c.outcome == Outcome::NotBuilt) {
      EXPECT_EQ(err, fmt::format("zu-viz: error: --unpack failed to decompress F: {} is not available yet\n", c.packer))
          << c.file;
      EXPECT_EQ(status, 1) << c.file;
      continue;
    }
    // No status means the step returned, so the input now holds unpacked bytes. This is fatal
    // because the comparisons below would mean nothing otherwise.
    ASSERT_EQ(status, std::nullopt) << c.file << ": " << err;
    auto original = vq::testing::read_file(folder / original_of(c.file));
    ASSERT_TRUE(original) << c.file;
    // Compared as a plain condition, so a mismatch reports the length instead of dumping two byte
    // lists.
    EXPECT_TRUE(input.bytes == *original) << c.file << ": " << input.bytes.size() << " bytes unpacked";
    EXPECT_EQ(input.unpack_note,
              fmt::format("unpacked {} container ({} -> {} bytes)", c.packer, packed->size(), original->size()))
        << c.file;
  }
  // Skips only when not one file was found outside CI, and leaves the test before the counts
  // below. A partly present corpus goes on and fails.
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  // The two counts check opposite directions: this one catches a row whose file is gone, the next
  // a file that no row covers.
  EXPECT_EQ(found, std::size(cases));
  EXPECT_EQ(packed_files, std::size(cases)) << "a packed corpus file has no row";
}

TEST(KindSelect, DspModeByArchFormatAndDetection) {
  // Starts with an empty line and an indented first record, so detection has to look past both.
  const std::string lod_text = "\n  _START TEST 0000 0000 0000\n_DATA P 0000\n";
  const Bytes lod(lod_text.begin(), lod_text.end());
  const Bytes plain{0x4E, 0x75};
  struct Case {
    std::vector<std::string> args;
    std::string name;
    // Points at one of the two byte lists above, which outlive the table, so the rows differ
    // visibly in their options and names.
    const Bytes* bytes;
    bool dsp;
  };
  // An explicit --arch or --input-format outranks both name and content: BOOT.LOD with DSP text is
  // still not DSP under --arch 68k or a raw format. Without them, either the name or the content
  // is enough. The ending is matched in any case and only at the very end, so "x.lod.bak" does not
  // count.
  const std::vector<Case> cases = {
      {{}, "prog.prg", &plain, false},
      {{}, "prog.prg", &lod, true},  // the first non-blank line decides
      {{}, "BOOT.LOD", &plain, true},
      {{}, "x.P56", &plain, true},
      {{}, "dir.lod/x.out56", &plain, true},
      {{}, "x.lod.bak", &plain, false},
      {{"--arch", "68k"}, "BOOT.LOD", &lod, false},
      {{"--arch", "hd6301"}, "BOOT.LOD", &lod, false},
      {{"--arch", "dsp"}, "prog.prg", &plain, true},
      {{"--input-format", "cooked"}, "prog.prg", &plain, true},
      {{"--input-format", "raw"}, "BOOT.LOD", &lod, false},
  };
  for (const Case& c : cases) {
    // The failure text reads args[0] and args[1], so a row must have either no arguments or at
    // least two.
    EXPECT_EQ(decide_dsp_mode(parsed(c.args), c.name, *c.bytes), c.dsp)
        << c.name << (c.args.empty() ? "" : " " + c.args[0] + " " + c.args[1]);
  }
}

TEST(KindSelect, KindAndItsNote) {
  // A DRI-sized 0x601A file with a symbol table: text 2, symbols 14.
  Bytes dri(28, 0);
  // The fields are big-endian longs, and only their low bytes are set: byte 5 gives a text length
  // of 2 at offset 2, byte 17 a symbol table length of 14 at offset 14.
  dri[0] = 0x60;
  dri[1] = 0x1A;
  dri[5] = 2;
  dri[17] = 14;
  // Header 28, text 2, symbols 14, then 2 more bytes: a DRI object carries relocation words for as
  // many bytes as its text, which makes 46 in total.
  dri.resize(28 + 2 + 14 + 2, 0);
  const Bytes gst{0xFB, 0x01, 0x00, 0x00};
  const Bytes raw{0x4E, 0x75};
  const std::string lod_text = "_START X 0000\n";
  const Bytes lod(lod_text.begin(), lod_text.end());
  struct Case {
    std::vector<std::string> args;
    const Bytes* bytes;
    InputKind kind;
    std::string note;
  };
  // The same DRI bytes are a program by default and an object under --inspect or --normalise. A
  // format named by the user is taken without a note, even against the content, as the GST bytes
  // read as raw show. The raw note prints the origin in eight digits, so --org 0x10000 appears as
  // $00010000. --json does not silence it, only --quiet does.
  const std::vector<Case> cases = {
      {{}, &dri, InputKind::Tos, ""},
      {{"--inspect"}, &dri, InputKind::Dri, ""},
      {{"--normalise"}, &dri, InputKind::Dri, ""},
      {{}, &gst, InputKind::Gst, "note: F is a Devpac GST record-format object\n"},
      {{}, &raw, InputKind::Raw, "note: no 0x601A header \u2014 treating F as a raw binary (org $00000000)\n"},
      {{"--org", "0x10000"}, &raw, InputKind::Raw,
       "note: no 0x601A header \u2014 treating F as a raw binary (org $00010000)\n"},
      {{"--json"}, &raw, InputKind::Raw, "note: no 0x601A header \u2014 treating F as a raw binary (org $00000000)\n"},
      {{"--quiet"}, &raw, InputKind::Raw, ""},
      {{"--input-format", "raw"}, &gst, InputKind::Raw, ""},
      {{"--input-format", "tos"}, &raw, InputKind::Tos, ""},
      // DSP-looking content reaches the 68k kinds only as a raw image.
      {{"--arch", "68k"}, &lod, InputKind::Raw,
       "note: no 0x601A header \u2014 treating F as a raw binary (org $00000000)\n"},
  };
  for (const Case& c : cases) {
    StepHarness h;
    EXPECT_EQ(select_input_kind(h.state, parsed(c.args), *c.bytes), c.kind);
    EXPECT_EQ(h.terminal->captured_stderr(), c.note);
  }
}

TEST(KindSelect, NoteIsPaintedWithColour) {
  StepHarness h(/*colour=*/true);
  const Bytes gst{0xFB, 0x01, 0x00, 0x00};
  select_input_kind(h.state, parsed({}), gst);
  // Bold and cyan for the label, dim for the name, each reset straight after, so the rest of the
  // line stays in the terminal's own colours.
  EXPECT_EQ(h.terminal->captured_stderr(),
            "\x1b[1m\x1b[36mnote:\x1b[0m \x1b[2mF\x1b[0m is a Devpac GST record-format object\n");
  // A file name is painted as shown, its own controls escaped.
  for (const bool colour : {false, true}) {
    StepHarness hostile(colour);
    // ESC [2J would clear the screen and 0x07 ring the bell. Both must arrive as visible text,
    // with or without colour.
    hostile.state.input_name = "F\x1b[2J\x07";
    select_input_kind(hostile.state, parsed({}), gst);
    // Escaping has to happen before painting: done the other way round, the colour codes around
    // the name would be spelled out too.
    const std::string name = colour ? "\x1b[2mF\\u{1b}[2J\\u{7}\x1b[0m" : "F\\u{1b}[2J\\u{7}";
    EXPECT_EQ(hostile.terminal->captured_stderr(),
              (colour ? "\x1b[1m\x1b[36mnote:\x1b[0m " : "note: ") + name + " is a Devpac GST record-format object\n");
  }
}

TEST(KindSelect, EmptyRawInputEndsTheRun) {
  StepHarness h;
  // With no bytes there is no header, so the input would count as raw. The run ends instead, and
  // the full comparison below shows that no raw note is printed before the error.
  EXPECT_EQ(h.exit_status([&] { select_input_kind(h.state, parsed({}), Bytes{}); }), 1);
  EXPECT_EQ(h.terminal->captured_stderr(), "zu-viz: error: F is empty (0 bytes): nothing to disassemble\n");
}

}  // namespace
}  // namespace zuviz::cli
