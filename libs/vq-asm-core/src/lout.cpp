#include "vq/assembler/lout.hpp"

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/section.hpp"
#include "vq/objfmt/lout.hpp"

namespace vq::assembler {

std::expected<std::vector<std::uint8_t>, std::string> write_lout_object(const Assembler& a) {
  const SectionImage text = section_image_bytes(a.text);
  const SectionImage data = section_image_bytes(a.data);
  if (text.bytes.size() > objfmt::kLoutMostSectionSize) return std::unexpected("l.out text section too large");
  if (data.bytes.size() > objfmt::kLoutMostSectionSize) return std::unexpected("l.out data section too large");
  // A loader of this format would run the program with every address left
  // at its assembly-time value and no room reserved for the bss.
  if (!a.text.relocations.empty() || !a.data.relocations.empty()) {
    return std::unexpected("l.out object cannot carry relocations");
  }
  if (section_size(a.bss) != 0) return std::unexpected("l.out object cannot carry a bss section");

  const objfmt::LoutHeader header{.text_size = static_cast<std::uint16_t>(text.bytes.size()),
                                  .data_size = static_cast<std::uint16_t>(data.bytes.size()),
                                  .mwc_text_slot = a.flag_mwc_sections};
  const auto head = objfmt::encode_lout_header(header);
  std::vector<std::uint8_t> out;
  out.reserve(head.size() + text.bytes.size() + data.bytes.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), text.bytes.begin(), text.bytes.end());
  out.insert(out.end(), data.bytes.begin(), data.bytes.end());
  return out;
}

}  // namespace vq::assembler
