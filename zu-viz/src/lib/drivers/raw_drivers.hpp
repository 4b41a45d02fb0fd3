// The library entry points for headerless raw images. Each checks the user's
// definitions against the bare image, places the image behind 28 zero bytes
// (so that image offsets match those of a GEMDOS program file) and runs the
// listing driver on that buffer. A listing that carries an error comes back
// as the Message error, never as a listing.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/dis_error.hpp"
#include "drivers/listing_driver.hpp"
#include "drivers/listing_result.hpp"

namespace zuviz {

struct DisOptions;
struct TosProgram;

// The whole listing result; leaves the C-library switch as the caller set it.
// The forms without a pipeline run `build_listing` without a host, with a
// fresh set of switches.
std::expected<ListingResult, DisError> disassemble_raw_image(std::span<const std::uint8_t> image,
                                                             const TosProgram& program,
                                                             const DisOptions& options);
std::expected<ListingResult, DisError> disassemble_raw_image(std::span<const std::uint8_t> image,
                                                             const TosProgram& program,
                                                             const DisOptions& options,
                                                             const BuildListingFn& build,
                                                             RunSwitches& switches);

// The listing text, with `extra_seeds` as additional code entry points and
// the C-library switch set from `annotate_stdlib` for the run.
std::expected<std::string, DisError> disassemble_raw_image_with(
    std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
    std::span<const std::uint32_t> extra_seeds);
std::expected<std::string, DisError> disassemble_raw_image_with(
    std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
    std::span<const std::uint32_t> extra_seeds, const BuildListingFn& build,
    RunSwitches& switches);

// The listing text with `markers` placed before the lines that render their
// addresses (each marker's later text, when it has one, before the first
// line past an address that no line starts at).
std::expected<std::string, DisError> disassemble_raw_image_with(
    std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
    std::span<const std::uint32_t> extra_seeds, std::span<const ListingInsertion> markers);
std::expected<std::string, DisError> disassemble_raw_image_with(
    std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
    std::span<const std::uint32_t> extra_seeds, std::span<const ListingInsertion> markers,
    const BuildListingFn& build, RunSwitches& switches);

// `disassemble_raw_image_with` without extra seeds.
std::expected<std::string, DisError> disassemble_raw_text(std::span<const std::uint8_t> image,
                                                          const TosProgram& program,
                                                          const DisOptions& options);

// `disassemble_raw_text` of the image as one text segment at `origin`.
std::expected<std::string, DisError> disassemble_raw_bytes(std::span<const std::uint8_t> image,
                                                           std::uint32_t origin,
                                                           const DisOptions& options);

// `disassemble_raw_bytes` with the plain options of the library.
std::expected<std::string, DisError> disassemble_raw_bytes_default(
    std::span<const std::uint8_t> image, std::uint32_t origin);

}  // namespace zuviz
