// The readers of user code and data ranges on arbitrary text: a `--regions`
// table, `--region-code` / `--region-data` values and single rows. Every
// accepted range is non-empty, and a table's own ranges never share a byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "input/user_regions.hpp"
#include "main/user_options.hpp"

namespace {

void check_region(const zuviz::UserRegion& region) { FUZZ_CHECK(region.start < region.end); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = zuviz::cli::parse_region_file("t.rgn", text);
  if (table) {
    for (const zuviz::UserRegion& region : *table) {
      check_region(region);
      FUZZ_CHECK(region.line >= 1);
    }
    FUZZ_CHECK(zuviz::cli::check_region_overlaps(*table).has_value());
  } else {
    FUZZ_CHECK(!zuviz::fmt_region_file_error(table.error()).empty());
  }

  for (zuviz::UserRegionKind kind : {zuviz::UserRegionKind::Code, zuviz::UserRegionKind::Data}) {
    const auto value = zuviz::parse_region_value(kind, "--region-code", text);
    if (value) {
      check_region(*value);
      FUZZ_CHECK(value->kind == kind);
    } else {
      FUZZ_CHECK(!value.error().message().empty());
    }
  }

  // One row from the text's first three parts split at '|'.
  const std::size_t a = text.find('|');
  const std::size_t b = a == std::string_view::npos ? a : text.find('|', a + 1);
  if (b != std::string_view::npos) {
    const auto row = zuviz::parse_region_row("t.rgn", 1, text.substr(0, a), text.substr(a + 1, b - a - 1),
                                             text.substr(b + 1));
    if (row) check_region(*row);
    (void)zuviz::parse_region_kind(text.substr(b + 1));
  }
  return 0;
}
