/*
 * Joins two views of one command line: `Matches` knows where each value stood, `Cli` holds the
 * values themselves, and an occurrence's ordinal links the two. Each collector walks its family's
 * occurrences in position order, loads a table or parses an inline value at each, and appends the
 * resulting entries, stopping at the first failure. Regions get a further overlap check, once per
 * table and once over the combined list. `collect_user_definitions` drives the collectors and is
 * where a returned error ends the run; the other functions only hand errors back as values.
 */
#include "main/user_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "core/dis_options.hpp"
#include "input/symbol_files.hpp"
#include "input/user_regions.hpp"
#include "core/text_fields.hpp"
#include "labels/user_table_files.hpp"
#include "labels/user_tables.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/traits.hpp"

namespace zuviz::cli {
namespace {

struct OptionKind {
  std::string_view id;
  std::uint8_t kind;
};

// Numbers each option's values before sorting, because the ordinal has to index that option's own
// vector in `Cli`. With an inline option at positions 2 and 7 and a file option at 4, the result
// is inline 0, file 0, inline 1. This relies on `positions` listing an option's values in the same
// order as that vector.
std::vector<OptionOccurrence> occurrences_in_order(const Matches& matches, std::initializer_list<OptionKind> options) {
  std::vector<OptionOccurrence> out;
  for (const OptionKind& option : options) {
    std::size_t ordinal = 0;
    for (const std::size_t position : matches.positions(option.id)) {
      out.push_back(OptionOccurrence{position, option.kind, ordinal++});
    }
  }
  // Comparing kind and ordinal after position leaves no two occurrences equal, so the result
  // doesn't depend on `std::sort` being unstable.
  std::sort(out.begin(), out.end(), [](const OptionOccurrence& a, const OptionOccurrence& b) {
    return std::tie(a.position, a.kind, a.ordinal) < std::tie(b.position, b.kind, b.ordinal);
  });
  return out;
}

// The value an occurrence stands for. The parse result and `Cli` come from
// one parse, so a miss means they were mixed up.
template <typename T>
std::expected<const T*, std::string> value_at(const std::vector<T>& values, const OptionOccurrence& occurrence,
                                              std::string_view option) {
  if (occurrence.ordinal >= values.size()) {
    return std::unexpected(fmt::format("internal: value {} of {} is missing from the options record",
                                       occurrence.ordinal, option));
  }
  // A pointer stands in for a reference, which `std::expected` cannot hold. It points into the
  // caller's vector, so that vector must outlive it unchanged.
  return &values[occurrence.ordinal];
}

// For messages and for naming an entry's source; files are opened through the path itself, not
// through this text.
std::string display_path(const std::filesystem::path& path) { return vq::utf8_lossy(path.native()); }

// The view borrows the bytes, so the vector has to stay alive while the text is in use.
std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The labels and equates families share everything but their option ids,
// their flavour and the inline source text.
std::expected<std::vector<LabelsEntry>, std::string> collect_labels_family(
    const vq::fs::FileSystem& fs, const Matches& matches, LabelsFlavour flavour, std::string_view file_id,
    const std::vector<PathBytes>& files, std::string_view inline_id, const std::vector<std::string>& values,
    std::string_view source) {
  std::vector<LabelsEntry> entries;
  // A table contributes all its rows at the place where its option stood, an inline value exactly
  // one entry. Inline, a table of two rows, inline therefore gives four entries in that order.
  for (const OptionOccurrence& occurrence : option_occurrences_in_order(matches, file_id, inline_id)) {
    if (occurrence.kind == kFileOccurrence) {
      const auto path = value_at(files, occurrence, file_id);
      if (!path) return std::unexpected(path.error());
      // The first `*` unwraps the expected, the second follows the pointer into the `Cli` vector.
      auto loaded = load_labels_file(flavour, fs, std::filesystem::path(**path));
      if (!loaded) return std::unexpected(fmt_labels_file_error(loaded.error()));
      entries.insert(entries.end(), std::make_move_iterator(loaded->begin()),
                     std::make_move_iterator(loaded->end()));
    } else {
      const auto value = value_at(values, occurrence, inline_id);
      if (!value) return std::unexpected(value.error());
      auto entry = parse_labels_entry(flavour, source, **value);
      if (!entry) return std::unexpected(fmt_labels_file_error(entry.error()));
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

}  // namespace

std::vector<OptionOccurrence> option_occurrences_in_order(const Matches& matches, std::string_view file_id,
                                                          std::string_view inline_id) {
  return occurrences_in_order(matches, {{file_id, kFileOccurrence}, {inline_id, kInlineOccurrence}});
}

std::expected<std::vector<UserEquate>, std::string> collect_equate_options(const vq::fs::FileSystem& fs,
                                                                           const Matches& matches,
                                                                           const Cli& cli) {
  // The names without dashes are the ids looked up in the parse result; the dashed spelling is the
  // source text given to inline entries. Each id must be paired with the `Cli` vector of the same
  // option, or ordinals would index the wrong list.
  auto entries = collect_labels_family(fs, matches, LabelsFlavour::Equates, "equates", cli.equates, "equate",
                                       cli.equate, "--equate");
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<UserEquate> equates;
  equates.reserve(entries->size());
  for (LabelsEntry& e : *entries) {
    // Filled by position, so the member order of `UserEquate` matters here. Moving is fine because
    // `entries` is local and dropped on return.
    equates.push_back(UserEquate{std::move(e.key), std::move(e.value), std::move(e.source), e.line});
  }
  return equates;
}

std::expected<std::vector<UserLabel>, std::string> collect_label_options(const vq::fs::FileSystem& fs,
                                                                         const Matches& matches,
                                                                         const Cli& cli) {
  auto entries = collect_labels_family(fs, matches, LabelsFlavour::Labels, "labels", cli.labels, "label",
                                       cli.label, "--label");
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<UserLabel> labels;
  labels.reserve(entries->size());
  for (LabelsEntry& e : *entries) {
    labels.push_back(UserLabel{std::move(e.key), std::move(e.value), std::move(e.source), e.line});
  }
  return labels;
}

// Has its own loop instead of sharing the labels one: the comment readers' errors are passed on as
// they are, with no formatting step in between.
std::expected<std::vector<UserComment>, std::string> collect_comment_options(const vq::fs::FileSystem& fs,
                                                                             const Matches& matches,
                                                                             const Cli& cli) {
  std::vector<UserComment> comments;
  for (const OptionOccurrence& occurrence : option_occurrences_in_order(matches, "comments", "comment")) {
    if (occurrence.kind == kFileOccurrence) {
      const auto path = value_at(cli.comments, occurrence, "comments");
      if (!path) return std::unexpected(path.error());
      auto loaded = load_comments_file(fs, std::filesystem::path(**path));
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      comments.insert(comments.end(), std::make_move_iterator(loaded->begin()),
                      std::make_move_iterator(loaded->end()));
    } else {
      const auto value = value_at(cli.comment, occurrence, "comment");
      if (!value) return std::unexpected(value.error());
      auto entry = parse_comments_text("--comment", **value);
      if (!entry) return std::unexpected(std::move(entry.error()));
      comments.push_back(std::move(*entry));
    }
  }
  return comments;
}

std::expected<std::vector<UserRegion>, std::string> collect_region_options(const vq::fs::FileSystem& fs,
                                                                           const Matches& matches,
                                                                           const Cli& cli) {
  std::vector<UserRegion> regions;
  // All three options are merged in one pass, so a table and inline code and data values can
  // alternate and still keep their typed order.
  const auto occurrences = occurrences_in_order(matches, {{"regions", kRegionsFileOccurrence},
                                                          {"region_code", kRegionCodeOccurrence},
                                                          {"region_data", kRegionDataOccurrence}});
  for (const OptionOccurrence& occurrence : occurrences) {
    if (occurrence.kind == kRegionsFileOccurrence) {
      const auto path = value_at(cli.regions, occurrence, "regions");
      if (!path) return std::unexpected(path.error());
      auto loaded = load_regions_file(fs, std::filesystem::path(**path));
      if (!loaded) return std::unexpected(fmt_region_file_error(loaded.error()));
      regions.insert(regions.end(), std::make_move_iterator(loaded->begin()),
                     std::make_move_iterator(loaded->end()));
      continue;
    }
    // Only the two inline kinds get past the `continue` above, so whatever is not code is data.
    const bool code = occurrence.kind == kRegionCodeOccurrence;
    const auto value = code ? value_at(cli.region_code, occurrence, "region_code")
                            : value_at(cli.region_data, occurrence, "region_data");
    if (!value) return std::unexpected(value.error());
    auto region = parse_region_value(code ? UserRegionKind::Code : UserRegionKind::Data,
                                     code ? "--region-code" : "--region-data", **value);
    if (!region) return std::unexpected(fmt_region_file_error(region.error()));
    regions.push_back(std::move(*region));
  }
  // A table's own rows were already checked when it was loaded; this pass catches clashes between
  // tables, between inline values, and between the two. A table range 100 to 200 and an inline
  // range 150 to 160 each pass alone and are refused here.
  if (auto checked = check_region_overlaps(regions); !checked) {
    return std::unexpected(fmt_region_file_error(checked.error()));
  }
  return regions;
}

std::expected<std::vector<UserRegion>, RegionsFileError> load_regions_file(const vq::fs::FileSystem& fs,
                                                                           const std::filesystem::path& path) {
  const std::string shown = display_path(path);
  const auto bytes = fs.read(path);
  if (!bytes) return std::unexpected(RegionsFileError::io(shown, bytes.error().message()));
  const std::string_view text = as_chars(*bytes);
  // Tested before parsing, since a field-count error quotes the raw line and its text should be
  // valid UTF-8 by then.
  if (auto bad = utf8_error_text(text)) return std::unexpected(RegionsFileError::io(shown, std::move(*bad)));
  return parse_region_file(shown, text);
}

std::expected<std::vector<UserRegion>, RegionsFileError> parse_region_file(std::string_view source,
                                                                           std::string_view text) {
  std::vector<UserRegion> regions;
  std::uint64_t number = 0;
  for (const std::string_view line : LineViews(text)) {
    ++number;
    const std::string_view row = trim_white(line);
    // The empty test must come first, as `front()` on an empty view is undefined. Trimming has
    // already happened, so an indented `#` also starts a comment; a `#` after the three fields
    // does not, and the extra words make the row fail the count below.
    if (row.empty() || row.front() == '#') continue;
    const auto fields = split_words(row);
    if (fields.size() != 3) {
      return std::unexpected(RegionsFileError::field_count(std::string(source), number, std::string(line)));
    }
    auto region = parse_region_row(source, number, fields[0], fields[1], fields[2]);
    if (!region) return std::unexpected(std::move(region.error()));
    regions.push_back(std::move(*region));
  }
  if (auto checked = check_region_overlaps(regions); !checked) return std::unexpected(std::move(checked.error()));
  return regions;
}

// Sorts pointers rather than the regions, so the caller's list keeps its order. The sort is
// stable: of two identical ranges, the one given second is named as the later.
std::expected<void, RegionsFileError> check_region_overlaps(std::span<const UserRegion> regions) {
  std::vector<const UserRegion*> order;
  order.reserve(regions.size());
  for (const UserRegion& region : regions) order.push_back(&region);
  std::stable_sort(order.begin(), order.end(), [](const UserRegion* a, const UserRegion* b) {
    return std::tie(a->start, a->end) < std::tie(b->start, b->end);
  });
  // Neighbours are enough. If a range starts before the end of some earlier one, so does the range
  // right after that earlier one, because starts ascend. With 0 to 100, 10 to 20 and 30 to 40, the
  // first pair already fails. Starting at 1 lets empty and single-element lists pass.
  for (std::size_t i = 1; i < order.size(); ++i) {
    const UserRegion& earlier = *order[i - 1];
    const UserRegion& later = *order[i];
    // The end is exclusive: 0 to 16 and 16 to 32 only touch and pass. "Later" means by address,
    // not by place on the command line.
    if (later.start < earlier.end) {
      return std::unexpected(RegionsFileError::overlap(region_location_text(later), region_location_text(earlier)));
    }
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_sym_file(const vq::fs::FileSystem& fs,
                                                                    const std::filesystem::path& path) {
  auto bytes = fs.read(path);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", display_path(path), bytes.error().message()));
  // The check only accepts or refuses; the bytes are returned undecoded.
  if (auto checked = check_symtab_file(*bytes); !checked) {
    // A text symbol listing (`nm` output, a linker map) is the likely
    // mistake: say which shapes the option reads.
    return std::unexpected(fmt::format("{}: {}; --sym reads binary symbol tables only (DRI/GST 14-byte records "
                                       "or a DVP table)",
                                       display_path(path), checked.error()));
  }
  // `*bytes` is an lvalue inside a wrapper of another type, so without the move the whole file
  // would be copied.
  return std::move(*bytes);
}

std::string unsupported_input_message(std::string_view option, std::string_view input) {
  return fmt::format("{} is only supported for raw binary images and TOS/PRG executables, not {}", option, input);
}

void collect_user_definitions(RunState& state, const vq::fs::FileSystem& fs, const Matches& matches,
                              const Cli& cli, DisOptions& options) {
  // Generic because the four collectors return different list types. It counts on
  // `exit_with_error` not returning; otherwise the line after it would read a value that isn't
  // there.
  const auto take = [&state](auto collected) {
    if (!collected) exit_with_error(state, collected.error());
    return std::move(*collected);
  };
  // A family that was not given leaves its list in `options` as it was and reads no files; one
  // that was given replaces the whole list. The order also decides which message the user sees
  // when several families are bad: equates first, regions last.
  if (!cli.equates.empty() || !cli.equate.empty()) options.equates = take(collect_equate_options(fs, matches, cli));
  if (!cli.labels.empty() || !cli.label.empty()) options.labels = take(collect_label_options(fs, matches, cli));
  if (!cli.comments.empty() || !cli.comment.empty()) {
    options.comments = take(collect_comment_options(fs, matches, cli));
  }
  if (!cli.regions.empty() || !cli.region_code.empty() || !cli.region_data.empty()) {
    options.regions = take(collect_region_options(fs, matches, cli));
  }
}

}  // namespace zuviz::cli
