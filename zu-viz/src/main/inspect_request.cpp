#include "main/inspect_request.hpp"

#include "main/run_settings.hpp"

namespace zuviz::cli {

InspectSelection build_inspect_selection(const std::optional<std::vector<InspectView>>& views,
                                         const StringsOptions& settings, std::uint8_t cpu_model,
                                         std::uint8_t fpu_model) {
  InspectSelection s;
  if (!views) return s;
  s.cpu_model = cpu_model;
  s.fpu_model = fpu_model;
  for (const InspectView view : *views) {
    switch (view) {
      case InspectView::Summary: break;
      case InspectView::Header: s.header = true; break;
      case InspectView::Sections: s.sections = true; break;
      case InspectView::Symbols: s.symbols = true; break;
      case InspectView::Relocs: s.relocs = true; break;
      case InspectView::Functions: s.functions = true; break;
      case InspectView::Cycles: s.cycles = true; break;
      case InspectView::Strings: s.strings_settings = settings; break;
      case InspectView::Regions: s.regions = true; break;
      case InspectView::Cpu: s.cpu = true; break;
      case InspectView::Disk: s.disk = true; break;
      case InspectView::EmbeddedDsp: s.embedded_dsp = true; break;
      case InspectView::Stos: s.stos = true; break;
      case InspectView::Hw: s.hw = true; break;
      case InspectView::All: {
        // Views before or after "all" do not change its set.
        InspectSelection all;
        all.strings_settings = settings;
        all.cpu_model = cpu_model;
        all.fpu_model = fpu_model;
        all.header = all.sections = all.symbols = all.relocs = all.functions = all.cycles = all.cpu = true;
        all.embedded_dsp = true;
        all.mode = InspectMode::Views;
        return all;
      }
    }
  }
  const bool any = s.header || s.sections || s.symbols || s.relocs || s.functions || s.cycles || s.cpu || s.disk ||
                   s.regions || s.embedded_dsp || s.stos || s.hw || s.strings_settings.has_value();
  if (any) {
    s.mode = InspectMode::Views;
    return s;
  }
  s.mode = InspectMode::Summary;
  s.header = true;
  s.sections = true;
  return s;
}

bool use_table_views(const Cli& cli, const DisplayStyle& style, const Terminal& terminal) {
  if (cli.output || cli.json || cli.quiet) return false;
  switch (cli.color) {
    case ColorWhen::Always: return true;
    case ColorWhen::Never: return false;
    case ColorWhen::Auto: return style.status_line && terminal.terminal_stdout_is_terminal();
  }
  return false;
}

ViewStyle view_style_of(const DisplayStyle& style) { return ViewStyle{.colour = style.colour, .unicode = style.unicode}; }

InspectSelection run_inspect_selection(const Cli& cli, const DisOptions& options) {
  const auto cpu = cli.cpu == CpuChoice::Auto ? std::uint8_t{255} : static_cast<std::uint8_t>(options.cpu);
  const auto fpu = cli.fpu == FpuChoice::Auto ? std::uint8_t{255} : static_cast<std::uint8_t>(options.fpu);
  InspectSelection selection = build_inspect_selection(cli.inspect, derive_strings_options(cli), cpu, fpu);
  selection.auto_target = options.auto_target;
  return selection;
}

}  // namespace zuviz::cli
