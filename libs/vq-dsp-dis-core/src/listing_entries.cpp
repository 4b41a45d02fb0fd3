#include "vq/dsp_dis/emit.hpp"
#include "vq/dsp_dis/readers.hpp"

namespace vq::dsp_dis {

std::expected<std::string, DspReadError> dsp_listing_from_bytes(std::span<const std::uint8_t> bytes,
                                                                std::uint32_t origin, DspInputFormat format,
                                                                const DspListingOptions& options) {
  const auto program = read_dsp_program(bytes, origin, format);
  if (!program) return std::unexpected(program.error());
  return render_dsp_listing(*program, options);
}

std::expected<std::string, DspReadError> dsp_listing_from_bytes_default(std::span<const std::uint8_t> bytes,
                                                                        std::uint32_t origin, DspInputFormat format) {
  return dsp_listing_from_bytes(bytes, origin, format, DspListingOptions{});
}

std::expected<std::string, DspReadError> dsp_listing_body_from_bytes(std::span<const std::uint8_t> bytes,
                                                                     std::uint32_t origin, DspInputFormat format,
                                                                     const DspListingOptions& options) {
  const auto program = read_dsp_program(bytes, origin, format);
  if (!program) return std::unexpected(program.error());
  return disassemble_dsp(*program, options).text;
}

}  // namespace vq::dsp_dis
