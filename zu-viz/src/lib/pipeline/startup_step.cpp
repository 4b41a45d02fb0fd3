/*
 * Adds the comments of a program's basepage start-up and of its small-model base register straight
 * to the caller's map. The start-up notes go in before the small-model notes, so at a shared
 * address the start-up text stays, and a comment already in the map outranks both.
 */
#include "pipeline/startup_step.hpp"

#include "annotate/basepage.hpp"
#include "core/dis_options.hpp"
#include "input/decode_front.hpp"
#include "pipeline/label_selection.hpp"
#include "pipeline/pipeline_state.hpp"

namespace zuviz {

void add_startup_comments(const PipelineState& st, std::map<std::uint32_t, std::string>& comments) {
  const DisOptions& o = st.options;
  const TosProgram& program = *st.inputs.program;
  if (!o.annotate_basepage || (program.kind != InputKind::Tos && program.kind != InputKind::Cpx)) {
    return;
  }
  const std::vector<std::uint32_t>& starts = st.pre_walk.flow_insn_list;
  const CodeImage loaded{program.text_start, st.pre_walk.relocated_text_data};
  const InstructionAt decode_at = [&](std::uint32_t a) {
    // Nothing decodes from `text_end` on, which keeps both analyses within the TEXT.
    if (a >= program.text_end) return std::optional<vq::m68k::DecodedInstruction>();
    return decode_at_with_options(loaded, a, o);
  };
  const auto add = [&](const AddressNotes& notes) {
    // `try_emplace` leaves an existing entry untouched.
    for (const auto& [address, text] : notes) comments.try_emplace(address, text);
  };
  add(annotate_basepage_startup(starts, program.text_start, program.text_end, decode_at).comments);

  // The relocated longs as the file holds them, behind its header.
  const std::span<const std::uint8_t> file = st.inputs.bytes;
  // The size test comes first because `subspan` may not start beyond the file's end; a file that
  // is only a header gives an empty image.
  const CodeImage stored{program.text_start,
                         file.size() > kTosHeaderSize ? file.subspan(kTosHeaderSize)
                                                      : std::span<const std::uint8_t>()};
  const RelocatedLongAt relocated_long_at = [&](std::uint32_t a) {
    return read_relocated_long(stored, a);
  };
  if (const auto small = analyse_small_model_base(starts, st.targets.bounds, program.relocs,
                                                  decode_at, relocated_long_at)) {
    add(small->notes);
  }
}

}  // namespace zuviz
