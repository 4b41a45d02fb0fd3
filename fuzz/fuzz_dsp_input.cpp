// DSP inputs on arbitrary bytes: the detector answers a format or none, a
// reader answers a program or its error in every format, and a program
// read becomes a listing with one line address per line.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check.hpp"
#include "vq/dsp_dis/annotation_rows.hpp"
#include "vq/dsp_dis/emit.hpp"
#include "vq/dsp_dis/probe.hpp"
#include "vq/dsp_dis/readers.hpp"

namespace {

std::size_t lines_of(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dd = vq::dsp_dis;
  const std::span<const std::uint8_t> bytes(data, size);
  const dd::DspInputFormat detected = dd::detect_dsp_input_format("input.bin", bytes);
  FUZZ_CHECK(detected == dd::DspInputFormat::NotDsp || static_cast<unsigned>(detected) <= 6);
  FUZZ_CHECK(dd::detect_dsp_input_format("input.bin", bytes) == detected);
  (void)dd::probe_p56_image(bytes, true);

  const std::uint32_t origin = size >= 2 ? (std::uint32_t{data[0]} << 8 | data[1]) : 0;
  for (unsigned f = 0; f <= 6; ++f) {
    const auto program = dd::read_dsp_program(bytes, origin, static_cast<dd::DspInputFormat>(f));
    if (!program) {
      FUZZ_CHECK(!program.error().message().empty());
      continue;
    }
    FUZZ_CHECK(!program->p_words.empty() || !program->x_words.empty() || !program->y_words.empty());
    for (const auto* m : {&program->p_words, &program->x_words, &program->y_words}) {
      for (const auto& [address, word] : *m) FUZZ_CHECK(word <= 0xFFFFFF);
    }
    dd::DspListingOptions options;
    options.annotate = (size & 1) != 0;
    options.annotate_cycles = (size & 2) != 0;
    options.spacing = (size & 4) != 0;
    const dd::DspListing listing = dd::disassemble_dsp(*program, options);
    FUZZ_CHECK(lines_of(listing.text) == listing.line_addresses.size());
    (void)dd::build_dsp_annotation_rows(*program);
  }
  return 0;
}
