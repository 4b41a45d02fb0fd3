/*
 * Turns a processor index and an FPU index into the directive lines of a listing. The index is
 * settled first, by one function that the directive lines and the cycle model both call, so the
 * two cannot name different processors. The index is then looked up in a name table and the name
 * is written in the style of the dialect. Nothing here keeps state between calls.
 */
#include "render/processor_directives.hpp"

#include <array>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "core/listing_writer.hpp"
#include "render/dialects.hpp"

namespace zuviz {
namespace {

// The position is the index, so the order must match the values that the `cpu` option casts to,
// with "coldfire" at `kColdFireIndex`.
constexpr std::array<std::string_view, 7> kProcessorNames{
    "68000", "68010", "68020", "68030", "68040", "68060", "coldfire"};
// Numbered apart from the processors: "coldfire" is 5 here but 6 above, so an index of one table
// must not be used in the other.
constexpr std::array<std::string_view, 6> kFpuNames{"none",   "M68881", "M68882",
                                                    "M68040", "M68060", "coldfire"};

constexpr std::uint8_t kColdFireIndex = 6;
// The first processor with the coprocessor interface: a 68000 or 68010 takes
// an F-line word as an exception, and assemblers (GNU as among them) refuse
// FPU instructions for it.
constexpr std::uint8_t kFirstCoprocessorIndex = 2;

void append_directive(std::string& out, CpuDirectiveStyle style, std::string_view indent,
                      bool fpu, std::string_view name) {
  switch (style) {
    case CpuDirectiveStyle::DotCpu:
      fmt::format_to(std::back_inserter(out), "{}{}    {}\n", indent, fpu ? ".fpu" : ".cpu", name);
      break;
    case CpuDirectiveStyle::Opt:
      fmt::format_to(std::back_inserter(out), "{}OPT\t{}={}\n", indent, fpu ? 'F' : 'P', name);
      break;
    case CpuDirectiveStyle::DotName:
      fmt::format_to(std::back_inserter(out), "{}.{}\n", indent, name);
      break;
    case CpuDirectiveStyle::None:
      break;
  }
}

}  // namespace

std::string processor_directive_line(CpuDirectiveStyle style, std::string_view indent,
                                     std::string_view name) {
  std::string out;
  append_directive(out, style, indent, false, name);
  return out;
}

std::optional<std::string_view> processor_directive_name(std::uint8_t index) {
  if (index >= kProcessorNames.size()) return std::nullopt;
  return kProcessorNames[index];
}

std::optional<std::string_view> fpu_directive_name(std::uint8_t index) {
  if (index >= kFpuNames.size()) return std::nullopt;
  return kFpuNames[index];
}

std::uint8_t listing_processor_index(const DisOptions& options, std::uint8_t required_cpu, bool fpu_used) {
  const auto user_cpu = static_cast<std::uint8_t>(options.cpu);
  if (!options.auto_target) return user_cpu;
  // `required_cpu` cannot override a choice of ColdFire, whose index 6 also passes the coprocessor
  // test below untouched. Otherwise a `required_cpu` of 0 with FPU code becomes 2, while 4 stays
  // 4.
  std::uint8_t cpu = user_cpu == kColdFireIndex ? kColdFireIndex : required_cpu;
  if (fpu_used && cpu < kFirstCoprocessorIndex) cpu = kFirstCoprocessorIndex;
  return cpu;
}

std::optional<vq::m68k::CpuModel> listing_cycle_model(const DisOptions& options, std::uint8_t required_cpu,
                                                      bool fpu_used) {
  const std::uint8_t cpu = listing_processor_index(options, required_cpu, fpu_used);
  // The cast relies on `CpuModel` counting in the same order as the processor index; ColdFire lies
  // past its last model.
  if (cpu > static_cast<std::uint8_t>(vq::m68k::CpuModel::M68060)) return std::nullopt;
  return static_cast<vq::m68k::CpuModel>(cpu);
}

std::string cpu_directive_lines(const DisOptions& options, std::string_view indent,
                                std::uint8_t required_cpu, bool fpu_used) {
  const auto user_fpu = static_cast<std::uint8_t>(options.fpu);
  const std::uint8_t cpu = listing_processor_index(options, required_cpu, fpu_used);
  std::uint8_t fpu = user_fpu;
  // Code that uses the FPU still gets no FPU line when the user's FPU index is 0.
  if (options.auto_target) fpu = fpu_used ? user_fpu : 0;
  // A 68000 or 68010 has no coprocessor interface: naming an FPU for it
  // claims hardware it cannot have, and only code that holds FPU
  // instructions needs the line for its assembler.
  if (cpu < kFirstCoprocessorIndex && !fpu_used) fpu = 0;
  const CpuDirectiveStyle style = cpu_directive_style(options.dialect);
  std::string out;
  // An index past the table drops this line alone; the FPU line is decided separately.
  if (const auto name = processor_directive_name(cpu)) append_directive(out, style, indent, false, *name);
  // No assembler reads an FPU named "none": index 0 means no FPU line.
  if (fpu != 0) {
    if (const auto name = fpu_directive_name(fpu)) append_directive(out, style, indent, true, *name);
  }
  return out;
}

void emit_cpu_directives(ListingWriter& listing, const DisOptions& options,
                         std::string_view indent, std::uint8_t required_cpu, bool fpu_used) {
  insert_lines_before_section(listing, cpu_directive_lines(options, indent, required_cpu, fpu_used));
}

}  // namespace zuviz
