/*
 * Turns the bytes of an input into listing text, or into an error that says why there is none. The
 * entry points that take bytes alone run the detector first; its verdict then fills the questions
 * and roads of an InputDoor, and enter_input picks the one road to run. GEMDOS programs and DSP
 * inputs are listed by the helpers here, while objects, archives and CPX modules are handed on to
 * their own drivers.
 */
#include "drivers/input_drivers.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "drivers/input_door.hpp"
#include "dsp/dsp_input.hpp"
#include "input/cpx_header.hpp"
#include "input/numbers.hpp"
#include "input/tos_loader.hpp"
#include "labels/offsets.hpp"
#include "labels/user_definitions.hpp"
#include "objects/archive_listing.hpp"
#include "objects/object_loaders.hpp"
#include "objects/object_input_listing.hpp"
#include "drivers/listing_driver.hpp"
#include "drivers/cpx_driver.hpp"
#include "report/json_envelope.hpp"

namespace zuviz {
namespace {

// Loads the program at the caller's origin or the default base, then applies the user's
// definitions. A failure in either returns before a listing is built.
std::expected<std::string, DisError> program_listing(std::span<const std::uint8_t> bytes,
                                                     const DisOptions& options) {
  auto program = parse_tos_program(bytes, options.org.value_or(kDefaultLoadBase));
  if (!program) return std::unexpected(std::move(program.error()));
  if (auto checked = apply_user_definitions(bytes, *program, options); !checked) {
    return std::unexpected(DisError::message(std::move(checked.error())));
  }
  RunSwitches switches;
  // Put back on every way out, an exception included.
  const StdlibSuppressionScope stdlib(switches, options);
  // The driver may build the listing twice, the second time with the labels found by the first;
  // both builds share these switches.
  auto result = listing_into_result(disassemble_image_with(bytes, *program, options, {}, {},
                                                           pipeline_with_services(default_pipeline_services()),
                                                           switches));
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->text);
}

// The version a DSP listing's header names.
constexpr std::string_view kDspHeaderVersion = "0.11.36";

// Counts a last line that lacks its line feed: "a\nb" and "a\nb\n" both give 2, and empty text
// gives 0.
std::size_t line_count(std::string_view text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

std::expected<std::string, DisError> dsp_listing(std::span<const std::uint8_t> bytes, DspSniff format,
                                                 const DisOptions& options) {
  // Refused rather than ignored, so that a caller who passes contracts learns that they have no
  // effect on DSP code.
  if (!options.c_contracts.empty()) return std::unexpected(DisError::message("C contracts require a 68k input"));
  DspListingOptions switches;
  switches.annotate = options.annotate_hw;
  switches.annotate_cycles = options.annotate_cycles;
  switches.spacing = options.spacing;
  switches.jump_tables = options.jump_tables;
  switches.strings = options.strings;
  auto listing = disassemble_dsp_input(bytes, format, switches);
  if (!listing) return std::unexpected(DisError::dsp(std::move(listing.error())));
  // A summary that cannot be read leaves the header without one.
  auto summary = summarize_dsp_input(bytes, format);
  const std::optional<DspProgramSummary> known = summary ? std::optional(std::move(*summary)) : std::nullopt;
  // Only a view of the caller's string, which outlives the rendering of the header.
  const std::optional<std::string_view> name =
      options.input_name ? std::optional<std::string_view>(*options.input_name) : std::nullopt;
  std::string text =
      render_dsp_listing_header(kDspHeaderVersion, false, name, bytes.size(), known, options.spacing);
  // Counted before the disassembly is appended, because line_addresses covers the disassembly
  // alone and the header's lines need blank entries of their own.
  const std::size_t header_lines = line_count(text);
  text += listing->text;
  if (options.annotate_offsets) {
    const ListingOffsets offsets = dsp_listing_offsets(header_lines, listing->line_addresses);
    text = annotate_listing_offsets(text, offsets.values, static_cast<unsigned>(offsets.digits), 0).text;
  }
  return text;
}

}  // namespace

// Gives one entry for each line of the finished text. With 3 header lines and 10 addresses there
// are 13 values, the first 3 empty, so that value i belongs to line i.
ListingOffsets dsp_listing_offsets(std::size_t header_lines,
                                   std::span<const std::optional<std::uint32_t>> line_addresses) {
  ListingOffsets offsets;
  offsets.values.assign(header_lines, std::nullopt);
  offsets.values.insert(offsets.values.end(), line_addresses.begin(), line_addresses.end());
  // At least 256, so that the field has at least four digits.
  std::uint32_t highest = 256;
  // Lines without an address do not count towards the width. A highest address of $1FFFF needs
  // five digits, which become six.
  for (const auto& address : line_addresses) {
    if (address && *address > highest) highest = *address;
  }
  offsets.digits = even_hex_digits(highest);
  return offsets;
}

std::expected<std::string, DisError> disassemble_input(std::span<const std::uint8_t> bytes,
                                                       const DetectedInput& detected, const DisOptions& options) {
  using Listing = std::expected<std::string, DisError>;
  // Checked ahead of the door, so a bad prefix is an error for every kind of input, DSP included.
  if (options.label_prefix) {
    if (auto checked = check_label_prefix(*options.label_prefix); !checked) {
      return std::unexpected(DisError::message(std::move(checked.error())));
    }
  }
  // The questions about HD6301 code, boot sectors, disks and reports stay unset, which the door
  // takes as no. The lambdas capture this call's arguments by reference, so the door must not
  // outlive the call.
  InputDoor<Listing> door;
  door.is_dsp = [&] { return detected.tag == DetectedInput::Tag::Dsp; };
  // A program tagged as having symbols counts as Tos whatever its kind field holds; other verdicts
  // pass their kind on.
  door.kind = [&] {
    return detected.tag == DetectedInput::Tag::TosWithSymbols ? InputKind::Tos : detected.kind;
  };
  door.dsp = [&] { return dsp_listing(bytes, detected.dsp, options); };
  // The object kind is dereferenced unchecked. This relies on road_of_kind sending only ELF, DRI,
  // a.out and GST here, so a kind added to that road needs a member object kind as well.
  door.object = [&](InputKind kind) {
    // Named as in the listing of a whole archive.
    const MemberObjectKind object_kind = *member_object_kind(kind);
    return disassemble_object_input(bytes, object_kind, options, archive_listing_format_name(object_kind));
  };
  door.archive = [&] { return disassemble_archive(bytes, options); };
  // Three kinds share this road: Tos is listed directly, Cpx has its header parsed off so that
  // only the program inside goes on, and what remains is Raw.
  door.program = [&](InputKind kind) -> Listing {
    if (kind == InputKind::Tos) return program_listing(bytes, options);
    if (kind == InputKind::Cpx) {
      auto header = parse_cpx_header(bytes);
      if (!header) return std::unexpected(DisError::cpx(header.error()));
      return disassemble_cpx_program(header->program, options);
    }
    // Raw images have no header to describe them: the raw-image drivers
    // take their origin and length.
    return std::unexpected(DisError::sections_too_short());
  };
  door.no_text = [] { return Listing(std::unexpected(DisError::disk_image())); };
  // Only the roads above are asked for.
  door.refused = [](InputRoad road) {
    // Reached only if a question is added above without its road; the message then names the road
    // that is lacking.
    return Listing(std::unexpected(
        DisError::message(fmt::format("internal: the {} road is not offered here", input_road_name(road)))));
  };
  return enter_input(door);
}

std::expected<std::string, DisError> disassemble_bytes_with(std::span<const std::uint8_t> bytes,
                                                            const DisOptions& options) {
  // The verdict has to come from these same bytes, since the roads parse them on the strength of
  // it.
  return disassemble_input(bytes, detect_input(bytes, std::nullopt), options);
}

std::expected<std::string, DisError> disassemble_bytes(std::span<const std::uint8_t> bytes) {
  return disassemble_bytes_with(bytes, plain_dis_options());
}

}  // namespace zuviz
