// The search of a byte buffer (a 68k program file, or any other) for the
// DSP56001 programs it stores as cooked or P56 images.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zuviz {

// One stored image: where it lies, what it is and how many words of each
// memory space it holds. The words are read again from the buffer.
struct DspImageHit {
  std::uint64_t offset = 0;
  std::string kind;         // "cooked" or "p56"
  std::uint64_t length = 0;  // bytes the image covers
  std::uint64_t p_words = 0;
  std::uint64_t x_words = 0;
  std::uint64_t y_words = 0;
  std::uint32_t entry = 0;  // of a cooked image that declares one; 0 otherwise
  friend bool operator==(const DspImageHit&, const DspImageHit&) = default;
};

// Probes every even offset (after the 28-byte header of a GEMDOS program).
// `boundaries` (offsets into the buffer, e.g. where the 68k code refers to
// a program) cut the buffer into segments that each probe sees alone; at a
// boundary the P56 probe is lenient. The probes together decode at most 16
// words per 3 bytes of the buffer: when that runs out the scan stops and
// keeps its hits. Hits come by ascending offset.
std::vector<DspImageHit> scan_embedded_dsp_images(std::span<const std::uint8_t> buffer,
                                                  std::span<const std::uint64_t> boundaries);
std::vector<DspImageHit> scan_embedded_dsp_images_unbounded(std::span<const std::uint8_t> buffer);

}  // namespace zuviz
