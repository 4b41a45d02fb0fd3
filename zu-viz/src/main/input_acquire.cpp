#include "main/input_acquire.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/core.h>
#include <vq/base/text.hpp>
#include <vq/fs/traits.hpp>

#include "disk/containers.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/dis_context.hpp"
#include "main/display_style.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz::cli {
namespace {

// Reads the whole file, or none when it holds more than `limit` bytes: a
// device without end (/dev/zero) or a file far larger than any real input
// ends the run with an error instead of filling the memory. A file whose
// size is known is judged by it before it is read; the read itself stops
// at the limit too, since a device tells no size. A file system that opens
// no handles (an in-memory one) is asked for the whole file.
vq::fs::IoResult<std::optional<std::vector<std::uint8_t>>> read_bounded(const vq::fs::FileSystem& fs,
                                                                        const std::filesystem::path& path,
                                                                        std::size_t limit) {
  const auto meta = fs.metadata(path);
  if (meta && meta->is_file && meta->len > limit) return std::nullopt;
  auto file = fs.open_read(path);
  if (!file) {
    if (file.error().kind() != vq::fs::IoErrorKind::Unsupported) return std::unexpected(file.error());
    auto whole = fs.read(path);
    if (!whole) return std::unexpected(whole.error());
    if (whole->size() > limit) return std::nullopt;
    return std::move(*whole);
  }
  // One byte beyond the known size, so that a file of exactly that size
  // ends with one read that finds nothing.
  const std::size_t hint = meta && meta->is_file ? static_cast<std::size_t>(meta->len) : 8191;
  std::vector<std::uint8_t> bytes(hint + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(std::min(used * 2, limit + 1));
    auto n = (*file)->read(std::span(bytes).subspan(used));
    if (!n) {
      if (n.error().kind() == vq::fs::IoErrorKind::Interrupted) continue;
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
    used += *n;
    if (used > limit) return std::nullopt;
  }
  bytes.resize(used);
  return bytes;
}

bool is_hex_filler(char c) {
  switch (c) {
    case '\t': case '\n': case '\f': case '\r': case ' ': case '$': case ',': case ':': case '_':
      return true;
    default:
      return false;
  }
}

// The whole character that starts at `pos`, so that a refused non-ASCII
// character is shown as itself and not as one of its bytes.
std::string_view character_at(std::string_view text, std::size_t pos) {
  return vq::utf8_char_at(text, pos);
}

// The library's ambiguity texts tell a caller of its unpack entries to
// name the format; the command line has no option that does, so the run
// keeps only what the text says about the file.
std::string without_format_advice(std::string text) {
  for (const std::string_view advice : {"; select --format explicitly", "; select --format"}) {
    for (std::size_t at = text.find(advice); at != std::string::npos; at = text.find(advice, at)) {
      text.erase(at, advice.size());
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> command_input_text(const Cli& cli) {
  if (cli.hex) return fmt::format("--hex \"{}\"", *cli.hex);
  if (cli.input) return vq::utf8_lossy(*cli.input);
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> parse_hex_input(std::string_view text) {
  std::vector<int> digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_hex_filler(c)) continue;
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    const int value = vq::hex_digit_value(c);
    if (value < 0) {
      return std::unexpected(fmt::format("invalid hex character '{}' in --hex input", character_at(text, i)));
    }
    digits.push_back(value);
  }
  if (digits.empty()) return std::unexpected(std::string("empty hex string provided to --hex"));
  if (digits.size() % 2 != 0) {
    return std::unexpected(fmt::format("odd number of hex digits in --hex input ({} digits)", digits.size()));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(digits[i] << 4 | digits[i + 1]));
  }
  return bytes;
}

std::optional<std::string> input_file_name(std::string_view input_name) {
  // Trailing separators do not end a name: "dir/" names "dir", as host
  // paths do.
  while (!input_name.empty() && (input_name.back() == '/' || input_name.back() == '\\')) {
    input_name.remove_suffix(1);
  }
  const std::size_t cut = input_name.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? input_name : input_name.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::vector<std::uint8_t> read_container_file(Terminal& terminal, const DisplayStyle& style,
                                              std::optional<JsonEnvelope>& envelope, const vq::fs::FileSystem& fs,
                                              const std::string& path) {
  const std::string shown = vq::utf8_lossy(path);
  auto bytes = read_bounded(fs, std::filesystem::path(path), kMaxInputBytes);
  if (!bytes) {
    exit_read_failure(terminal, style.colour, std::exchange(envelope, std::nullopt), shown, bytes.error().message());
  }
  if (!*bytes) {
    exit_read_failure(terminal, style.colour, std::exchange(envelope, std::nullopt), shown,
                      fmt::format("the container is larger than {} MiB, the most that is read", kMaxInputBytes >> 20));
  }
  return std::move(**bytes);
}

AcquiredInput acquire_input(const Cli& cli, const DisContext& context, const DisplayStyle& style,
                            std::optional<JsonEnvelope>& envelope) {
  Terminal& terminal = *context.terminal;
  AcquiredInput input;
  if (cli.hex) {
    auto bytes = parse_hex_input(*cli.hex);
    if (!bytes) exit_with_error_early(terminal, style.colour, std::exchange(envelope, std::nullopt), bytes.error());
    input.bytes = std::move(*bytes);
    input.input_name = "<hex>";
    return input;
  }
  if (!cli.input) exit_no_input(terminal, style.colour, std::exchange(envelope, std::nullopt));
  if (cli.container) {
    const std::vector<std::uint8_t> container = read_container_file(terminal, style, envelope, *context.fs, *cli.container);
    // The member path is only ever compared with the container's own paths;
    // it never reaches the host file system.
    const std::string member = vq::utf8_lossy(*cli.input);
    auto opened = disk::open_container_member(container, member);
    if (!opened) {
      exit_read_failure(terminal, style.colour, std::exchange(envelope, std::nullopt), vq::utf8_lossy(*cli.container),
                        opened.error().message());
    }
    input.bytes = std::move(opened->bytes);
    input.warnings = std::move(opened->warnings);
    // A display name only: nothing opens a host file by it.
    const std::string container_name = vq::utf8_lossy(*cli.container);
    const std::string member_shown = disk::escape_member_path(opened->requested);
    input.input_name = fmt::format("{}!{}", container_name, member_shown);
    // The listing names the container by its file name and keeps the whole
    // member path: "SUB/PROG.PRG" alone would lose where the member came from.
    input.listing_name = fmt::format("{}!{}", input_file_name(container_name).value_or(container_name), member_shown);
    return input;
  }

  input.input_name = vq::utf8_lossy(*cli.input);
  // The file is opened by the bytes the user typed, never by its shown name.
  auto bytes = read_bounded(*context.fs, std::filesystem::path(*cli.input), kMaxInputBytes);
  if (!bytes) {
    exit_read_failure(terminal, style.colour, std::exchange(envelope, std::nullopt), input.input_name,
                      bytes.error().message());
  }
  if (!*bytes) {
    exit_read_failure(terminal, style.colour, std::exchange(envelope, std::nullopt), input.input_name,
                      fmt::format("the input is larger than {} MiB, the most that is read", kMaxInputBytes >> 20));
  }
  input.bytes = std::move(**bytes);
  return input;
}

UnpackServices default_unpack_services() {
  return UnpackServices{
      [](std::span<const std::uint8_t> bytes) { return vq::pack::detect_candidates(bytes); },
      [](std::span<const std::uint8_t> bytes) -> vq::pack::PackResult<UnpackedInput> {
        // All-default settings: the chain's own limits guard against inputs
        // that unpack to far more than any real program. The layer is kept
        // (not only its bytes) so that the note can name the packer that
        // really decoded the input.
        auto layer = vq::pack::detect_and_unpack_layer(bytes, vq::pack::UnpackSettings{}, vq::pack::kMaxCandidates,
                                                       vq::pack::kLayerDecodeBudget);
        if (!layer) return std::unexpected(std::move(layer.error()));
        const vq::pack::PackerFamily* family = vq::pack::find_packer_family(layer->family);
        std::string shown = vq::pack::version_shown(*layer, bytes);
        return UnpackedInput{std::move(layer->output),
                             std::string(family != nullptr ? family->display_name() : layer->family),
                             std::move(shown), layer->metadata.is_program};
      },
  };
}

namespace {

// No family could name the input. Families that could not be asked leave the
// question open: no verdict then.
[[noreturn]] void exit_not_packed(RunState& state, const vq::pack::pack_errors::UnknownFormat& unknown) {
  // A family's mark on bytes that none of its formats reads: a damaged
  // file of that family, which the missing families would not read either.
  if (!unknown.marked_family.empty()) {
    exit_with_error(state, fmt::format("--unpack: {} carries the marks of {} data but does not unpack: the file is "
                                       "damaged or truncated",
                                       state.input_name, unknown.marked_family));
  }
  if (unknown.not_available > 0) {
    exit_with_error(state, fmt::format("--unpack: {} is not recognized by the packer families available; {} packer "
                                       "{} not available yet",
                                       state.input_name, unknown.not_available,
                                       unknown.not_available == 1 ? "family is" : "families are"));
  }
  exit_with_error(state, fmt::format("--unpack: {} is not a recognized packed container", state.input_name));
}

}  // namespace

void unpack_input(RunState& state, const Cli& cli, AcquiredInput& input, const UnpackServices& services) {
  auto candidates = services.detect(input.bytes);
  if (!candidates) {
    const auto* unknown = candidates.error().as<vq::pack::pack_errors::UnknownFormat>();
    if (unknown == nullptr) {
      exit_with_error(state, fmt::format("--unpack failed to decompress {}: {}", state.input_name,
                                         without_format_advice(candidates.error().message())));
    }
    exit_not_packed(state, *unknown);
  }
  auto unpacked = services.unpack(input.bytes);
  if (!unpacked) {
    // A family's quick test can accept bytes that none of its formats then
    // takes (a program whose first words look like a header): that is an
    // input that is not packed, not a failed decompression.
    if (const auto* unknown = unpacked.error().as<vq::pack::pack_errors::UnknownFormat>()) {
      exit_not_packed(state, *unknown);
    }
    exit_with_error(state, fmt::format("--unpack failed to decompress {}: {}", state.input_name,
                                       without_format_advice(unpacked.error().message())));
  }
  if (unpacked->bytes.empty()) {
    // The packed file is not empty: what it holds is.
    exit_with_error(state, fmt::format("--unpack: {} is an empty {} {} container (0 bytes unpacked): nothing to "
                                       "disassemble",
                                       state.input_name, unpacked->family_name, unpacked->version_id));
  }
  std::string note = fmt::format("unpacked {} {} container ({} -> {} bytes)", unpacked->family_name,
                                 unpacked->version_id, input.bytes.size(), unpacked->bytes.size());
  print_note(*state.terminal, state.style.colour, cli.quiet, note);
  input.unpack_note = std::move(note);
  input.unpacked_data = !unpacked->program;
  input.bytes = std::move(unpacked->bytes);
}

}  // namespace zuviz::cli
