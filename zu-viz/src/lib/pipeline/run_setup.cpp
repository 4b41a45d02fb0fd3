#include "pipeline/run_setup.hpp"

#include <algorithm>

#include "core/dis_options.hpp"
#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/pipeline.hpp"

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

DiscoverySwitches discovery_switches(const DisOptions& o) {
  return DiscoverySwitches{.annotations = o.annotate_hw || o.annotate_traps || o.smart_labels ||
                                          o.annotate_vt52 || o.spacing || o.annotate_gfa ||
                                          o.annotate_stdlib || o.annotate_basepage,
                           .annotate_stos = o.annotate_stos,
                           .disasm_dsp = o.disasm_dsp};
}

bool discovery_flag_for(const DiscoverySwitches& o, const std::function<bool()>& is_compiled_stos) {
  if (o.annotations) return true;
  if (o.annotate_stos && is_compiled_stos()) return true;
  return o.disasm_dsp;
}

SetupSettings setup_settings(const DisOptions& o) {
  return SetupSettings{.cpu = o.cpu,
                       .fpu = o.fpu,
                       .org_given = o.org.has_value(),
                       .annotate_offsets = o.annotate_offsets,
                       .user_comments = !o.comments.empty(),
                       .annotate_embedded_executables = o.annotate_embedded_executables,
                       .discovery = discovery_switches(o)};
}

SetupProduct run_setup(const SetupInputs& in, const PipelineServices& services) {
  const TosProgram& program = in.program;
  const SetupSettings& o = in.settings;
  SetupProduct made;
  auto& s = made.setup;
  s.text_start = program.text_start;
  s.text_end = program.text_end;
  s.data_end = program.data_end;
  s.bss_end = program.bss_end;
  s.kind = program.kind;
  s.offset_bias = offset_bias_for(s.kind, s.text_start, o.org_given);
  if (o.annotate_offsets) {
    s.offset_width = offset_width_for(s.text_end, s.data_end, s.bss_end, s.offset_bias);
  }
  // Every line's input address costs 8 bytes a line, so the walk records
  // them only for the steps that read them: the offset column, the inserted
  // lines, the user comments and the C view, whose findings go to the lines
  // of their addresses.
  s.keep_line_notes = o.annotate_offsets || in.inserted_lines || o.user_comments || o.c_view;

  s.discovery_flag = discovery_flag_for(o.discovery, [&] {
    return services.naming.detect_stos_compiled_program(in.bytes).identity == "compiled";
  });

  // Both the caller's extra entry points and the user's labels seed flow.
  auto& seeds = s.discovery_seeds;
  seeds.assign(in.extra_seeds.begin(), in.extra_seeds.end());
  seeds.insert(seeds.end(), in.user_label_addresses.begin(), in.user_label_addresses.end());
  std::sort(seeds.begin(), seeds.end());
  seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());

  made.discovery.record = services.discover_code(in.bytes, program, s.discovery_flag, o.cpu, o.fpu,
                                                 o.annotate_embedded_executables, seeds, in.loaded_text);
  made.discovery.views = take_discovery_views(made.discovery.record);
  // The second unreachable-string pass narrows these to what the second text
  // scan confirms; the data-run search then ends a run there only when code
  // follows.
  made.pc_data_refs = std::move(made.discovery.record.pc_data_refs);
  return made;
}

}  // namespace zuviz
