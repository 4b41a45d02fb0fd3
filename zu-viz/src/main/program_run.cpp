#include "main/program_run.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/listing_driver.hpp"
#include "pipeline/listing_result.hpp"

namespace zuviz::cli {
namespace {

constexpr std::size_t kHeaderSize = 28;

[[noreturn]] void not_available(RunState& state, std::string_view what) {
  exit_with_error(state, fmt::format("internal: {} is not available yet", what));
}

void deliver(RunState& state, ProgressReporter& progress, const std::string& format_label,
             ListingResult produced) {
  auto result = listing_into_result(std::move(produced));
  if (!result) exit_with_dis_error(state, result.error());
  print_warnings(state, result->unplaced_comments);
  // PENDING: the JSON function tables and the per-line address table of the
  // listing join the delivery once the report records exist.
  emit_listing_output(state, progress, "disassembly", format_label, result->text, std::nullopt,
                      std::nullopt);
}

// The refusals shared by the raw window and every later user of it.
struct RawWindow {
  std::size_t offset = 0;
  std::size_t end = 0;
};

RawWindow place_raw_window(RunState& state, const Cli& cli, std::size_t size) {
  const std::uint64_t offset = cli.offset;
  if (offset >= size) {
    exit_with_error(state, fmt::format("--offset {} is at or past the end of {}-byte file", offset, size));
  }
  if (cli.len && *cli.len == 0) exit_with_error(state, "--len 0 selects no bytes to disassemble");
  std::uint64_t end = size;
  if (cli.len) end = std::min<std::uint64_t>(offset + *cli.len, size);
  return RawWindow{static_cast<std::size_t>(offset), static_cast<std::size_t>(end)};
}

}  // namespace

void run_program_listing(RunState& state, ProgressReporter& progress, const Cli& cli,
                         const DisOptions& options, InputKind kind,
                         std::span<const std::uint8_t> bytes) {
  // PENDING: `--sym` files, the user definitions of the command line and the
  // explanation run join this road with the symbol-file and user-definition
  // readers; until then they are refused rather than silently ignored.
  if (cli.sym) not_available(state, "--sym");
  const bool user_definitions = !cli.equates.empty() || !cli.equate.empty() || !cli.labels.empty() ||
                                !cli.label.empty() || !cli.comments.empty() || !cli.comment.empty() ||
                                !cli.regions.empty() || !cli.region_code.empty() || !cli.region_data.empty();
  if (user_definitions) not_available(state, "applying user labels, equates, comments and regions");
  if (cli.explain) not_available(state, "--explain");

  switch (kind) {
    case InputKind::Tos: {
      auto program = parse_tos_program(bytes, cli.org.value_or(kDefaultLoadBase));
      if (!program) exit_with_dis_error(state, program.error());
      deliver(state, progress, "TOS", disassemble_image(bytes, *program, options));
      return;
    }
    case InputKind::Raw: {
      const RawWindow window = place_raw_window(state, cli, bytes.size());
      const std::uint32_t org = cli.org.value_or(0);
      const auto address = static_cast<std::uint32_t>(org + window.offset);
      const std::size_t length = window.end - window.offset;
      // The pipeline reads a raw image as a program behind a zeroed header.
      std::vector<std::uint8_t> image(kHeaderSize, 0);
      image.insert(image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(window.offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(window.end));
      const TosProgram program = raw_image_program(address, static_cast<std::uint32_t>(length));
      deliver(state, progress, fmt::format("raw@${:08X}", address),
              disassemble_image(image, program, options));
      return;
    }
    default:
      // PENDING: the CPX header reader replaces this.
      not_available(state, "the CPX module run");
  }
}

}  // namespace zuviz::cli
