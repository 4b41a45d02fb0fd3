/*
 * Turns the run's options into the smaller settings record of the annotation passes, and answers
 * lookups by address on the relocated image. The lookups take absolute addresses and measure them
 * from the text start. Nothing is cached, so each call reads the image or the settings it is
 * given.
 */
#include "pipeline/annotation_helpers.hpp"

#include <span>

#include "core/dis_options.hpp"
#include "input/decode_front.hpp"
#include "input/image_access.hpp"
#include "labels/label_refs.hpp"
#include "pipeline/walk_preparation.hpp"

namespace zuviz {

AnnotationSettings annotation_settings(const DisOptions& o) {
  AnnotationSettings s;
  s.cpu = o.cpu;
  s.fpu = o.fpu;
  s.annotate_traps = o.annotate_traps;
  s.annotate_hw = o.annotate_hw;
  s.annotate_vdi = o.annotate_vdi;
  s.annotate_aes = o.annotate_aes;
  s.annotate_stdlib = o.annotate_stdlib;
  s.annotate_basepage = o.annotate_basepage;
  s.spacing = o.spacing;
  s.os_call_switches = os_call_option_word(o);
  s.dialect = o.dialect;
  s.lower_case = o.letter_case == LetterCase::Lower;
  // Left unset when the user gave no prefix, so that the label writer can tell no prefix from an
  // empty one.
  if (o.label_prefix) s.label_prefix = *o.label_prefix;
  s.label_start = o.label_start;
  s.extra_words = o.extra_words;
  // Points into the options, which must therefore outlive the settings.
  s.abi = &o.abi;
  return s;
}

std::optional<vq::m68k::DecodedInstruction> decode_insn_at_address(const AnnotationImage& image,
                                                                   std::uint32_t address) {
  return decode_at_with_models(CodeImage{image.text_start, image.bytes}, address, image.cpu, image.fpu);
}

std::span<const std::uint8_t> image_bytes_from(const AnnotationImage& image, std::uint32_t address) {
  // The first test keeps the subtraction in the second from wrapping. With the text at 0x1000 and
  // 0x20 bytes, 0x101F gives one byte and 0x1020 none.
  if (address < image.text_start || address - image.text_start >= image.bytes.size()) return {};
  return image.bytes.subspan(address - image.text_start);
}

std::optional<std::string> read_cstring_in_image(const AnnotationImage& image, std::uint32_t address) {
  return read_ascii_cstring_at(image.bytes, image.text_start, address);
}

std::string auto_label_text(const AnnotationSettings& settings, std::uint32_t text_start, std::uint32_t address) {
  std::string out;
  // The writer takes the address before the text start, the reverse of this function's own order;
  // both are plain 32-bit numbers, so a swap would still compile.
  write_label_ref(out, address, text_start, settings.lower_case, settings.label_prefix, settings.label_start);
  return out;
}

void prefix_user_program_banner(std::string& header) {
  // Changes the header in place, so a second call would add a second banner.
  header.insert(0, "; === GFA-BASIC user program ===\n");
}

}  // namespace zuviz
