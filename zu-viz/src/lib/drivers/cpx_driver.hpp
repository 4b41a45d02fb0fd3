// The library entry point for the program inside a CPX module. Kept apart
// from the other program drivers so that callers which also see the
// discovery's function records need not see the listing's.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/dis_error.hpp"
#include "drivers/listing_driver.hpp"

namespace zuviz {

struct DisOptions;

// The listing of the GEMDOS program inside a CPX module, loaded at `org` or
// $00010000 and checked against the user's definitions. Leaves the
// C-library switch as the caller set it.
std::expected<std::string, DisError> disassemble_cpx_program(std::span<const std::uint8_t> program_bytes,
                                                             const DisOptions& options);
std::expected<std::string, DisError> disassemble_cpx_program(std::span<const std::uint8_t> program_bytes,
                                                             const DisOptions& options,
                                                             const BuildListingFn& build, RunSwitches& switches);

}  // namespace zuviz
