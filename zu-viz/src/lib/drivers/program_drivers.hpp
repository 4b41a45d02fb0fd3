// The library entry points for loaded programs that the tool's own run driver
// does not use: the C-contract run and a run that keeps only the discovered
// functions (the program of a CPX module is in pipeline/cpx_driver). None of
// them prints.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/dis_error.hpp"
#include "core/pipeline_records.hpp"
#include "drivers/listing_driver.hpp"

namespace zuviz {

struct DisOptions;
struct TosProgram;

// The listing of a program (header included) under the options' C contracts;
// a refused contract gives the one line that says why instead.
std::string run_c_contracts(std::span<const std::uint8_t> image, const TosProgram& program,
                            const DisOptions& options);
std::string run_c_contracts(std::span<const std::uint8_t> image, const TosProgram& program,
                            const DisOptions& options, const BuildListingFn& build, RunSwitches& switches);

// The functions that one plain listing run of the program finds; none for an
// image too short to hold a program header.
std::vector<FunctionRecord> discover_image_functions(std::span<const std::uint8_t> image,
                                                     const TosProgram& program);
std::vector<FunctionRecord> discover_image_functions(std::span<const std::uint8_t> image,
                                                     const TosProgram& program, const BuildListingFn& build,
                                                     RunSwitches& switches);

}  // namespace zuviz
