// The library's entry point over every kind of input: programs, CPX
// modules, relocatable objects, archives and DSP56001 inputs, sent by the
// detector's verdict through the door over the kinds of input
// (drivers/input_door), the one the tool's run driver goes through too.
// Raw images and floppy images are refused here: they have their own
// drivers (the raw-image drivers and the disk layer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/dis_error.hpp"
#include "input/sniff.hpp"
#include "report/json_envelope.hpp"

namespace zuviz {

struct DisOptions;

std::expected<std::string, DisError> disassemble_input(std::span<const std::uint8_t> bytes,
                                                       const DetectedInput& detected, const DisOptions& options);

// `disassemble_input` after the detector has looked at the bytes, with the
// plain options of the library or with `options`.
std::expected<std::string, DisError> disassemble_bytes(std::span<const std::uint8_t> bytes);
std::expected<std::string, DisError> disassemble_bytes_with(std::span<const std::uint8_t> bytes,
                                                            const DisOptions& options);

// The address field of an annotated DSP listing: no address for the
// header's lines, then one per line of the disassembly, in as many even
// hexadecimal digits as the highest address needs, at least four.
ListingOffsets dsp_listing_offsets(std::size_t header_lines,
                                   std::span<const std::optional<std::uint32_t>> line_addresses);

}  // namespace zuviz
