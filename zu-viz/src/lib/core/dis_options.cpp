/*
 * Prepares the settings of a run: option sets, the data width read from text, and the processor
 * and FPU pair derived from two separate choices. Suppression of stdlib annotation lives in a
 * RunSwitches the caller passes in, which a scope object changes and puts back when it ends.
 */
#include "core/dis_options.hpp"

#include <array>
#include "vq/base/ascii.hpp"

namespace zuviz {
DisOptions default_dis_options() { return DisOptions{}; }

DisOptions plain_dis_options() {
  // Options not named below keep their defaults.
  DisOptions o = default_dis_options();
  o.annotate_traps = false;
  o.annotate_stos = false;
  o.annotate_hw = false;
  o.annotate_vt52 = false;
  o.annotate_vdi = false;
  o.annotate_aes = false;
  o.annotate_embedded_executables = false;
  o.disasm_dsp = false;
  o.smart_labels = false;
  return o;
}

void write_indent(std::string& out, const Indent& indent) {
  // The width counts characters, not columns: 2 with tabs writes two tabs.
  out.append(indent.width, indent.use_tabs ? '\t' : ' ');
}

std::optional<DataWidth> parse_data_width(std::string_view text) {
  struct Name {
    std::string_view text;
    DataWidth width;
  };
  static constexpr std::array<Name, 7> kNames{{
      {"auto", DataWidth::Auto},
      {"b", DataWidth::Byte},
      {"byte", DataWidth::Byte},
      {"w", DataWidth::Word},
      {"word", DataWidth::Word},
      {"l", DataWidth::Long},
      {"long", DataWidth::Long},
  }};
  for (const Name& n : kNames) {
    // The whole word must match, in either case: "W" gives Word, "wo" gives nullopt, which is
    // distinct from Auto.
    if (vq::equals_ascii_nocase(text, n.text)) return n.width;
  }
  return std::nullopt;
}

CpuFpuSettings derive_cpu_fpu(CpuChoice cpu, FpuChoice fpu) {
  using vq::m68k::CpuModel;
  using vq::m68k::FpuKind;
  static constexpr std::string_view kFpuIgnored =
      "zu-viz: --fpu ignored for 68040/68060 (uses its integrated FPU)";

  switch (cpu) {
    case CpuChoice::M68040:
    case CpuChoice::M68060: {
      // These processors carry their own unit; `--fpu` cannot change it.
      const bool is_040 = cpu == CpuChoice::M68040;
      CpuFpuSettings s{is_040 ? CpuModel::M68040 : CpuModel::M68060,
                       is_040 ? FpuKind::M68040 : FpuKind::M68060, std::nullopt};
      // An explicit None warns too, and the integrated unit stays.
      if (fpu != FpuChoice::Auto) s.warning = kFpuIgnored;
      return s;
    }
    case CpuChoice::ColdFire:
      // Any choice but None ends as the ColdFire unit, M68881 included, without a warning.
      return {CpuModel::ColdFire, fpu == FpuChoice::None ? FpuKind::None : FpuKind::ColdFire,
              std::nullopt};
    default:
      break;
  }

  // A processor without a case below ends as M68030. The unit is chosen independently, so M68000
  // with Auto gives M68000 and M68882.
  CpuModel model = CpuModel::M68030;
  switch (cpu) {
    case CpuChoice::M68000: model = CpuModel::M68000; break;
    case CpuChoice::M68010: model = CpuModel::M68010; break;
    case CpuChoice::M68020: model = CpuModel::M68020; break;
    default: break;
  }
  FpuKind unit = FpuKind::M68882;
  switch (fpu) {
    case FpuChoice::None: unit = FpuKind::None; break;
    case FpuChoice::M68881: unit = FpuKind::M68881; break;
    case FpuChoice::ColdFire: unit = FpuKind::ColdFire; break;
    case FpuChoice::Auto:
    case FpuChoice::M68882: break;
  }
  return {model, unit, std::nullopt};
}

void set_stdlib_suppressed(RunSwitches& switches, bool flag) { switches.stdlib_suppressed = flag; }

bool stdlib_suppressed(const RunSwitches& switches) { return switches.stdlib_suppressed; }

StdlibSuppressionScope::StdlibSuppressionScope(RunSwitches& switches, const DisOptions& options)
    : switches_(switches), saved_(switches.stdlib_suppressed) {
  // The sense flips here, and an outer scope's value is overridden, not combined. Nested scopes
  // must end in reverse order for the first value to return.
  switches_.stdlib_suppressed = !options.annotate_stdlib;
}

StdlibSuppressionScope::~StdlibSuppressionScope() { switches_.stdlib_suppressed = saved_; }

}  // namespace zuviz
