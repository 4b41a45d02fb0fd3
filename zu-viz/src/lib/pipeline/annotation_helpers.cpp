#include "pipeline/annotation_helpers.hpp"

#include <span>

#include "core/dis_options.hpp"
#include "input/decode_front.hpp"
#include "input/image_access.hpp"
#include "labels/label_refs.hpp"
#include "pipeline/pipeline_state.hpp"

namespace zuviz {

namespace {

CodeImage relocated_view(const PipelineState& st) {
  return CodeImage{st.setup.text_start, std::span<const std::uint8_t>(st.pre_walk.relocated_text_data)};
}

}  // namespace

std::optional<vq::m68k::DecodedInstruction> decode_insn_at_address(const PipelineState& st,
                                                                   std::uint32_t address) {
  return decode_at_with_options(relocated_view(st), address, st.options);
}

std::span<const std::uint8_t> image_bytes_from(const PipelineState& st, std::uint32_t address) {
  const std::span<const std::uint8_t> image = st.pre_walk.relocated_text_data;
  if (address < st.setup.text_start || address - st.setup.text_start >= image.size()) return {};
  return image.subspan(address - st.setup.text_start);
}

std::string auto_label_text(const PipelineState& st, std::uint32_t address) {
  const DisOptions& o = st.options;
  std::optional<std::string_view> prefix;
  if (o.label_prefix) prefix = *o.label_prefix;
  std::string out;
  write_label_ref(out, address, st.setup.text_start, o.letter_case == LetterCase::Lower, prefix,
                  o.label_start);
  return out;
}

void prefix_user_program_banner(std::string& header) {
  header.insert(0, "; === GFA-BASIC user program ===\n");
}

std::optional<std::string> read_cstring_in_image(const PipelineState& st, std::uint32_t address) {
  return read_ascii_cstring_at(st.pre_walk.relocated_text_data, st.setup.text_start, address);
}

}  // namespace zuviz
