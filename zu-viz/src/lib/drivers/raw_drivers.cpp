/*
 * Feeds a bare image to the listing driver through one private path, run_raw, which checks the
 * definitions, builds the padded buffer and turns the outcome into a result or an error. Two
 * groups of overloads end there: one hands back the whole result, the other keeps just the text
 * and holds a C-library scope around the run. The shorter overloads supply empty seeds, empty
 * markers, the default pipeline or local switches, then forward to a longer form. The byte-level
 * forms first build a program description from origin and size.
 */
#include "drivers/raw_drivers.hpp"

#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"

namespace zuviz {
namespace {

// The buffer the listing driver reads: a zeroed program header, then the
// image, so that the image starts at offset 28 like the text of a program.
std::vector<std::uint8_t> behind_zero_header(std::span<const std::uint8_t> image) {
  std::vector<std::uint8_t> buffer;
  // Reserving the final size lets the two steps below fill one allocation. A 100-byte image gives
  // 128 bytes, with its first byte at index 28.
  buffer.reserve(kTosHeaderSize + image.size());
  buffer.resize(kTosHeaderSize, 0);
  buffer.insert(buffer.end(), image.begin(), image.end());
  return buffer;
}

// Passes the caller's switches on without setting them, so a caller that wants one changed for the
// run must do it before calling.
std::expected<ListingResult, DisError> run_raw(std::span<const std::uint8_t> image,
                                               const TosProgram& program,
                                               const DisOptions& options,
                                               std::span<const std::uint32_t> extra_seeds,
                                               std::span<const ListingInsertion> markers,
                                               const BuildListingFn& build,
                                               RunSwitches& switches) {
  // This check takes the image itself, not the padded copy, so its offsets count from 0. A failure
  // returns before anything is copied or disassembled.
  if (auto checked = apply_user_definitions(image, program, options); !checked) {
    return std::unexpected(DisError::message(std::move(checked.error())));
  }
  // Owned by this call and destroyed on return, so the result must not keep a view into it.
  const auto buffer = behind_zero_header(image);
  return listing_into_result(
      disassemble_image_with(buffer, program, options, extra_seeds, markers, build, switches));
}

}  // namespace

std::expected<ListingResult, DisError> disassemble_raw_image(std::span<const std::uint8_t> image,
                                                             const TosProgram& program,
                                                             const DisOptions& options,
                                                             const BuildListingFn& build,
                                                             RunSwitches& switches) {
  // The two empty spans stand for no extra seeds and no markers.
  return run_raw(image, program, options, {}, {}, build, switches);
}

std::expected<ListingResult, DisError> disassemble_raw_image(std::span<const std::uint8_t> image,
                                                             const TosProgram& program,
                                                             const DisOptions& options) {
  // Local to the call: whatever the run changes in these switches ends with it.
  RunSwitches switches;
  return disassemble_raw_image(image, program, options,
                               pipeline_with_services(default_pipeline_services()), switches);
}

std::expected<std::string, DisError> disassemble_raw_image_with(
    std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
    std::span<const std::uint32_t> extra_seeds, std::span<const ListingInsertion> markers,
    const BuildListingFn& build, RunSwitches& switches) {
  // Put back on every way out, an exception included.
  const StdlibSuppressionScope stdlib(switches, options);
  // The scope above has to be a named variable declared before this call. An unnamed temporary
  // would end at its own semicolon, before the run starts.
  auto result = run_raw(image, program, options, extra_seeds, markers, build, switches);
  if (!result) return std::unexpected(std::move(result.error()));
  // Moves the text out; the rest of the listing result is dropped here.
  return std::move(result->text);
}

std::expected<std::string, DisError> disassemble_raw_image_with(
    std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
    std::span<const std::uint32_t> extra_seeds, const BuildListingFn& build,
    RunSwitches& switches) {
  return disassemble_raw_image_with(image, program, options, extra_seeds, {}, build, switches);
}

std::expected<std::string, DisError> disassemble_raw_image_with(
    std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
    std::span<const std::uint32_t> extra_seeds, std::span<const ListingInsertion> markers) {
  RunSwitches switches;
  return disassemble_raw_image_with(image, program, options, extra_seeds, markers,
                                    pipeline_with_services(default_pipeline_services()), switches);
}

std::expected<std::string, DisError> disassemble_raw_image_with(
    std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
    std::span<const std::uint32_t> extra_seeds) {
  return disassemble_raw_image_with(image, program, options, extra_seeds, std::span<const ListingInsertion>{});
}

std::expected<std::string, DisError> disassemble_raw_text(std::span<const std::uint8_t> image,
                                                          const TosProgram& program,
                                                          const DisOptions& options) {
  return disassemble_raw_image_with(image, program, options, {});
}

std::expected<std::string, DisError> disassemble_raw_bytes(std::span<const std::uint8_t> image,
                                                           std::uint32_t origin,
                                                           const DisOptions& options) {
  // The text size is a 32-bit field: a larger image cannot be described.
  if (image.size() > std::numeric_limits<std::uint32_t>::max()) {
    // The limit itself still passes: 4294967295 bytes are accepted, 4294967296 are refused.
    return std::unexpected(DisError::message(fmt::format(
        "raw image of {} bytes does not fit the 32-bit address space", image.size())));
  }
  // The narrowing cast loses nothing, because the check above has already bounded the size.
  const TosProgram program = raw_image_program(origin, static_cast<std::uint32_t>(image.size()));
  return disassemble_raw_text(image, program, options);
}

std::expected<std::string, DisError> disassemble_raw_bytes_default(
    std::span<const std::uint8_t> image, std::uint32_t origin) {
  // The temporary options live until the full expression ends, so the reference stays valid for
  // the whole run.
  return disassemble_raw_bytes(image, origin, plain_dis_options());
}

}  // namespace zuviz
