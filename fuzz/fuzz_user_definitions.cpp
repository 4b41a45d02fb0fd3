// The user's definitions applied to an image, as a run applies them: the
// input is a definitions text, a NUL byte, then the image. Each line of the
// text is one option value as the command line would hand it over:
//   label LOCATION=NAME    equate NAME=VALUE    comment ADDR TEXT
//   code START:END         data START:END       prefix TEXT
//   start ADDR             org ADDR             cpu N     fpu N     raw
// Values the option readers refuse are left out (those readers have their
// own targets). The image is a GEMDOS program, or with `raw` a headerless
// image. `apply_user_definitions` either accepts or answers one line of
// message; when it accepts definitions for a small image, the listing is
// made with them as the run makes it, and every comment it could not place
// is one of the user's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "check.hpp"
#include "core/dis_options.hpp"
#include "input/numbers.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"
#include "input/user_regions.hpp"
#include "core/text_fields.hpp"
#include "labels/user_tables.hpp"
#include "main/user_options.hpp"
#include "drivers/listing_driver.hpp"
#include "drivers/listing_result.hpp"
#include "drivers/raw_drivers.hpp"

namespace {

using zuviz::DisOptions;

constexpr std::size_t kMaxListedImage = 2048;

struct Setup {
  DisOptions options = zuviz::default_dis_options();
  std::optional<std::uint32_t> org;
  zuviz::CpuChoice cpu = zuviz::CpuChoice::Auto;
  zuviz::FpuChoice fpu = zuviz::FpuChoice::Auto;
  bool raw = false;
};

std::uint8_t choice_digit(std::string_view value) {
  return static_cast<std::uint8_t>(value.empty() ? 0 : static_cast<unsigned char>(value.front()) % 8);
}

void read_line(Setup& setup, std::string_view line) {
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  DisOptions& o = setup.options;
  if (word == "label" || word == "equate") {
    const bool label = word == "label";
    auto entry = zuviz::parse_labels_entry(label ? zuviz::LabelsFlavour::Labels : zuviz::LabelsFlavour::Equates,
                                           label ? "--label" : "--equate", value);
    if (!entry) return;
    if (label) {
      o.labels.push_back(zuviz::UserLabel{std::move(entry->key), std::move(entry->value),
                                          std::move(entry->source), entry->line});
    } else {
      o.equates.push_back(zuviz::UserEquate{std::move(entry->key), std::move(entry->value),
                                            std::move(entry->source), entry->line});
    }
  } else if (word == "comment") {
    if (auto entry = zuviz::parse_comments_text("--comment", value)) o.comments.push_back(std::move(*entry));
  } else if (word == "code" || word == "data") {
    const bool code = word == "code";
    auto region = zuviz::parse_region_value(code ? zuviz::UserRegionKind::Code : zuviz::UserRegionKind::Data,
                                            code ? "--region-code" : "--region-data", value);
    if (region) o.regions.push_back(std::move(*region));
  } else if (word == "prefix") {
    o.label_prefix = std::string(value);
  } else if (word == "start") {
    if (const auto number = zuviz::parse_guest_address(value)) o.label_start = *number;
  } else if (word == "org") {
    if (const auto number = zuviz::parse_guest_address(value)) setup.org = *number;
  } else if (word == "cpu") {
    setup.cpu = static_cast<zuviz::CpuChoice>(choice_digit(value));
  } else if (word == "fpu") {
    setup.fpu = static_cast<zuviz::FpuChoice>(choice_digit(value) % 5);
  } else if (word == "raw") {
    setup.raw = true;
  }
}

bool has_definitions(const DisOptions& o) {
  return !o.labels.empty() || !o.equates.empty() || !o.comments.empty() || !o.regions.empty() ||
         o.label_prefix.has_value() || o.label_start.has_value();
}

void check_listing(const std::expected<zuviz::ListingResult, zuviz::DisError>& result, const DisOptions& options) {
  if (!result) {
    FUZZ_CHECK(!result.error().message().empty());
    return;
  }
  FUZZ_CHECK(!result->text.empty());
  for (const std::uint32_t address : result->unplaced_comments) {
    FUZZ_CHECK(std::any_of(options.comments.begin(), options.comments.end(),
                           [&](const zuviz::UserComment& c) { return c.address == address; }));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto nul = std::find(input.begin(), input.end(), std::uint8_t{0});
  if (nul == input.end()) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(nul - input.begin()));
  const std::span<const std::uint8_t> image(nul + 1, input.end());

  Setup setup;
  for (const std::string_view line : zuviz::split_lines(text)) read_line(setup, line);
  DisOptions& options = setup.options;
  const zuviz::CpuFpuSettings models = zuviz::derive_cpu_fpu(setup.cpu, setup.fpu);
  options.cpu = models.cpu;
  options.fpu = models.fpu;
  // The command line refuses ranges that share a byte before any image is read.
  if (!zuviz::cli::check_region_overlaps(options.regions)) return 0;

  zuviz::TosProgram program;
  if (setup.raw) {
    if (image.empty()) return 0;  // the run refuses an empty window first
    program = zuviz::raw_image_program(setup.org.value_or(zuviz::kDefaultLoadBase),
                                       static_cast<std::uint32_t>(image.size()));
  } else {
    auto loaded = zuviz::parse_tos_program(image, setup.org.value_or(zuviz::kDefaultLoadBase));
    if (!loaded) return 0;
    program = std::move(*loaded);
    options.org = setup.org;
  }

  const auto applied = zuviz::apply_user_definitions(image, program, options);
  if (!applied) {
    FUZZ_CHECK(!applied.error().empty());
    FUZZ_CHECK(applied.error().find('\n') == std::string::npos);
    return 0;
  }
  // Accepted definitions resolve, one label per address.
  const auto names = zuviz::resolve_user_names(program, options);
  FUZZ_CHECK(names.has_value());
  for (std::size_t i = 0; i < names->labels.size(); ++i) {
    for (std::size_t j = i + 1; j < names->labels.size(); ++j) {
      FUZZ_CHECK(names->labels[i].address != names->labels[j].address);
    }
  }
  // The plain listing has its own targets; a listing of a large image takes
  // long enough to starve the checks above of executions.
  if (!has_definitions(options) || image.size() > kMaxListedImage) return 0;

  if (setup.raw) {
    check_listing(zuviz::disassemble_raw_image(image, program, options), options);
  } else {
    check_listing(zuviz::listing_into_result(zuviz::disassemble_image(image, program, options)), options);
  }
  return 0;
}
