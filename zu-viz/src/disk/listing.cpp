/*
 * Disassembles a run of floppy sectors as one raw memory image and puts a disk-specific header in
 * front. The chosen sectors are read into one buffer, clipped by offset and length, and each
 * sector that starts inside the window becomes a marker with an address. The raw disassembler then
 * produces a full listing with the markers inserted, and that listing is cut at its origin line:
 * the text after it is kept as the body, and the processor lines before it are carried over into
 * the new header. The body must therefore be produced before the header is written.
 */
#include "disk/listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/dis_error.hpp"
#include "core/option_codes.hpp"
#include "core/pipeline_records.hpp"
#include "disk/window.hpp"
#include "input/tos_loader.hpp"
#include "render/listing_header.hpp"
#include "drivers/raw_drivers.hpp"
#include "render/dialects.hpp"
#include "render/processor_directives.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace zuviz::disk {

namespace {

bool is_lower(const DisOptions& options) { return options.letter_case == LetterCase::Lower; }

std::string indent_of(const DisOptions& options) {
  std::string out;
  write_indent(out, options.indent);
  return out;
}

// A processor or FPU line of a listing header, in any dialect's form.
bool is_processor_line(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  // A blank line has to leave here, since `substr` would throw when given `npos`.
  if (first == std::string_view::npos) return false;
  const std::string low = vq::ascii_lowercase(line.substr(first));
  // These are prefixes of the lowercased line, so ".680" matches both .68000 and .68030 in either
  // case. The "opt" forms match only with a tab after the word.
  for (const std::string_view start : {".cpu", ".fpu", "opt\tp=", "opt\tf=", ".680", ".m68"}) {
    if (low.starts_with(start)) return true;
  }
  return false;
}

// The raw listing split at its own header: the body after the origin line
// (and the blank line after it), and the processor lines of the header.
struct RawListing {
  std::string body;
  // Kept without their leading blanks; the disk header adds its own indent.
  std::vector<std::string> processor_lines;
};

// Splits the text into views, finds the origin line and copies out what is needed. The views point
// into `text`, while the result owns its strings and does not depend on it.
RawListing drop_raw_header(const std::string& text, ListingDialect dialect, bool lower) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    // On a last line without a newline `nl` is `npos` and `substr` takes the rest. Text that ends
    // in a newline yields no extra empty line, because `rest` is empty by then.
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // The generic listing spells its origin's number as the dialect does.
  const std::string_view hex = dialect_hex_prefix(dialect);
  // The match covers the directive, the exact run of spaces and the number prefix. A change to
  // that spacing in the raw listing would stop the header from being found.
  const std::string word = std::string(dialect_traits(dialect).directives.origin.in(lower)) + "     " + std::string(hex);
  const std::string plain = "org     " + std::string(hex);
  const std::string dotted = ".org    " + std::string(hex);
  const auto is_origin = [&](std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const std::string_view body = line.substr(first);
    const std::string low = vq::ascii_lowercase(body);
    return body.starts_with(word) || low.starts_with(plain) || low.starts_with(dotted);
  };
  const auto origin = std::find_if(lines.begin(), lines.end(), is_origin);
  // With no origin line the text is returned whole, so no code is lost, but no processor lines are
  // collected either and the disk header falls back to its default.
  if (origin == lines.end()) return {text, {}};
  RawListing out;
  // Stops at the origin line, so a similar line in the code itself stays in the body.
  for (auto it = lines.begin(); it != origin; ++it) {
    if (is_processor_line(*it)) out.processor_lines.emplace_back(it->substr(it->find_first_not_of(" \t")));
  }
  auto from = origin + 1;
  // Skips one blank line at most; any further ones belong to the body.
  if (from != lines.end() && from->find_first_not_of(" \t") == std::string_view::npos) ++from;
  for (auto it = from; it != lines.end(); ++it) {
    out.body.append(*it);
    out.body.push_back('\n');
  }
  return out;
}

std::string chs_words(Chs chs) { return fmt::format("track {} side {} sector {}", chs.track, chs.side, chs.sector); }

// Prepares the marker in two forms, as a label line and as an equate giving the address, each
// followed by the same comment. Both use the one name, so references to the sector read alike in
// either form.
SectorMarker make_marker(Chs chs, std::uint64_t file_offset, std::uint32_t address, const DisOptions& options) {
  const std::string name = sector_label(chs);
  const std::string comment = fmt::format("; --- track {} side {} sector {} (file +0x{:06X}, org +0x{:08X}) ---\n",
                                          chs.track, chs.side, chs.sector, file_offset, address);
  const std::string_view word = dialect_traits(options.dialect).directives.equate.in(is_lower(options));
  return {name + ":\n" + comment, fmt::format("{} {} ${:08X}\n", name, word, address) + comment, address, name};
}

}  // namespace

// Two digits are a minimum width and not a limit: 5/1/9 gives SEC_T05_S1_N09, and track 100 gives
// SEC_T100. The letters between the numbers keep names of different sectors distinct.
std::string sector_label(Chs chs) { return fmt::format("SEC_T{:02}_S{}_N{:02}", chs.track, chs.side, chs.sector); }

// Builds the header in one string and pushes it in a single step. `range_line` is added as it
// stands and must bring its own newline.
void write_disk_listing_header(ListingWriter& listing, const DiskImage& image, const DisOptions& options,
                               std::string_view range_line, std::uint32_t window_origin,
                               std::span<const std::string> processor_lines) {
  const std::string indent = indent_of(options);
  const bool lower = is_lower(options);
  std::string out;
  for (const std::string& line : dialect_title_lines(options.dialect, indent, false)) out += line + "\n";
  out += "; disk image sector disassembly\n";
  const std::string_view kind = disk_image_kind_text(image.kind);
  if (options.input_name) {
    out += fmt::format("; input: {} ({}, {} tracks, {} side(s), {} spt)\n",
                       vq::escape_terminal_controls(vq::utf8_lossy(*options.input_name)), kind,
                       image.track_count, image.sides, image.spt);
  } else {
    out += fmt::format("; input: {} disk ({} tracks, {} side(s), {} spt)\n", kind, image.track_count, image.sides,
                       image.spt);
  }
  out += range_line;
  const WindowPrologue p = window_prologue(options.dialect, lower);
  // The processor lines found in the raw listing take precedence, as they fit the code actually
  // listed; 68000 is named only when there are none.
  if (!processor_lines.empty()) {
    for (const std::string& line : processor_lines) out += indent + line + "\n";
  } else {
    out += processor_directive_line(p.cpu, indent, "68000");
  }
  out += indent + std::string(p.section) + "\n";
  out += fmt::format("{}{}     ${:08X}\n\n", indent, p.origin, window_origin);
  // The origin above is written with a `$`, so this pass over the text has to come after it and
  // before the push.
  respell_listing_operands(out, options.dialect);
  push_listing_str(listing, out);
}

namespace {

// Lists the first `length` bytes of `window` as a program at `window_origin` and returns the
// listing already split. The bounds test comes first because `window.first` must not be asked for
// more bytes than the span has.
std::expected<RawListing, DiskError> list_window(std::span<const std::uint8_t> window, std::uint64_t length,
                                                 std::uint32_t window_origin, const std::vector<SectorMarker>& markers,
                                                 const DisOptions& options) {
  // The text segment is a 32-bit field: a larger window cannot be described.
  if (length > std::numeric_limits<std::uint32_t>::max() || length > window.size()) {
    return std::unexpected(DiskError{DiskError::DisassemblyFailed{
        fmt::format("internal: a window of {} bytes cannot be listed as one raw image", length)}});
  }
  DisOptions copy = options;
  // Works on a copy, so the caller's options keep their own list; for this listing the marker
  // addresses replace it.
  copy.extra_words.clear();
  std::vector<ListingInsertion> insertions;
  insertions.reserve(markers.size());
  for (const SectorMarker& m : markers) {
    copy.extra_words.push_back(m.address);
    insertions.push_back({m.address, m.label_text, m.equate_text, m.name});
  }
  // Data runs break at these addresses, which the renderer takes in
  // ascending order; a window that wraps past the top of the address space
  // would list them out of order.
  std::sort(copy.extra_words.begin(), copy.extra_words.end());
  const TosProgram program = raw_image_program(window_origin, static_cast<std::uint32_t>(length));
  auto text = disassemble_raw_image_with(window.first(static_cast<std::size_t>(length)), program, copy, {},
                                         std::span<const ListingInsertion>(insertions));
  if (!text) return std::unexpected(DiskError{DiskError::DisassemblyFailed{fmt_dis_error(text.error())}});
  return drop_raw_header(*text, options.dialect, is_lower(options));
}

}  // namespace

// Gives back the body alone and drops the processor lines, so a caller that needs them for a
// header has to go through `list_window`.
std::expected<std::string, DiskError> disassemble_window(std::span<const std::uint8_t> window, std::uint64_t length,
                                                         std::uint32_t window_origin,
                                                         const std::vector<SectorMarker>& markers,
                                                         const DisOptions& options) {
  auto listed = list_window(window, length, window_origin, markers, options);
  if (!listed) return std::unexpected(listed.error());
  return std::move(listed->body);
}

std::expected<ListingWriter, DiskError> disassemble_disk_annotated(const DiskImage& image, const ChsRange& range,
                                                                   std::uint32_t origin, std::uint64_t offset,
                                                                   std::optional<std::uint64_t> length,
                                                                   const DisOptions& options) {
  const DiskGeometry g = disk_geometry(image);
  // Tested before the read, so that a start outside the disk is reported with its own address.
  if (!chs_inside(g, range.start)) return std::unexpected(DiskError{DiskError::ChsOutsideGeometry{range.start}});
  const auto selection = read_chs_range(image, range.start, range.end);
  if (!selection) return std::unexpected(selection.error());
  const std::uint64_t total = selection->size();
  // `y` and `x` bound the window as a half-open range of bytes, counted from the start of the
  // selection and not of the disk.
  const std::uint64_t y = offset;
  std::uint64_t x = total;
  if (length) {
    // The sum is capped at the largest value instead of wrapping, so a huge length simply means up
    // to the end. With 1024 bytes selected, offset 512 and length 4096 give `x` = 1024 and a
    // window of 512 bytes.
    const std::uint64_t end = *length > std::numeric_limits<std::uint64_t>::max() - y
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : y + *length;
    x = std::min(total, end);
  }
  // As `x` never exceeds the total, this is true only for an offset beyond the selection. An
  // offset exactly at the end, or a length of zero, makes both equal and counts as an empty range.
  if (y > x) return std::unexpected(DiskError{DiskError::OffsetPastEnd{y, total}});
  if (y == x) return std::unexpected(DiskError{DiskError::EmptyRange{}});

  const auto indices = sector_index_range(g, range);
  const std::uint64_t range_offset = indices.first * kSectorBytes;
  std::vector<SectorMarker> markers;
  // Both indices are inclusive, hence the `<=`.
  for (std::uint64_t index = indices.first; index <= indices.second; ++index) {
    // An offset in the flat sector model; for a packed container it is not a position in the
    // container file.
    const std::uint64_t file_offset = index * kSectorBytes;
    const std::uint64_t r = file_offset - range_offset;
    // A sector is marked only if its first byte lies in the window. With offset 100 and length
    // 1024 on three sectors, those at 512 and 1024 get a marker and the one cut at its start gets
    // none.
    if (r < y || r >= x) continue;
    // Addresses are cut to 32 bits: origin 0xFFFFFF00 plus 0x200 becomes 0x00000100. Markers can
    // thus be out of address order, which `list_window` allows for by sorting.
    markers.push_back(
        make_marker(chs_at_index(g, index), file_offset, static_cast<std::uint32_t>(origin + r), options));
  }

  const std::uint64_t sectors = range_sector_count(indices);
  const auto last_track = static_cast<std::uint16_t>(image.start_track + image.track_count - 1);
  // Tracks and sides count from zero but sectors from one, so 80 tracks, 2 sides and 9 sectors
  // make a whole disk of 0/0/1 to 79/1/9.
  const bool whole_disk = range.start == Chs{image.start_track, 0, 1} &&
                          range.end == Chs{last_track, static_cast<std::uint8_t>(image.sides - 1), image.spt};
  const std::string range_text = whole_disk ? "whole disk" : chs_words(range.start) + " .. " + chs_words(range.end);
  const bool whole_window = y == 0 && x == total;
  const std::string range_line = whole_window
                                     ? fmt::format("; range: {} ({} sectors, {} bytes)\n", range_text,
                                                   format_thousands(sectors), format_thousands(total))
                                     : fmt::format("; range: bytes +0x{:06X}..+0x{:06X} of {} ({} of {} bytes)\n", y, x,
                                                   range_text, format_thousands(x - y), format_thousands(total));
  // The first listed byte is `y` bytes into the selection, so origin 0x10000 with offset 0x200
  // starts the listing at 0x10200, in step with the marker addresses.
  const auto window_origin = static_cast<std::uint32_t>(origin + y);
  // The body first: its code decides the processor the prologue names.
  const std::span<const std::uint8_t> window(selection->data() + y, static_cast<std::size_t>(x - y));
  auto body = list_window(window, x - y, window_origin, markers, options);
  if (!body) return std::unexpected(body.error());
  ListingWriter listing;
  write_disk_listing_header(listing, image, options, range_line, window_origin, body->processor_lines);
  // A partial window gets a second line, whose first sector figure counts the markers, that is the
  // sectors that begin inside the window.
  if (!whole_window) {
    push_listing_str(
        listing, fmt::format("; window: {} bytes +0x{:06X}..+0x{:06X} ({} of {} sectors, {} bytes) at "
                             "org ${:08X}\n",
                             options.input_name.value_or("disk"), y, x, markers.size(), sectors, x - y, window_origin));
  }
  push_listing_str(listing, body->body);
  return listing;
}

// Offset zero and no length select the entire range.
std::expected<ListingWriter, DiskError> disassemble_disk_annotated(const DiskImage& image, const ChsRange& range,
                                                                   std::uint32_t origin, const DisOptions& options) {
  return disassemble_disk_annotated(image, range, origin, 0, std::nullopt, options);
}

}  // namespace zuviz::disk
