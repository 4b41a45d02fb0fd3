// The one input of a run: the bytes of FILE, of a container member or of
// the --hex digits, and the name by which every message refers to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/pack/unpack_chain.hpp"
#include "report/json_envelope.hpp"

namespace vq::fs {
class FileSystem;
}

namespace zuviz::cli {

struct Cli;
struct DisContext;
struct DisplayStyle;
struct RunState;
class Terminal;

// The largest input file read: far above any Atari program, ROM, floppy or
// partition image (it is more than a fully equipped TT's whole memory).
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

struct AcquiredInput {
  std::vector<std::uint8_t> bytes;
  std::string input_name;  // FILE as lossy text, "<hex>", or "container!member"
  // The name a listing header gives a container member ("T.ZIP!SUB/X.PRG");
  // none for any other input, whose header shows its file name.
  std::optional<std::string> listing_name;
  // What reading a container member found damaged, one warning each.
  std::vector<std::string> warnings;
  std::optional<std::string> unpack_note;
  // --unpack took the bytes out of a data container, not a packed program:
  // what they hold has no entry point.
  bool unpacked_data = false;
};

// The input as the JSON command record shows it: `--hex "digits"`, FILE as
// text, or none.
std::optional<std::string> command_input_text(const Cli& cli);

// Decodes the --hex text character by character: blanks, "$", ",", ":",
// "_" and every "0x"/"0X" pair are skipped; the rest must be hex digits,
// an even number of them, at least two.
std::expected<std::vector<std::uint8_t>, std::string> parse_hex_input(std::string_view text);

// The last path component of the input name, splitting at both kinds of
// slash; none when there is no such component.
std::optional<std::string> input_file_name(std::string_view input_name);

// The whole `--container` file, read through `fs`; a failure ends the run
// with "{}: {}" (the path, the reason) through `exit_with_error_early`.
std::vector<std::uint8_t> read_container_file(Terminal& terminal, const DisplayStyle& style,
                                              std::optional<JsonEnvelope>& envelope, const vq::fs::FileSystem& fs,
                                              const std::string& path);

// Reads the input from --hex, from the --container member named by FILE,
// or from FILE. Every failure ends the run through
// `exit_with_error_early`, which takes `envelope` with it.
AcquiredInput acquire_input(const Cli& cli, const DisContext& context, const DisplayStyle& style,
                            std::optional<JsonEnvelope>& envelope);

// One unpacked layer and the packer that decoded it.
struct UnpackedInput {
  std::vector<std::uint8_t> bytes;
  std::string family_name;  // the family's display name
  std::string version_id;   // the releases the bytes show, in the dotted spelling
  bool program = false;     // the container was a packed program (it had a loader)
};

// The packer services the unpack step calls; tests put in their own.
struct UnpackServices {
  std::function<vq::pack::PackResult<std::vector<vq::pack::DetectCandidate>>(std::span<const std::uint8_t>)> detect;
  std::function<vq::pack::PackResult<UnpackedInput>(std::span<const std::uint8_t>)> unpack;
};
UnpackServices default_unpack_services();

// --unpack: one layer, named in a note after the packer that decoded it.
void unpack_input(RunState& state, const Cli& cli, AcquiredInput& input, const UnpackServices& services);

}  // namespace zuviz::cli
