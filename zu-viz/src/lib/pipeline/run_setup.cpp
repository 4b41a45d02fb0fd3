#include "pipeline/run_setup.hpp"

#include <algorithm>

#include "core/dis_options.hpp"
#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_state.hpp"

namespace zuviz {

std::uint32_t offset_bias_for(InputKind kind, std::uint32_t text_start, bool org_given) {
  return kind != InputKind::Raw && text_start == kDefaultLoadBase && !org_given ? kDefaultLoadBase
                                                                               : 0;
}

std::uint8_t offset_width_for(std::uint32_t text_end, std::uint32_t data_end,
                              std::uint32_t bss_end, std::uint32_t bias) {
  std::uint32_t top = std::max({text_end, data_end, bss_end, std::uint32_t{1}}) - 1;
  top = top >= bias ? top - bias : 0;
  if (top <= 0xFF) return 2;
  if (top <= 0xFFFF) return 4;
  if (top <= 0xFFFFFF) return 6;
  return 8;
}

bool discovery_flag_for(const DisOptions& o, const std::function<bool()>& is_compiled_stos) {
  if (o.annotate_hw || o.annotate_traps || o.smart_labels || o.annotate_vt52 || o.spacing ||
      o.annotate_gfa || o.annotate_stdlib || o.annotate_basepage) {
    return true;
  }
  if (o.annotate_stos && is_compiled_stos()) return true;
  return o.disasm_dsp;
}

void run_setup(PipelineState& st, const PipelineServices& services) {
  const TosProgram& program = *st.inputs.program;
  const DisOptions& o = st.options;
  auto& s = st.setup;
  s.text_start = program.text_start;
  s.text_end = program.text_end;
  s.data_end = program.data_end;
  s.bss_end = program.bss_end;
  s.kind = program.kind;
  s.offset_bias = offset_bias_for(s.kind, s.text_start, o.org.has_value());
  if (o.annotate_offsets) {
    s.offset_width = offset_width_for(s.text_end, s.data_end, s.bss_end, s.offset_bias);
  }
  // Every line's input address costs 8 bytes a line, so the walk records
  // them only for the steps that read them: the offset column, the inserted
  // lines and the user comments. The C view's annotation reads the text
  // alone.
  s.keep_line_notes = o.annotate_offsets || !st.inputs.extra_lines.empty() || !o.comments.empty();

  s.discovery_flag = discovery_flag_for(o, [&] {
    return services.naming.detect_stos_compiled_program(st.inputs.bytes).identity == "compiled";
  });

  // Both the caller's extra entry points and the user's labels seed flow.
  auto& seeds = s.discovery_seeds;
  seeds.assign(st.inputs.extra_seeds.begin(), st.inputs.extra_seeds.end());
  seeds.insert(seeds.end(), st.inputs.user_label_addresses.begin(),
               st.inputs.user_label_addresses.end());
  std::sort(seeds.begin(), seeds.end());
  seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());

  st.discovery.record =
      services.discover_code(st.inputs.bytes, program, s.discovery_flag, o.cpu, o.fpu,
                             o.annotate_embedded_executables, seeds);
  st.discovery.views = take_discovery_views(st.discovery.record);
  // The second unreachable-string pass narrows these to what the second text
  // scan confirms; the data-run search then ends a run there only when code
  // follows.
  st.blobs.pc_data_refs = std::move(st.discovery.record.pc_data_refs);
}

}  // namespace zuviz
