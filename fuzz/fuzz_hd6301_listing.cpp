// The HD6301 road on arbitrary bytes: the first three bytes give the origin
// as typed (up to $FFFFFF, so past the 16-bit space too), the rest is the
// image. The placement refuses with a message or says where the listing
// starts; a placed image lists with its header, one line per line end, and
// never more lines than a few per byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check.hpp"
#include "core/dis_options.hpp"
#include "hd6301/hd6301.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint64_t origin = std::uint64_t{data[0]} << 16 | std::uint64_t{data[1]} << 8 | data[2];
  const std::span<const std::uint8_t> image(data + 3, size - 3);
  const zuviz::Hd6301Placement placed = zuviz::place_hd6301_image(origin, image.size());
  FUZZ_CHECK(placed.origin == (origin & 0xFFFF));
  if (placed.refusal) {
    FUZZ_CHECK(!placed.refusal->empty());
    return 0;
  }
  FUZZ_CHECK(placed.origin + image.size() <= 0x10000 || placed.origin >= 0xFFEF);
  zuviz::DisOptions options = zuviz::default_dis_options();
  options.annotate_offsets = (data[0] & 0x80) != 0;
  options.annotate_cycles = (data[0] & 0x40) != 0;
  const auto text = zuviz::disassemble_hd6301(image, placed.origin, options);
  FUZZ_CHECK(text.has_value());
  if (image.empty()) {
    FUZZ_CHECK(text->empty());
    FUZZ_CHECK(!placed.warnings.empty());
    return 0;
  }
  FUZZ_CHECK(text->starts_with("; zu-viz: Hitachi HD6301"));
  FUZZ_CHECK(text->back() == '\n');
  std::size_t lines = 0;
  for (const char c : *text) lines += c == '\n' ? 1 : 0;
  // Header, labels and one line per byte at most, the vector section's rule
  // and slots besides.
  FUZZ_CHECK(lines <= 5 + 2 * image.size() + 32);
  return 0;
}
