#include "main/kind_select.hpp"

#include <string>

#include <fmt/core.h>

#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/display_style.hpp"

namespace zuviz::cli {

// The run driver asks the one detector the library's input resolution
// asks.
DspSniff detect_dsp_input_format(std::optional<std::string_view> input_name, std::span<const std::uint8_t> bytes) {
  return zuviz::detect_dsp_input_format(input_name, bytes);
}

bool decide_dsp_mode(const Cli& cli, std::string_view input_name, std::span<const std::uint8_t> bytes) {
  switch (cli.arch) {
    case ArchChoice::Dsp:
      return true;
    case ArchChoice::M68k:
    case ArchChoice::Hd6301:
      return false;
    case ArchChoice::Auto:
      break;
  }
  switch (cli.input_format) {
    case InputFormat::P56:
    case InputFormat::Lod:
    case InputFormat::Out:
    case InputFormat::Cooked:
      return true;
    case InputFormat::Auto:
      return detect_dsp_input_format(input_name, bytes).is_dsp();
    default:
      return false;
  }
}

std::optional<InputKind> kind_choice(const Cli& cli) {
  switch (cli.input_format) {
    case InputFormat::Tos: return InputKind::Tos;
    case InputFormat::Elf: return InputKind::Elf;
    case InputFormat::Dri: return InputKind::Dri;
    case InputFormat::Gst: return InputKind::Gst;
    case InputFormat::Aout: return InputKind::Aout;
    case InputFormat::Ar: return InputKind::Archive;
    case InputFormat::Cpx: return InputKind::Cpx;
    case InputFormat::Disk: return InputKind::Disk;
    case InputFormat::Raw: return InputKind::Raw;
    default: return std::nullopt;
  }
}

InputKind select_input_kind(RunState& state, const Cli& cli, std::span<const std::uint8_t> bytes) {
  const bool skip = cli.inspect.has_value() || cli.normalise;
  const InputKind kind = resolve_input_kind(bytes, kind_choice(cli), skip, &detect_dsp_input_format);
  if (kind == InputKind::Raw && bytes.empty()) {
    exit_with_error(state, fmt::format("{} is empty (0 bytes): nothing to disassemble", state.input_name));
  }
  if (cli.input_format == InputFormat::Auto && !cli.quiet) {
    const std::string name = shown_note_part(state.style.colour, state.input_name);
    if (kind == InputKind::Gst) {
      print_note(*state.terminal, state.style.colour, false,
                 fmt::format("{} is a Devpac GST record-format object", name));
    } else if (kind == InputKind::Raw) {
      print_note(*state.terminal, state.style.colour, false,
                 fmt::format("no 0x601A header \u2014 treating {} as a raw binary (org ${:08X})", name,
                             cli.org.value_or(0)));
    }
  }
  return kind;
}

}  // namespace zuviz::cli
