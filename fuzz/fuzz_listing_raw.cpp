// The whole listing road for a raw memory image of arbitrary bytes, placed
// at a ROM address, at the top of the address space or at an origin of the
// input's choosing, with the options of a plain command-line run. A refusal
// is an error with a message; a listing is never empty.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "listing_origin.hpp"
#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_result.hpp"
#include "drivers/raw_drivers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // the run refuses an empty window before listing
  const std::span<const std::uint8_t> image(data, size);
  const zuviz::TosProgram program = zuviz::raw_image_program(vq::fuzz::listing_origin(image), static_cast<std::uint32_t>(size));
  static const zuviz::DisOptions options = zuviz::default_dis_options();
  const auto result = zuviz::disassemble_raw_image(image, program, options);
  if (result) {
    FUZZ_CHECK(!result->text.empty());
  } else {
    FUZZ_CHECK(!result.error().message().empty());
  }
  return 0;
}
