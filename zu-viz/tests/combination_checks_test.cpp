// The refusals of option combinations, one row per check, read from real
// command lines so that "typed" comes from the parser as it does in a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/cli.hpp"
#include "main/cli_definition.hpp"
#include "main/combination_checks.hpp"

namespace zuviz::cli {
namespace {

// Picks the one check that evaluate runs for a row. Each value has its own case in that switch, so
// a new value needs a case there too; without one its rows would come back as "no refusal", and a
// row expecting a pass would succeed with nothing tested.
enum class Group { Container, General, Dsp, Disk, Kind, ArchiveInspect };

// Nothing is set here, so the defaults of InputFacts apply. A Row that names no facts is judged
// with these.
constexpr InputFacts k68k{};
// The facts are set by hand and not worked out from the row's words. Row B4 types only --space x,
// and it is this flag that makes it a DSP case.
constexpr InputFacts kDsp{.dsp_mode = true};
// Both flags are needed: general_refusal gets the whole struct, while dsp_refusal is handed
// headerless_dsp_image alone.
constexpr InputFacts kHeaderless{.dsp_mode = true, .headerless_dsp_image = true};
constexpr InputFacts kNoStdlib{.stdlib_annotation = false};
constexpr InputFacts kSniffedDisk{.sniffed = InputKind::Disk};
// Used by two rows that differ by one option: --c-contracts is refused for a sniffed archive, and
// accepted once --archive-member 0 picks a member.
constexpr InputFacts kSniffedArchive{.sniffed = InputKind::Archive};

// An aggregate filled by position, so the order of the fields is part of every row below. The two
// fields with defaults stand last and can be left out, but a row that gives a kind must write its
// facts first, which is why the Kind rows spell out k68k.
struct Row {
  std::string id;
  Group group;
  // The words after the program name; evaluate puts that name in front.
  std::vector<std::string> args;
  std::string expected;  // empty: every row of the group passes
  // Read for the General and Dsp groups only. In a row of another group it changes nothing.
  InputFacts facts = k68k;
  // Read for the Kind and ArchiveInspect groups only. It stands for the detected input, so E1 can
  // be a Tos input without a file on disk.
  InputKind kind = InputKind::Raw;
};

// Builds the sentence that several groups share, so that its wording is kept in one place. The
// option is the name the message prints, not always the word typed: row A7 types --equate X=1 and
// expects "--equates/--equate is only supported for ...". The context ends the sentence, as "a
// disk image" or "Elf inputs" does.
std::string support(std::string_view option, std::string_view context) {
  return std::string(option) + " is only supported for raw binary images and TOS/PRG executables, not " +
         std::string(context);
}

const std::string kRawPath = " \u2014 pass --input-format raw to force the raw path";

// The letter F in the text is the input name that evaluate passes to kind_refusal as its last
// argument. The two must stay the same, or the E9 rows that expect a refusal fail.
std::string normalised(std::string_view kind) {
  return "--normalise applies to object files and archives; F is a " + std::string(kind) +
         " image (see README \u00a7 A/B diffing). Refusing rather than printing an un-normalised listing and "
         "calling it normalised.";
}

// The rows type $10001, and the message must show it padded to eight hex digits. Both the Tos and
// the Cpx row expect this same text.
const std::string kOddOrg =
    "--org $00010001 is odd: TOS loads a program at an even address, and a 68000 cannot run code at an odd one";

// Starts with the bracket that closes the list of options. A B8 row supplies "options (" and the
// names, for example "--upper, --sp", and this ends the sentence.
const std::string kB8Tail =
    ") do not apply to --output-format raw (it writes a binary dump, not a listing); use --output-format asm to "
    "emit a listing";

// Parses the row's words and then calls a single check, so a row shows what that check does alone.
// Which group of checks comes first in a real run is not tested here; only the order inside one
// check is.
Refusal evaluate(const Row& row, const Command& command) {
  // The parser is given the program name as the first word, as in an argument vector, so the row's
  // own words start at index 1.
  std::vector<std::string> words{"zu-viz"};
  words.insert(words.end(), row.args.begin(), row.args.end());
  const CommandLine line = read_command_line(words);
  // A row that does not parse is an error in the row, not a refusal. ADD_FAILURE is used because
  // the ASSERT macros return void and cannot stand in a function with a result. Without it, a
  // mistyped row that expects a pass would succeed, since the nullopt below reads as "no refusal".
  if (!line.cli) {
    ADD_FAILURE() << row.id << ": " << line.err_text;
    return std::nullopt;
  }
  const Cli& cli = *line.cli;
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // missing group.
  switch (row.group) {
    case Group::Container: return container_listing_refusal(cli, line.matches);
    // Only this check is given the command's option list. The B8 rows depend on it, because they
    // expect the options in the order of the command and not in the order typed: --no-annotate-hw
    // is typed first and named last.
    case Group::General: return general_refusal(cli, line.matches, command.options, row.facts);
    // Of the facts only this flag is passed on. It separates the two C13 rows: --org 1 is refused
    // without it and accepted with it.
    case Group::Dsp: return dsp_refusal(cli, line.matches, row.facts.headerless_dsp_image);
    // Takes no matches, so this check sees the parsed values and not which options were typed.
    case Group::Disk: return disk_refusal(cli);
    case Group::Kind: return kind_refusal(cli, line.matches, row.kind, "F");
    // The kind matters here: --inspect symbols without a member is refused for an Archive and
    // passes for an Elf.
    case Group::ArchiveInspect: return archive_inspect_refusal(cli, row.kind);
  }
  // Not reached while each enumerator has a case that returns. It keeps a value outside the enum
  // from running off the end of the function.
  return std::nullopt;
}

// A check gives back one message even when several of its refusals apply, so some rows type
// clashing options to pin which comes first. "A order" types --sym, --len and --archive-member and
// expects the --archive-member message, although that option is typed last. Moving a test inside a
// check can break these rows while the single-option rows still pass.
TEST(CombinationChecks, EachRowRefusesWithItsMessage) {
  using G = Group;
  using K = InputKind;
  const std::string member = "a container member listing";
  // The first field only labels a failure and has no effect on the result. It should still be
  // distinct, as nothing else in the output tells which row failed.
  const std::vector<Row> rows = {
      // Container listing.
      {"A1", G::Container, {"--container", "Z.zip", "--c-contracts", "c.txt"}, "--c-contracts requires an input member"},
      {"A2", G::Container, {"--container", "Z.zip", "--bootsector"},
       "--container with no member cannot be combined with --bootsector"},
      {"A3", G::Container, {"--container", "Z.zip", "--disk=all"},
       "--container with no member cannot be combined with --disk"},
      {"A4", G::Container, {"--container", "Z.zip", "--normalise"},
       "--container with no member cannot be combined with --normalise"},
      {"A5", G::Container, {"--container", "Z.zip", "--archive-member", "0"},
       "--container with no member cannot be combined with --archive-member"},
      {"A6", G::Container, {"--container", "Z.zip", "--sym", "s.sym"}, support("--sym", member)},
      {"A7", G::Container, {"--container", "Z.zip", "--equate", "X=1"}, support("--equates/--equate", member)},
      {"A8", G::Container, {"--container", "Z.zip", "--labels", "l.txt"}, support("--labels/--label", member)},
      {"A9", G::Container, {"--container", "Z.zip", "--region-data", "$10:$20"},
       support("--regions/--region-code/--region-data", member)},
      {"A10", G::Container, {"--container", "Z.zip", "--explain", "$10"}, support("--explain", member)},
      {"A11", G::Container, {"--container", "Z.zip", "--offset", "0"},
       "--offset is raw-image only and cannot be used with a --container member listing"},
      {"A11 two", G::Container, {"--container", "Z.zip", "--len", "2", "--org", "1"},
       "--org, --len are raw-image only and cannot be used with a --container member listing"},
      {"A comments", G::Container, {"--container", "Z.zip", "--comment", "4=x", "--comments", "c.txt"}, ""},
      {"A order", G::Container, {"--container", "Z.zip", "--sym", "s", "--len", "2", "--archive-member", "0"},
       "--container with no member cannot be combined with --archive-member"},
      // General.
      {"B1 dsp", G::General, {"--c-contracts", "c.txt"},
       "--c-contracts requires an annotated 68k input or selected archive member", kDsp},
      {"B1 stdlib", G::General, {"--c-contracts", "c.txt"},
       "--c-contracts requires an annotated 68k input or selected archive member", kNoStdlib},
      {"B1 disk", G::General, {"--c-contracts", "c.txt"},
       "--c-contracts requires an annotated 68k input or selected archive member", kSniffedDisk},
      {"B1 archive", G::General, {"--c-contracts", "c.txt"},
       "--c-contracts requires an annotated 68k input or selected archive member", kSniffedArchive},
      {"B1 member", G::General, {"--c-contracts", "c.txt", "--archive-member", "0"}, "", kSniffedArchive},
      {"B2", G::General, {"--arch", "68k", "--input-format", "lod"},
       "--arch 68k cannot be combined with DSP input format Lod"},
      {"B3", G::General, {"--arch", "dsp", "--input-format", "cpx"},
       "--arch dsp cannot be combined with 68k input format Cpx", kDsp},
      {"B3 raw", G::General, {"--arch", "dsp", "--input-format", "raw"}, "", kHeaderless},
      {"B3 dsp", G::General, {"--arch", "dsp", "--input-format", "p56"}, "", kDsp},
      {"B4", G::General, {"--space", "x"},
       "--space needs a headerless DSP image (--arch dsp --input-format raw) or a raw DSP output "
       "(--output-format raw)",
       kDsp},
      {"B4 headerless", G::General, {"--space", "x"}, "", kHeaderless},
      {"B4 raw output", G::General, {"--space", "y", "--output-format", "raw", "-o", "out"}, "", kDsp},
      {"B5", G::General, {"--output-format", "raw"}, "--output-format raw is DSP-only; use --arch dsp or a DSP input"},
      {"B6", G::General, {"--output-format", "raw"}, "--output-format raw writes binary data; pass -o FILE", kDsp},
      {"B7", G::General, {"--output-format", "raw", "-o", "out", "--inspect"},
       "--output-format raw writes binary data, not a report; it cannot be combined with --inspect or "
       "--embedded-dsp",
       kDsp},
      // Typed in an order of their own; named in the command's, a typed
      // default value included; --explain and --cpu are never named.
      {"B8", G::General,
       {"--output-format", "raw", "-o", "out", "--no-annotate-hw", "--explain", "4", "--dialect", "a56",
        "--float-format", "text", "--cpu", "68000", "--record-decisions", "--c-abi", "purec-stack"},
       "options (--record-decisions, --float-format, --dialect, --c-abi, --no-annotate-hw" + kB8Tail, kDsp},
      {"B8 switches", G::General,
       {"--output-format", "raw", "-o", "out", "--no-annotate-stos", "--upper", "--annotate-basepage", "--sp"},
       "options (--upper, --sp, --no-annotate-stos, --annotate-basepage" + kB8Tail, kDsp},
      {"B8 other headings", G::General,
       {"--output-format", "raw", "-o", "out", "--cpu", "68000", "--quiet", "--no-disasm-dsp", "--unpack",
        "--strings-min-len", "4"},
       "", kDsp},
      {"B9", G::General, {"--entry-symbol", "main"}, "--entry-symbol is DSP-only and cannot be used with 68k"},
      {"B9 dsp", G::General, {"--entry-symbol", "main"}, "", kDsp},
      {"B10", G::General, {"--dialect", "a56"}, "dialect 'a56' is DSP-only and cannot be used with 68k"},
      {"B5 before B6", G::General, {"--output-format", "raw", "--inspect", "--tabs=8"},
       "--output-format raw is DSP-only; use --arch dsp or a DSP input"},
      // DSP.
      {"C1", G::Dsp, {"--bootsector"}, "--bootsector cannot be combined with DSP architecture", kDsp},
      {"C2", G::Dsp, {"--disk=boot"}, "--disk cannot be combined with DSP architecture", kDsp},
      {"C3", G::Dsp, {"--normalise"}, "--normalise cannot be combined with DSP architecture", kDsp},
      {"C4", G::Dsp, {"--archive-member", "x.o"}, "--archive-member cannot be combined with DSP architecture", kDsp},
      {"C5", G::Dsp, {"--sym", "s.sym"}, "--sym is 68k-only and cannot be used with DSP", kDsp},
      {"C6", G::Dsp, {"--equates", "e.txt"}, "--equates is 68k-only and cannot be used with DSP", kDsp},
      {"C7", G::Dsp, {"--label", "4=start"}, "--labels is 68k-only and cannot be used with DSP", kDsp},
      {"C8", G::Dsp, {"--comment", "4=x"}, "--comments is 68k-only and cannot be used with DSP", kDsp},
      {"C9", G::Dsp, {"--region-code", "$0:$4"}, "--regions is 68k-only and cannot be used with DSP", kDsp},
      {"C10", G::Dsp, {"--explain", "4"}, "--explain is 68k-only and cannot be used with DSP", kDsp},
      {"C11", G::Dsp, {"--cpu", "auto"}, "--cpu is 68k-only and cannot be used with DSP", kDsp},
      {"C12", G::Dsp, {"--fpu", "auto"}, "--fpu is 68k-only and cannot be used with DSP", kDsp},
      {"C13", G::Dsp, {"--org", "1"},
       "--org is 68k-only and cannot be used with DSP (a headerless DSP image takes it: --arch dsp "
       "--input-format raw)",
       kDsp},
      {"C13 headerless", G::Dsp, {"--arch", "dsp", "--input-format", "raw", "--org", "1"}, "", kHeaderless},
      // Disk.
      {"D1", G::Disk, {"--disk=all", "--normalise"}, "--disk cannot be combined with --normalise"},
      {"D2", G::Disk, {"--sym", "s.sym"}, support("--sym", "a disk image")},
      {"D3", G::Disk, {"--equates", "e.txt"}, support("--equates/--equate", "a disk image")},
      {"D4", G::Disk, {"--label", "4=x"}, support("--labels/--label", "a disk image")},
      {"D5", G::Disk, {"--comments", "c.txt"}, support("--comments/--comment", "a disk image")},
      {"D6", G::Disk, {"--regions", "r.txt"}, support("--regions/--region-code/--region-data", "a disk image")},
      {"D7", G::Disk, {"--explain", "4"}, support("--explain", "a disk image")},
      // Kind.
      {"E1", G::Kind, {"--offset", "4"}, "--offset is raw-image only and cannot be used with a Tos input" + kRawPath,
       k68k, K::Tos},
      {"E1 load base", G::Kind, {"--org", "2"}, "", k68k, K::Tos},
      // A program never runs at an odd address; a raw image may start anywhere.
      {"odd load base", G::Kind, {"--org", "$10001"}, kOddOrg, k68k, K::Tos},
      {"odd cpx load base", G::Kind, {"--org", "$10001"}, kOddOrg, k68k, K::Cpx},
      {"odd raw origin", G::Kind, {"--org", "$10001"}, "", k68k, K::Raw},
      {"E1 load base and len", G::Kind, {"--org", "1", "--len", "2"},
       "--len is raw-image only and cannot be used with a Tos input" + kRawPath, k68k, K::Tos},
      {"E1 cpx", G::Kind, {"--org", "2"}, "", k68k, K::Cpx},
      {"E1 elf", G::Kind, {"--len", "2", "--org", "1"},
       "--org, --len are raw-image only and cannot be used with a Elf input" + kRawPath, k68k, K::Elf},
      {"E1 raw", G::Kind, {"--org", "1", "--offset", "2", "--len", "3"}, "", k68k, K::Raw},
      {"E2", G::Kind, {"--inspect", "symbols,hw,regions"}, support("--inspect hw", "Elf inputs"), k68k, K::Elf},
      {"E2 alias", G::Kind, {"--inspect", "dsp"}, support("--inspect embedded-dsp", "Dri inputs"), k68k, K::Dri},
      {"E2 program", G::Kind, {"--inspect", "regions,stos"}, "", k68k, K::Tos},
      {"E3", G::Kind, {"--sym", "s.sym"}, support("--sym", "Cpx inputs"), k68k, K::Cpx},
      {"E4", G::Kind, {"--equate", "X=1"}, support("--equates/--equate", "Gst inputs"), k68k, K::Gst},
      {"E5", G::Kind, {"--labels", "l.txt"}, support("--labels/--label", "Archive inputs"), k68k, K::Archive},
      {"E6", G::Kind, {"--comments", "c.txt"}, support("--comments/--comment", "Aout inputs"), k68k, K::Aout},
      {"E7", G::Kind, {"--region-code", "$0:$4"}, support("--regions/--region-code/--region-data", "Dri inputs"),
       k68k, K::Dri},
      {"E8", G::Kind, {"--explain", "4"}, support("--explain", "Elf inputs"), k68k, K::Elf},
      {"E3 to E8 tos", G::Kind, {"--sym", "s", "--label", "4=x", "--comment", "4=y", "--explain", "4"}, "", k68k,
       K::Tos},
      {"E9 tos", G::Kind, {"--normalise"}, normalised("Tos"), k68k, K::Tos},
      {"E9 raw", G::Kind, {"--normalise"}, normalised("Raw"), k68k, K::Raw},
      {"E9 cpx", G::Kind, {"--normalise"}, normalised("Cpx"), k68k, K::Cpx},
      {"E9 object", G::Kind, {"--normalise"}, "", k68k, K::Elf},
      {"E9 archive", G::Kind, {"--normalise"}, "", k68k, K::Archive},
      {"E order", G::Kind, {"--len", "2", "--sym", "s", "--normalise"},
       "--len is raw-image only and cannot be used with a Cpx input" + kRawPath, k68k, K::Cpx},
      // Archive inspection.
      {"F1", G::ArchiveInspect, {"--inspect", "symbols"},
       "archive --inspect <view> requires --archive-member NAME|INDEX (bare --inspect lists members only)", k68k,
       K::Archive},
      {"F1 all", G::ArchiveInspect, {"--inspect", "hw,all"},
       "archive --inspect <view> requires --archive-member NAME|INDEX (bare --inspect lists members only)", k68k,
       K::Archive},
      {"F1 bare", G::ArchiveInspect, {"--inspect"}, "", k68k, K::Archive},
      {"F1 member", G::ArchiveInspect, {"--inspect", "symbols", "--archive-member", "0"}, "", k68k, K::Archive},
      {"F1 object", G::ArchiveInspect, {"--inspect", "symbols"}, "", k68k, K::Elf},
  };
  // Built once for the whole table, since evaluate only reads it through a const reference.
  const Command command = build_cli_command(Command(std::string(kCommandName)));
  for (const Row& row : rows) {
    const Refusal refusal = evaluate(row, command);
    // A missing refusal becomes the empty string, so one comparison serves both the rows that must
    // be refused and those that must pass. EXPECT lets the loop go on, and one run reports every
    // row that differs.
    EXPECT_EQ(refusal.value_or(""), row.expected) << row.id;
  }
}

// The rows read before the user definitions are collected keep the last
// row back, so that a bad table is reported before it.
TEST(CombinationChecks, NormaliseRowComesAfterTheUserDefinitions) {
  // Labels are accepted for a Tos input, as the row "E3 to E8 tos" shows, so --normalise is the
  // only option here that can be refused.
  const CommandLine line = read_command_line(std::vector<std::string>{"zu-viz", "--normalise", "--label", "4=x"});
  // ASSERT, not EXPECT: the next lines dereference line.cli, which is empty after a failed parse.
  ASSERT_TRUE(line.cli) << line.err_text;
  // The same command line and kind go to both functions. This one must stay silent about
  // --normalise, and the full check below must still refuse it; a refusal here would hide an error
  // in the label table.
  EXPECT_EQ(kind_refusal_before_definitions(*line.cli, line.matches, InputKind::Tos), std::nullopt);
  EXPECT_EQ(kind_refusal(*line.cli, line.matches, InputKind::Tos, "F").value_or(""), normalised("Tos"));
}

}  // namespace
}  // namespace zuviz::cli
