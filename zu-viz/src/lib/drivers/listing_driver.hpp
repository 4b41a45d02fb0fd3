// The listing driver: turns one loaded 680x0 image into the finished listing
// of a run. It runs the core pipeline once and only when the listing's own
// labels change what the pipeline would write (one of five tests on its
// text fires) runs it a second time with those labels and the first run's
// shared caches. The labels and equates the listing defines are those the
// run's writers noted (`PipelineOutput::definitions`), never read out of
// its text. The final listing gets its comment column aligned.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/tos_program.hpp"
#include "labels/user_definitions.hpp"
#include "core/dis_error.hpp"
#include "report/verify.hpp"
#include "drivers/listing_result.hpp"
#include "pipeline/pipeline.hpp"

namespace zuviz {

struct DisOptions;

// The program whose symbol list starts with the user's names: labels in the
// segment their address falls in (a label whose key names symbols at its
// address renames them instead), then equates as absolute symbols, then the
// program's own symbols. None when there is nothing to add.
std::optional<TosProgram> program_with_user_names(const TosProgram& program,
                                                  const ResolvedNames& names);

// The program as the listing driver hands it to its runs: with the user's
// names among its symbols (`copy`; none when there are no names to add) and
// their label addresses in ascending order. A failure to resolve the names
// was reported when they were applied: the runs go on without them.
struct UserNamedProgram {
  std::optional<TosProgram> copy;
  std::vector<std::uint32_t> label_addresses;
  const TosProgram& used(const TosProgram& program) const { return copy ? *copy : program; }
};
UserNamedProgram with_user_names(const TosProgram& program, const DisOptions& options);

// What the first listing tells the driver.
struct FirstListingFacts {
  NameSet defined_labels;       // labels the listing defines
  NameSet symbol_labels;        // defined labels that are symbol names used as labels
  NameSet ambiguous_names;      // symbol names given to more than one value
  NameSet missing_text_symbols; // text symbols the listing does not define
  NameSet equated_names;        // names the listing defines by an equate
};

// Whether the first listing `text` calls for a second run: the first of the
// five tests (PC-relative names, symbol references, branches to equates,
// ambiguous symbol labels, missing text symbols) that fires. A PC-relative
// name the listing defines, by a label or by an equate, fires nothing: the
// second run is told the labels only, and would write the equate again.
bool needs_second_run(std::string_view text, const FirstListingFacts& facts);

// One run of the core pipeline, as the driver calls it: `build_listing` with
// its services bound. Callers that need another pipeline (a scripted one in
// tests) hand their own to `disassemble_image_with`.
using BuildListingFn = std::function<PipelineOutput(
    std::span<const std::uint8_t> bytes, const TosProgram& program, const DisOptions& options,
    const std::optional<std::unordered_set<std::string>>& label_names,
    std::span<const std::uint32_t> extra_seeds,
    std::span<const std::uint32_t> user_label_addresses,
    std::span<const ListingInsertion> extra_lines, RunCache cache, RunSwitches& switches)>;

// `build_listing` with `services`.
BuildListingFn pipeline_with_services(PipelineServices services);

// The listing of one image: one pipeline run, and a second one only when the
// first listing calls for it. `extra_seeds` are code entry points and
// `extra_lines` address-keyed lines to insert, both passed to every run.
// Reads the program and the options without changing them; never fails by
// itself (a refusal of the pipeline comes back in the result's `error`).
// Every run gets `switches`, whose region-walk flag is cleared first.
ListingResult disassemble_image_with(std::span<const std::uint8_t> bytes,
                                     const TosProgram& program, const DisOptions& options,
                                     std::span<const std::uint32_t> extra_seeds,
                                     std::span<const ListingInsertion> extra_lines,
                                     const BuildListingFn& build, RunSwitches& switches);

// With the caller's services and a fresh set of switches.
ListingResult disassemble_image_with(std::span<const std::uint8_t> bytes,
                                     const TosProgram& program, const DisOptions& options,
                                     std::span<const std::uint32_t> extra_seeds,
                                     std::span<const ListingInsertion> extra_lines,
                                     const PipelineServices& services);

ListingResult disassemble_image_with(std::span<const std::uint8_t> bytes,
                                     const TosProgram& program, const DisOptions& options,
                                     std::span<const std::uint32_t> extra_seeds,
                                     std::span<const ListingInsertion> extra_lines = {});

// `disassemble_image_with` with no extra seeds.
ListingResult disassemble_image(std::span<const std::uint8_t> bytes, const TosProgram& program,
                                const DisOptions& options);

// The loader at the default load base $00010000.
std::expected<TosProgram, DisError> parse_tos_program_default_base(
    std::span<const std::uint8_t> bytes);

// The part of a label reference before its first "+" or "-" (NAME+4 gives
// NAME); the whole text when it holds neither.
std::string_view label_base_name(std::string_view text);

}  // namespace zuviz
