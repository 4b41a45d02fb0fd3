// Whether a byte buffer (with its file name, when there is one) is a DSP
// input, and in which format. The content probes also serve the search for
// DSP images inside 68k programs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

// What a P56 probe accepted: the bytes its records cover and their words.
struct P56Probe {
  std::uint64_t bytes = 0;
  std::uint64_t p_words = 0;
  std::uint64_t x_words = 0;
  std::uint64_t y_words = 0;
  friend bool operator==(const P56Probe&, const P56Probe&) = default;
};

// The format of a DSP input, or NotDsp. Extensions decide first (p56,
// lod, out56; out and dsp only when the content agrees), then the content.
DspInputFormat detect_dsp_input_format(std::optional<std::string_view> file_name, std::span<const std::uint8_t> bytes);

bool probe_dsp_word_listing(std::span<const std::uint8_t> bytes);
bool probe_cooked_dsp_image(std::span<const std::uint8_t> bytes);

// `lenient` relaxes the word count, bad-instruction and placement rules for
// candidates found at a boundary of a larger buffer.
std::optional<P56Probe> probe_p56_image(std::span<const std::uint8_t> bytes, bool lenient);
std::optional<P56Probe> probe_p56_image_strict(std::span<const std::uint8_t> bytes);
// The same within `work` (record headers plus words walked, decreased as
// the walk goes): a walk that would need more gives none and leaves 0.
std::optional<P56Probe> probe_p56_image_within(std::span<const std::uint8_t> bytes, bool lenient,
                                               std::uint64_t& work);

}  // namespace vq::dsp_dis
