/*
 * Turns the parsed command line into the option sets that the disassembly and the string scan work
 * from. derive_run_settings takes a ready set of options, overwrites it field by field and returns
 * it with the notes gathered on the way, while derive_strings_options builds its set from scratch
 * and cannot fail. Order matters in the first: the CPU is settled before the cycle annotation that
 * depends on it, and the dialect before the DSP default looked up from it.
 */
#include "main/run_settings.hpp"

#include <filesystem>
#include <optional>

#include <fmt/core.h>
#include <vq/base/text.hpp>
#include <vq/fs/traits.hpp>

#include "crt/abi_profiles.hpp"
#include "main/cli.hpp"
#include "render/dialects.hpp"
#include "stos/stos_source.hpp"

namespace zuviz::cli {
namespace {

// The string scan's character set of a `--strings-charset` value.
StringCharset string_charset(StringsCharset value) {
  switch (value) {
    case StringsCharset::Ascii: return StringCharset::Ascii;
    case StringsCharset::Printable: return StringCharset::Printable;
    case StringsCharset::Atari: return StringCharset::Atari;
  }
  // Only a value outside the enumerators gets here; it is treated as plain ASCII.
  return StringCharset::Ascii;
}

// The machine filter of a `--machine` value.
MachineFilter machine_filter(MachineModel model) {
  switch (model) {
    case MachineModel::St: return MachineFilter::St;
    case MachineModel::Ste: return MachineFilter::Ste;
    case MachineModel::Mste: return MachineFilter::MegaSte;
    case MachineModel::Tt: return MachineFilter::Tt;
    case MachineModel::Falcon: return MachineFilter::Falcon;
  }
  // A model without a case of its own filters nothing out.
  return MachineFilter::Any;
}

// The last typed position of an option, 0 when it was not typed.
std::size_t last_position(const Matches& matches, std::string_view id) {
  // Using 0 for "not typed" lets an absent option lose every strict comparison of positions.
  return matches.position(id).value_or(0);
}

}  // namespace

std::expected<RunSettings, std::string> derive_run_settings(const Cli& cli, const Matches& matches,
                                                            const vq::fs::FileSystem& fs, DisOptions o) {
  RunSettings out;
  const bool none = cli.no_annotate;

  const CpuFpuSettings target =
      derive_cpu_fpu(cli.cpu, cli.fpu);
  o.cpu = target.cpu;
  o.fpu = target.fpu;
  // A questionable CPU and FPU pair is only noted; the run goes on with the derived target.
  if (target.warning) out.notes.emplace_back(*target.warning);

  // --no-auto-target beats everything. Otherwise detection is on when asked for, or when both CPU
  // and FPU were left at Auto: naming just one of them turns it off.
  if (cli.no_auto_target) {
    o.auto_target = false;
  } else {
    o.auto_target = cli.auto_target || (cli.cpu == CpuChoice::Auto && cli.fpu == FpuChoice::Auto);
  }
  o.float_format = cli.float_format;
  o.unused_equates = cli.unused_equates;
  o.imm_format = cli.imm_format;

  // These annotations are on by default. The blanket switch clears each of them, and no single
  // switch can bring one back.
  o.annotate_traps = !(none || cli.no_annotate_traps);
  o.annotate_hw = !(none || cli.no_annotate_hw);
  o.annotate_externs = !(none || cli.no_annotate_externs);
  o.annotate_vt52 = !(none || cli.no_annotate_vt52);
  o.annotate_vdi = !(none || cli.no_annotate_vdi);
  o.annotate_aes = !(none || cli.no_annotate_aes);
  o.annotate_embedded_executables = !(none || cli.no_annotate_embedded_executables);
  o.annotate_stdlib = !(none || cli.no_annotate_stdlib);

  // The parser accepts only names that have a model.
  o.abi = cli.c_abi ? parse_abi_profile(*cli.c_abi) : std::nullopt;

  o.annotate_gfa = !(none || cli.no_annotate_gfa);
  o.annotate_stos = !(none || cli.no_annotate_stos);

  if (cli.stos_source) {
    // Read through the run's file system like every other input the user
    // names: on a real host these are the same bytes, and the run stays
    // within the one place a test or a container mount can serve from.
    const std::string shown = vq::utf8_lossy(*cli.stos_source);
    auto bytes = fs.read(std::filesystem::path(*cli.stos_source));
    if (!bytes) {
      // Returning here drops the notes collected so far, since they live in the local result.
      return std::unexpected(fmt::format("zu-viz: error: --stos-source {}: {}", shown, bytes.error().message()));
    }
    auto program = parse_stos_source_variables(*bytes);
    if (!program) {
      return std::unexpected(
          fmt::format("zu-viz: error: --stos-source {}: {}", shown, fmt_stos_source_error(program.error())));
    }
    o.stos_source = std::move(*program);
  }

  o.annotate_basepage = !(none || cli.no_annotate_basepage);
  // Unlike the annotations above, cycles and offsets are off until asked for, singly or through
  // the common switch, and a "no" switch still wins. The common switch with no_annotate_cycles
  // therefore gives offsets only.
  o.annotate_cycles = (cli.annotate_cycles || cli.annotate) && !none && !cli.no_annotate_cycles;
  o.annotate_offsets = (cli.annotate_offsets || cli.annotate) && !none && !cli.no_annotate_offsets;
  // Pairing is off only when its "no" switch is given without the positive one.
  o.cycle_pairing = cli.cycle_pairing || !cli.no_cycle_pairing;

  // Needs the final CPU and the final cycle setting, so it must stay below both. The note appears
  // only if cycles would really have been shown.
  if (o.cpu == vq::m68k::CpuModel::ColdFire && o.annotate_cycles) {
    out.notes.push_back(
        fmt::format("zu-viz: --annotate-cycles ignored for {} (cycle model not available for ColdFire)", "ColdFire"));
    o.annotate_cycles = false;
  }

  o.smart_labels = !cli.no_smart_labels;
  o.spacing = !cli.no_spacing;
  o.jump_tables = !cli.no_jump_tables;
  o.strings = !cli.no_strings;
  o.data_pack = !cli.no_data_pack;

  // Options that were not typed leave the value the caller passed in.
  if (cli.data_width) o.data_width = *cli.data_width;
  if (cli.machine) o.machine = machine_filter(*cli.machine);

  // Spaces win when both are set; with neither, the incoming indent stays.
  if (cli.spaces) {
    o.indent = Indent{false, *cli.spaces};
  } else if (cli.tabs) {
    o.indent = Indent{true, *cli.tabs};
  }
  o.abs_parens = !cli.no_abs_parens;
  o.label_prefix = cli.label_prefix;
  o.label_start = cli.label_start;
  o.record_decisions = cli.record_decisions || cli.explain.has_value();

  // The last of --lower, --upper and --case on the command line wins.
  const std::size_t lower_at = cli.lower ? last_position(matches, "lower") : 0;
  // Upper starts as the default, so its position matters only for overruling the others. With
  // --upper at 2 and --lower at 5 the result is Lower; with --lower at 2 and an upper-case --case
  // at 5 neither test holds and it stays Upper.
  const std::size_t upper_at = cli.upper ? last_position(matches, "upper") : 0;
  const std::size_t case_at = cli.case_ ? last_position(matches, "case") : 0;
  o.letter_case = LetterCase::Upper;
  if (lower_at > upper_at && lower_at > case_at) {
    o.letter_case = LetterCase::Lower;
  } else if (case_at > upper_at && case_at > lower_at && cli.case_ == LetterCase::Lower) {
    o.letter_case = LetterCase::Lower;
  }

  o.sp_name = cli.sp;
  if (cli.dialect) o.dialect = cli.dialect->code;
  if (cli.no_disasm_dsp) {
    o.disasm_dsp = false;
  } else {
    // Looks at o.dialect after the line above may have replaced it, so the default follows the
    // dialect actually in use.
    o.disasm_dsp = cli.disasm_dsp || dialect_traits(o.dialect).dsp_by_default;
  }

  out.options = std::move(o);
  return out;
}

StringsOptions derive_strings_options(const Cli& cli) {
  StringsOptions s;
  s.min_len = cli.strings_min_len;
  // The code minimum and the maximum length are fixed here; no command-line option reaches them.
  s.code_min_len = 8;
  s.max_len = 4096;
  s.min_score = cli.strings_min_score;
  s.charset = string_charset(cli.strings_charset);
  // A minimum score of 0 filters nothing, code runs included.
  s.include_code = cli.strings_include_code || cli.strings_min_score == 0;
  return s;
}

}  // namespace zuviz::cli
