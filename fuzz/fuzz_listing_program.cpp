// The whole listing road for a GEMDOS program of arbitrary bytes: load it
// at the usual base, at the top of the address space or at an origin of the
// input's choosing, and list what loads with the options of a plain command-line run. A
// refusal is an error with a message; a listing is never empty.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "listing_origin.hpp"
#include "core/dis_options.hpp"
#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_driver.hpp"
#include "drivers/listing_result.hpp"

namespace {

// The usual load base for a quarter of the inputs, else one of the listing
// origins; the TEXT is what has to fit below the top.
std::uint32_t origin_of(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.back() % 4 == 0) return zuviz::kDefaultLoadBase;
  return vq::fuzz::listing_origin(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto program = zuviz::parse_tos_program(bytes, origin_of(bytes));
  if (!program) return 0;
  static const zuviz::DisOptions options = zuviz::default_dis_options();
  auto result = zuviz::listing_into_result(zuviz::disassemble_image(bytes, *program, options));
  if (result) {
    FUZZ_CHECK(!result->text.empty());
  } else {
    FUZZ_CHECK(!result.error().message().empty());
  }
  return 0;
}
