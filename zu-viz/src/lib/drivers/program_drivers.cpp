/*
 * Wraps the listing driver for callers that want one thing from a loaded program: its text, its
 * listing under C contracts, or its functions. Each entry has a form that takes the pipeline and
 * the switches from the caller, and a short form that supplies the default services and fresh
 * switches and then calls the first. Failures differ by entry: the CPX run returns an error, and
 * the contract run returns a line of text.
 */
#include "drivers/program_drivers.hpp"

#include "drivers/cpx_driver.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"
#include "drivers/listing_result.hpp"

namespace zuviz {
namespace {

BuildListingFn default_build() { return pipeline_with_services(default_pipeline_services()); }

}  // namespace

// Loads, applies the user's definitions, then lists, and the first step that fails ends the call
// with its error. The program is loaded at the options' origin, or at the default base without
// one.
std::expected<std::string, DisError> disassemble_cpx_program(std::span<const std::uint8_t> program_bytes,
                                                             const DisOptions& options,
                                                             const BuildListingFn& build, RunSwitches& switches) {
  auto program = parse_tos_program(program_bytes, options.org.value_or(kDefaultLoadBase));
  if (!program) return std::unexpected(std::move(program.error()));
  // Checked here because the listing run goes on without names it cannot resolve: a bad definition
  // has to stop the call before that run.
  if (auto checked = apply_user_definitions(program_bytes, *program, options); !checked) {
    return std::unexpected(DisError::message(std::move(checked.error())));
  }
  auto result = listing_into_result(disassemble_image_with(program_bytes, *program, options, {}, {}, build, switches));
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->text);
}

std::expected<std::string, DisError> disassemble_cpx_program(std::span<const std::uint8_t> program_bytes,
                                                             const DisOptions& options) {
  // The long form takes the switches by reference, so they need a named object that lasts through
  // the run.
  RunSwitches switches;
  return disassemble_cpx_program(program_bytes, options, default_build(), switches);
}

std::string run_c_contracts(std::span<const std::uint8_t> image, const TosProgram& program,
                            const DisOptions& options, const BuildListingFn& build, RunSwitches& switches) {
  // Put back on every way out, an exception included.
  const StdlibSuppressionScope stdlib(switches, options);
  ListingResult result = disassemble_image_with(image, program, options, {}, {}, build, switches);
  // The refusal is returned in place of a listing, written as an assembler comment with a line
  // end. The return type is a plain string, so a caller can tell the two apart only by the text.
  if (result.error) return fmt::format("; ERROR: C contract refused: {}\n", *result.error);
  return std::move(result.text);
}

std::string run_c_contracts(std::span<const std::uint8_t> image, const TosProgram& program,
                            const DisOptions& options) {
  RunSwitches switches;
  return run_c_contracts(image, program, options, default_build(), switches);
}

std::vector<FunctionRecord> discover_image_functions(std::span<const std::uint8_t> image,
                                                     const TosProgram& program, const BuildListingFn& build,
                                                     RunSwitches& switches) {
  // An image shorter than the header gives an empty list without calling `build`.
  if (image.size() < kTosHeaderSize) return {};
  // Uses the plain options, so no user names or contracts from a command line reach this run. The
  // text is built as well and dropped with the rest of the result.
  ListingResult result = disassemble_image_with(image, program, plain_dis_options(), {}, {}, build, switches);
  return std::move(result.functions);
}

std::vector<FunctionRecord> discover_image_functions(std::span<const std::uint8_t> image,
                                                     const TosProgram& program) {
  RunSwitches switches;
  return discover_image_functions(image, program, default_build(), switches);
}

}  // namespace zuviz
