#include "main/kind_select.hpp"

#include <string>

#include <fmt/core.h>

#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/display_style.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz::cli {
namespace {

constexpr std::uint8_t kDspWordListing = 3;
constexpr std::uint8_t kDspLod = 4;
constexpr std::uint8_t kDspCooked = 5;
constexpr std::uint8_t kDspP56 = 6;

// PENDING: the coprocessor subsystem's content probes (word listing, cooked
// binary, P56) replace these; until then no binary content is recognised.
bool looks_like_word_listing(std::span<const std::uint8_t>) { return false; }
bool looks_like_cooked_binary(std::span<const std::uint8_t>) { return false; }
bool looks_like_p56(std::span<const std::uint8_t>) { return false; }

// The extension of the name's last component, in lower case.
std::string lower_extension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return vq::ascii_lowercase(name.substr(dot + 1));
}

bool starts_lod_text(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  const std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + i, bytes.size() - i);
  return rest.starts_with("_DATA") || rest.starts_with("_START") || rest.starts_with("_BLOCKDATA");
}

DspSniff dsp_format(std::uint8_t code) { return DspSniff{code, 0}; }

}  // namespace

DspSniff detect_dsp_input_format(std::optional<std::string_view> input_name, std::span<const std::uint8_t> bytes) {
  const std::string ext = input_name ? lower_extension(*input_name) : std::string();
  if (ext == "p56") return dsp_format(kDspP56);
  if (ext == "lod") return dsp_format(kDspLod);
  if (ext == "out56") return dsp_format(kDspWordListing);
  if (ext == "out" && looks_like_word_listing(bytes)) return dsp_format(kDspWordListing);
  if (ext == "dsp" && looks_like_cooked_binary(bytes)) return dsp_format(kDspCooked);
  if (starts_lod_text(bytes)) return dsp_format(kDspLod);
  if (looks_like_word_listing(bytes)) return dsp_format(kDspWordListing);
  if (looks_like_cooked_binary(bytes)) return dsp_format(kDspCooked);
  if (looks_like_p56(bytes)) return dsp_format(kDspP56);
  return DspSniff{};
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
