// The STX reader on arbitrary bytes behind the STX magic: decoding into the
// sector model, the tolerant wrapper walk, and the disk report of whatever
// decodes. A refusal carries a message; a decoded image is whole sectors.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check.hpp"
#include "disk/image.hpp"
#include "disk/report_builders.hpp"
#include "disk/stx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input(data, data + size);
  if (input.size() >= 4) {
    input[0] = 'R';
    input[1] = 'S';
    input[2] = 'Y';
    input[3] = 0;
  }
  const std::span<const std::uint8_t> bytes(input);
  (void)zuviz::disk::stx_wrapper_stats(bytes);
  const auto stats = zuviz::disk::read_wrapper_stats(bytes, zuviz::disk::DiskImageKind::Stx);
  FUZZ_CHECK(std::holds_alternative<zuviz::disk::StxWrapperStats>(stats));
  const auto image = zuviz::disk::decode_stx(bytes);
  if (!image) {
    FUZZ_CHECK(!image.error().message().empty());
    (void)zuviz::disk::build_undecodable_report(bytes, image.error());
    return 0;
  }
  FUZZ_CHECK(image->data.size() == std::size_t{image->track_count} * image->sides * image->spt * 512);
  (void)zuviz::disk::build_image_report(*image, bytes);
  return 0;
}
