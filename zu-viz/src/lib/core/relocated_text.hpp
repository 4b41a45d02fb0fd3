// The text of a loaded program as it lies in memory: every relocated long of
// the TEXT with the load base added. Code discovery, the user-definition
// checks and the pipeline all read this view.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zuviz {

struct TosProgram;

// The TEXT of the image with every relocation applied: the text start is
// added to each big-endian long that a relocation address inside the text
// marks. Relocations outside the text, or whose long would run past it, are
// left alone; a text longer than the image is cut to what the image holds.
std::vector<std::uint8_t> relocated_text_copy(std::span<const std::uint8_t> image,
                                              std::uint32_t text_size,
                                              std::span<const std::uint32_t> relocations,
                                              std::uint32_t load_base);

// The TEXT (file offsets 28 onwards) with the text start added to the long
// at every relocation address inside the TEXT whose long fits.
std::vector<std::uint8_t> relocate_text(std::span<const std::uint8_t> bytes,
                                        const TosProgram& program);

}  // namespace zuviz
