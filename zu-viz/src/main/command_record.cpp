#include "main/command_record.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>
#include <vq/base/text.hpp>

#include "main/cli.hpp"
#include "main/cli_definition.hpp"

namespace zuviz::cli {
namespace {

using nlohmann::json;

template <typename E, std::size_t N>
std::string_view name_of(E value, const std::array<std::string_view, N>& names) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view{};
}

constexpr std::array<std::string_view, 4> kArchNames{"Auto", "M68k", "Dsp", "Hd6301"};
constexpr std::array<std::string_view, 8> kCpuNames{"Auto",   "M68000", "M68010", "M68020",
                                                    "M68030", "M68040", "M68060", "ColdFire"};
constexpr std::array<std::string_view, 5> kFpuNames{"Auto", "None", "M68881", "M68882", "ColdFire"};
constexpr std::array<std::string_view, 14> kInputFormatNames{"Auto", "Tos", "Elf", "Dri", "Gst", "Aout", "Ar",
                                                             "Cpx",  "Disk", "Raw", "P56", "Lod", "Out", "Cooked"};
constexpr std::array<std::string_view, 2> kOutputFormatNames{"Asm", "Raw"};
constexpr std::array<std::string_view, 3> kSpaceNames{"P", "X", "Y"};

json text(std::string_view value) { return json(std::string(value)); }

// Paths and typed texts may hold any bytes; the record shows them as text.
json shown(const std::string& value) { return json(vq::utf8_lossy(value)); }

json shown_or_null(const std::optional<std::string>& value) { return value ? shown(*value) : json(nullptr); }

template <typename T>
json number_or_null(const std::optional<T>& value) {
  return value ? json(static_cast<std::uint64_t>(*value)) : json(nullptr);
}

json shown_list(const std::vector<std::string>& values) {
  json out = json::array();
  for (const std::string& v : values) out.push_back(shown(v));
  return out;
}

}  // namespace

std::string_view input_format_name(InputFormat format) { return name_of(format, kInputFormatNames); }

std::string_view inspect_view_name(InspectView view) { return value_name(view); }

json cli_command_record(const Cli& cli, std::optional<std::string_view> input) {
  json r = json::object();
  r["annotate_externs"] = !(cli.no_annotate || cli.no_annotate_externs);
  r["annotate_offsets"] = (cli.annotate_offsets || cli.annotate) && !cli.no_annotate && !cli.no_annotate_offsets;
  r["arch"] = text(name_of(cli.arch, kArchNames));
  r["archive_member"] = shown_or_null(cli.archive_member);
  r["ascii"] = cli.ascii;
  r["banner"] = cli.banner ? text(value_name(*cli.banner)) : json(nullptr);
  r["bootsector"] = cli.bootsector;
  r["color"] = text(value_name(cli.color));
  r["container"] = shown_or_null(cli.container);
  r["cpu"] = text(name_of(cli.cpu, kCpuNames));
  r["disk"] = shown_or_null(cli.disk);
  r["entry_symbol"] = shown_or_null(cli.entry_symbol);
  r["equate"] = shown_list(cli.equate);
  r["equates"] = shown_list(cli.equates);
  r["explain"] = number_or_null(cli.explain);
  r["extract_dsp"] = shown_or_null(cli.extract_dsp);
  r["extract_dsp_all"] = shown_or_null(cli.extract_dsp_all);
  r["extract_dsp_asm"] = shown_or_null(cli.extract_dsp_asm);
  r["extract_dsp_bin"] = shown_or_null(cli.extract_dsp_bin);
  r["extract_dsp_lod"] = shown_or_null(cli.extract_dsp_lod);
  r["extract_dsp_p56"] = shown_or_null(cli.extract_dsp_p56);
  r["float_format"] = text(value_name(cli.float_format));
  r["fpu"] = text(name_of(cli.fpu, kFpuNames));
  r["imm_format"] = text(value_name(cli.imm_format));
  r["input"] = input ? text(*input) : json(nullptr);
  r["input_format"] = text(input_format_name(cli.input_format));
  json views = json::array();
  if (cli.inspect) {
    for (const InspectView view : *cli.inspect) {
      // The plain summary is what a bare --inspect asks for; the record leaves it out.
      if (view != InspectView::Summary) views.push_back(text(inspect_view_name(view)));
    }
  }
  r["inspect"] = std::move(views);
  r["label"] = shown_list(cli.label);
  r["labels"] = shown_list(cli.labels);
  r["len"] = number_or_null(cli.len);
  r["normalize"] = cli.normalise;
  r["offset"] = static_cast<std::uint64_t>(cli.offset);
  r["org"] = number_or_null(cli.org);
  r["output"] = shown_or_null(cli.output);
  r["output_format"] = cli.output_format ? text(name_of(*cli.output_format, kOutputFormatNames)) : json(nullptr);
  r["record_decisions"] = cli.record_decisions;
  r["region_code"] = shown_list(cli.region_code);
  r["region_data"] = shown_list(cli.region_data);
  r["regions"] = shown_list(cli.regions);
  r["space"] = cli.space ? text(name_of(*cli.space, kSpaceNames)) : json(nullptr);
  r["spaces"] = number_or_null(cli.spaces);
  r["sym"] = shown_or_null(cli.sym);
  r["tabs"] = number_or_null(cli.tabs);
  r["unpack"] = cli.unpack;
  r["unused_equates"] = cli.unused_equates;
  return r;
}

}  // namespace zuviz::cli
