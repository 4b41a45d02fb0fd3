/*
 * Checks a command line against what the run has learned about its input and answers with the
 * message of the first combination it cannot honour, or std::nullopt. Each group is a chain of
 * early returns, so the order of its rows decides which message a command line with several
 * conflicts gets. Nothing is stored between calls: the groups read the parsed `Cli`, the facts or
 * kind passed in, and `Matches` where a typed default must count. The listing, disk and kind
 * groups share one helper for user tables and --explain. The larger general and kind groups repeat
 * their smaller first parts.
 */
#include "main/combination_checks.hpp"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <fmt/format.h>

#include "input/sniff.hpp"
#include "main/arg_parser.hpp"
#include "main/cli.hpp"
#include "main/cli_definition.hpp"
#include "main/command_record.hpp"
#include "main/user_options.hpp"
#include "main/value_parsers.hpp"

namespace zuviz::cli {
namespace {

// Auto and Raw are left out because they fit either architecture. So --arch 68k with Raw passes,
// and the opposite test in general_refusal has to exempt both by name.
bool is_dsp_format(InputFormat format) {
  return format == InputFormat::P56 || format == InputFormat::Lod || format == InputFormat::Out ||
         format == InputFormat::Cooked;
}

// Archive does not count as an object here; a caller that accepts both, such as kind_refusal,
// tests for it separately.
bool is_object(InputKind kind) {
  return kind == InputKind::Elf || kind == InputKind::Dri || kind == InputKind::Aout || kind == InputKind::Gst;
}

// True when at least one requested view is in `views`. No --inspect at all gives false, and so
// does a list with only other views, such as Summary tested against kMemberViews.
bool inspects(const Cli& cli, std::span<const InspectView> views) {
  if (!cli.inspect) return false;
  return std::ranges::any_of(*cli.inspect, [&](InspectView v) { return std::ranges::find(views, v) != views.end(); });
}

// The user tables and --explain in the order every group tries them; the
// container listing does not look at comments, which it never applies.
Refusal user_definition_refusal(const Cli& cli, std::string_view context, bool with_comments) {
  // Captures the context once, so the rows below differ only in their test and in the option text
  // they report.
  const auto refuse = [&](std::string_view option) -> Refusal { return unsupported_input_message(option, context); };
  if (cli.sym) return refuse("--sym");
  // A row covers the file form and the inline form together: a lone --equate is reported as
  // "--equates/--equate".
  if (!cli.equates.empty() || !cli.equate.empty()) return refuse("--equates/--equate");
  if (!cli.labels.empty() || !cli.label.empty()) return refuse("--labels/--label");
  if (with_comments && (!cli.comments.empty() || !cli.comment.empty())) return refuse("--comments/--comment");
  if (!cli.regions.empty() || !cli.region_code.empty() || !cli.region_data.empty()) {
    return refuse("--regions/--region-code/--region-data");
  }
  // An optional, so the test is for presence: a value of 0 still counts as given.
  if (cli.explain) return refuse("--explain");
  return std::nullopt;
}

// Views that only a program's own analysis can give: an object has no
// loaded image to classify or to search.
constexpr std::array kProgramOnlyViews{InspectView::Regions, InspectView::EmbeddedDsp, InspectView::Stos,
                                       InspectView::Hw};

// Views of one object: an archive needs its member chosen first.
constexpr std::array kMemberViews{InspectView::Header,    InspectView::Sections, InspectView::Symbols,
                                  InspectView::Relocs,    InspectView::Functions, InspectView::Cycles,
                                  InspectView::Strings,   InspectView::All};

}  // namespace

// Walks the whole table and picks options by heading, so a declaration moved under one of the two
// headings is refused for raw output with no edit here.
std::vector<std::string> listing_options_typed(const Matches& matches, std::span<const OptionDecl> declarations) {
  std::vector<std::string> names;
  for (const OptionDecl& decl : declarations) {
    const bool shapes_listing = decl.heading == kListingLayoutHeading || decl.heading == kAnnotationsHeading ||
                                decl.id == "record_decisions";
    // The parser is asked by id, but the user is shown the long name: the two are spelled
    // differently, as in record_decisions and --record-decisions.
    if (shapes_listing && matches.given(decl.id)) names.push_back(fmt::format("--{}", decl.long_name));
  }
  // Empty means that no such option was typed; general_refusal relies on that.
  return names;
}

// The single-option conflicts come first, then the user tables, then the placement options, which
// are collected into one message.
Refusal container_listing_refusal(const Cli& cli, const Matches& matches) {
  if (!cli.c_contracts.empty()) return "--c-contracts requires an input member";
  if (cli.bootsector) return "--container with no member cannot be combined with --bootsector";
  if (cli.disk) return "--container with no member cannot be combined with --disk";
  if (cli.normalise) return "--container with no member cannot be combined with --normalise";
  if (cli.archive_member) return "--container with no member cannot be combined with --archive-member";
  if (Refusal r = user_definition_refusal(cli, "a container member listing", false)) return r;
  // Asked of the parser and not of the record: cli.offset has no absent state, so a typed --offset
  // 0 would look there like no option.
  if (const auto placed = parse_org_offset_len(matches); !placed.empty()) {
    return raw_image_only_message(placed, "a --container member listing");
  }
  return std::nullopt;
}

// Without contract files the facts are not looked at. With them, one failing fact is enough to
// refuse.
Refusal contracts_refusal(const Cli& cli, const InputFacts& facts) {
  if (cli.c_contracts.empty()) return std::nullopt;
  // Goes by the sniffed bytes. An archive is refused until --archive-member picks one of its
  // members, and then passes this test.
  const bool unlisted_archive = facts.sniffed == InputKind::Archive && !cli.archive_member;
  if (facts.dsp_mode || !facts.stdlib_annotation || facts.sniffed == InputKind::Disk || unlisted_archive) {
    return "--c-contracts requires an annotated 68k input or selected archive member";
  }
  return std::nullopt;
}

Refusal general_refusal(const Cli& cli, const Matches& matches, std::span<const OptionDecl> declarations,
                        const InputFacts& facts) {
  // Run again here even if the caller has already asked for this row alone; the same facts give
  // the same answer.
  if (Refusal r = contracts_refusal(cli, facts)) return r;
  const InputFormat format = cli.input_format;
  // For example, --arch 68k with Lod is refused, while Auto and Raw go on to the later rows.
  if (cli.arch == ArchChoice::M68k && is_dsp_format(format)) {
    return fmt::format("--arch 68k cannot be combined with DSP input format {}", input_format_name(format));
  }
  if (cli.arch == ArchChoice::Dsp && format != InputFormat::Auto && format != InputFormat::Raw &&
      !is_dsp_format(format)) {
    return fmt::format("--arch dsp cannot be combined with 68k input format {}", input_format_name(format));
  }
  // The output format is optional, and an empty optional compares unequal to Raw, so a run without
  // the option counts as a listing.
  const bool raw_output = cli.output_format == OutputFormat::Raw;
  // Raw output skips this row, so --space with raw output on a 68k run gets the "DSP-only" message
  // below instead.
  if (cli.space && !raw_output && !facts.headerless_dsp_image) {
    return "--space needs a headerless DSP image (--arch dsp --input-format raw) or a raw DSP output "
           "(--output-format raw)";
  }
  if (raw_output) {
    // Tested before -o, so that a 68k user is not told to add a file name and then refused anyway.
    if (!facts.dsp_mode) return "--output-format raw is DSP-only; use --arch dsp or a DSP input";
    if (!cli.output) return "--output-format raw writes binary data; pass -o FILE";
    if (cli.inspect) {
      return "--output-format raw writes binary data, not a report; it cannot be combined with --inspect or "
             "--embedded-dsp";
    }
    // Names every offending option in one message, so the user can drop them all at once.
    if (const auto typed = listing_options_typed(matches, declarations); !typed.empty()) {
      return fmt::format(
          "options ({}) do not apply to --output-format raw (it writes a binary dump, not a listing); use "
          "--output-format asm to emit a listing",
          fmt::join(typed, ", "));
    }
  }
  if (cli.entry_symbol && !facts.dsp_mode) return "--entry-symbol is DSP-only and cannot be used with 68k";
  // Only a dialect with the a56 flag is tied to DSP; other dialects pass on either architecture.
  if (cli.dialect && cli.dialect->a56 && !facts.dsp_mode) {
    return "dialect 'a56' is DSP-only and cannot be used with 68k";
  }
  return std::nullopt;
}

// Options that take part in 68k work are refused one by one. The rows for user tables name only
// the file form, so a lone --label is reported as --labels.
Refusal dsp_refusal(const Cli& cli, const Matches& matches, bool headerless_dsp_image) {
  if (cli.bootsector) return "--bootsector cannot be combined with DSP architecture";
  if (cli.disk) return "--disk cannot be combined with DSP architecture";
  if (cli.normalise) return "--normalise cannot be combined with DSP architecture";
  if (cli.archive_member) return "--archive-member cannot be combined with DSP architecture";
  if (cli.sym) return "--sym is 68k-only and cannot be used with DSP";
  if (!cli.equates.empty() || !cli.equate.empty()) return "--equates is 68k-only and cannot be used with DSP";
  if (!cli.labels.empty() || !cli.label.empty()) return "--labels is 68k-only and cannot be used with DSP";
  if (!cli.comments.empty() || !cli.comment.empty()) return "--comments is 68k-only and cannot be used with DSP";
  if (!cli.regions.empty() || !cli.region_code.empty() || !cli.region_data.empty()) {
    return "--regions is 68k-only and cannot be used with DSP";
  }
  if (cli.explain) return "--explain is 68k-only and cannot be used with DSP";
  // cli.cpu always holds some value, Auto included, so only the parser can tell a typed choice
  // from the default. The same goes for --fpu.
  if (matches.given("cpu")) return "--cpu is 68k-only and cannot be used with DSP";
  if (matches.given("fpu")) return "--fpu is 68k-only and cannot be used with DSP";
  // The one row here that depends on the image: a headerless image has no other source for its
  // base on the command line, so --org passes.
  if (matches.given("org") && !headerless_dsp_image) {
    return "--org is 68k-only and cannot be used with DSP (a headerless DSP image takes it: --arch dsp "
           "--input-format raw)";
  }
  return std::nullopt;
}

// Comments are included in the shared check, unlike in the container listing.
Refusal disk_refusal(const Cli& cli) {
  if (cli.normalise) return "--disk cannot be combined with --normalise";
  return user_definition_refusal(cli, "a disk image", true);
}

// Rows run from placement options through the load address and the views to the user tables.
// `kind` must be the settled kind, since it selects the rows and appears in their messages.
Refusal kind_refusal_before_definitions(const Cli& cli, const Matches& matches, InputKind kind) {
  const std::string_view kind_name = input_kind_name(kind);
  if (kind != InputKind::Raw) {
    std::vector<std::string> placed = parse_org_offset_len(matches);
    // A program's or a module's --org is its load base.
    if (kind == InputKind::Tos || kind == InputKind::Cpx) std::erase(placed, std::string("--org"));
    // Only what is left counts: a TOS program given both --org and --offset is refused for
    // --offset alone.
    if (!placed.empty()) {
      return raw_image_only_message(
          placed, fmt::format("a {} input \u2014 pass --input-format raw to force the raw path", kind_name));
    }
  }
  // Every relocated pointer and every instruction address would be odd: a
  // listing of a program that cannot exist.
  if ((kind == InputKind::Tos || kind == InputKind::Cpx) && cli.org && (*cli.org & 1u) != 0) {
    // The lowest bit decides: an --org of $10001 is refused and shown padded as $00010001, while
    // $10000 passes. Raw images do not reach this test.
    return fmt::format(
        "--org ${:08X} is odd: TOS loads a program at an even address, and a 68000 cannot run code at an odd one",
        *cli.org);
  }
  const std::string inputs = fmt::format("{} inputs", kind_name);
  if (is_object(kind) && cli.inspect) {
    // A loop and not inspects(), because the message has to name the view: the first program-only
    // one in the order of the list.
    for (const InspectView view : *cli.inspect) {
      if (std::ranges::find(kProgramOnlyViews, view) != kProgramOnlyViews.end()) {
        return unsupported_input_message(fmt::format("--inspect {}", inspect_view_name(view)), inputs);
      }
    }
  }
  // Only TOS programs and raw images take user definitions. A CPX shares the --org rows with TOS
  // but is refused here.
  if (kind != InputKind::Tos && kind != InputKind::Raw) return user_definition_refusal(cli, inputs, true);
  return std::nullopt;
}

// Starts with the earlier rows, so a caller gets the whole group from one call. `input_name` goes
// into the message as it is, so it must be fit for display.
Refusal kind_refusal(const Cli& cli, const Matches& matches, InputKind kind, std::string_view input_name) {
  if (Refusal r = kind_refusal_before_definitions(cli, matches, kind)) return r;
  // Objects and archives pass; a TOS program, a CPX or a raw image is refused.
  if (cli.normalise && !is_object(kind) && kind != InputKind::Archive) {
    return fmt::format(
        "--normalise applies to object files and archives; {} is a {} image (see README \u00a7 A/B diffing). "
        "Refusing rather than printing an un-normalised listing and calling it normalised.",
        input_name, input_kind_name(kind));
  }
  return std::nullopt;
}

Refusal archive_inspect_refusal(const Cli& cli, InputKind kind) {
  // A bare --inspect passes because Summary is not among kMemberViews; Header or All without a
  // chosen member is refused.
  if (kind == InputKind::Archive && !cli.archive_member && inspects(cli, kMemberViews)) {
    return "archive --inspect <view> requires --archive-member NAME|INDEX (bare --inspect lists members only)";
  }
  return std::nullopt;
}

}  // namespace zuviz::cli
