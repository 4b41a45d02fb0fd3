/*
 * Renders a disk report as text by letting one section function after another append to a single
 * string. Sections gather their rows as strings and pass them to a shared table helper, while
 * headings and remarks go straight to the output, so the order of the calls is the order on
 * screen. The report is only read, and its optional parts decide which sections appear. The
 * volume's defect count is worked out once and steers both the filesystem and the files section:
 * when it is not zero, file dates, size claims and the file list are held back.
 */
#include "disk/inspect_view.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/paint_text.hpp"
#include "disk/report_builders.hpp"
#include "disk/report_text.hpp"
#include "report/dos_text.hpp"
#include "report/table.hpp"
#include "vq/base/text.hpp"

namespace zuviz::disk {

namespace {

// Fills an allocation cell for which the table gives no figure, so that it cannot be mistaken for
// a zero.
constexpr std::string_view kDash = "\u2014";

using Rows = std::vector<std::vector<std::string>>;

// Takes its vectors by value so that callers can move finished rows in. `right` holds one flag per
// column, or is empty when the caller marks no column.
void push_table(std::string& out, std::vector<std::string> headers, std::vector<bool> right, Rows rows,
                ViewStyle style) {
  push_view_table(out, TextTable{.headers = std::move(headers), .right_aligned = std::move(right),
                                 .rows = std::move(rows), .footer = {}},
                  style);
}

void push_properties(std::string& out, Rows rows, ViewStyle style) {
  push_table(out, {"property", "value"}, {}, std::move(rows), style);
}

std::string grouped(std::uint64_t value) { return format_grouped_decimal(value); }

// The fallback name is reached when a report has a geometry but no recognised container.
std::string kind_name(const DiskReport& r) {
  return r.container ? std::string(disk_image_kind_text(*r.container)) : std::string("disk image");
}

// The last return catches whatever is neither raw nor partitioned, so a new alternative in
// `VolumeFormat` would be shown as a TOS/FAT12 volume until it gets its own test here.
std::string format_text(const VolumeFormat& format) {
  if (const auto* raw = std::get_if<RawFormat>(&format)) return fmt::format("raw data \u2014 {}", raw->reason);
  if (std::holds_alternative<PartitionedFormat>(format)) return "partitioned hard disk (AHDI root sector)";
  return "TOS/FAT12 volume";
}

// Handles three kinds of report: one with a geometry, one with a container but no geometry, and
// one with neither. The last is headed "input" instead of "disk image" and described by the
// sniffed type if there is one.
void image_section(std::string& out, const DiskReport& r, ViewStyle style) {
  const bool has_geometry = r.geometry.has_value();
  std::string detail;
  std::optional<std::uint64_t> image_bytes;
  std::uint64_t sectors = 0;
  if (has_geometry) {
    const DiskGeometry& g = *r.geometry;
    // The first factor is widened so that the product is formed in 64 bits. For example, 80
    // tracks, 2 sides and 9 sectors give 1440 sectors, or 737280 bytes.
    sectors = std::uint64_t{g.track_count} * g.sides * g.spt;
    image_bytes = sectors * kSectorBytes;
    // The last track is inclusive, hence the minus one: start 0 with 80 tracks prints 0-79. The
    // signed 64-bit sum lets an empty geometry print -1 instead of wrapping round.
    detail = fmt::format("{}  \u00B7  {} tracks ({}-{}), {} sides, {} sectors/track", kind_name(r), g.track_count,
                         g.start_track, std::int64_t{g.start_track} + g.track_count - 1, g.sides, g.spt);
  } else if (r.container) {
    detail = kind_name(r);
  } else {
    detail = r.sniffed.value_or("not a floppy container");
  }
  push_view_heading(out, style.colour, !has_geometry && !r.container ? "input" : "disk image", detail);
  Rows rows;
  rows.push_back({"container", r.container ? kind_name(r) : std::string("none (not a floppy container)")});
  // The stored size gets its own row when it differs from the decoded size or when no decoded size
  // is known. A flat dump whose length equals its geometry therefore shows one size, not the same
  // number twice.
  if (r.container && (!image_bytes || *image_bytes != r.container_bytes)) {
    rows.push_back({"container size", format_byte_size(r.container_bytes)});
  }
  if (r.sniffed) rows.push_back({"sniffed as", *r.sniffed});
  // Without a geometry there is no decoded size, so the input's own byte count stands in.
  rows.push_back({"image size", format_byte_size(image_bytes.value_or(r.container_bytes))});
  if (has_geometry) rows.push_back({"sectors", grouped(sectors)});
  rows.push_back({"format", format_text(r.format)});
  if (r.selection) {
    const Chs& a = r.selection->start;
    const Chs& b = r.selection->end;
    // The selection is shown for information and narrows nothing in this view; the row says so
    // because a reader might expect figures for the window alone.
    rows.push_back({"window", fmt::format("{}/{}/{} .. {}/{}/{}{} \u2014 the report describes the whole image",
                                          a.track, a.side, a.sector, b.track, b.side, b.sector,
                                          r.selection_is_explicit ? " (--disk)" : "")});
  }
  push_properties(out, std::move(rows), style);
}

void partitions_section(std::string& out, const PartitionedFormat& format, ViewStyle style) {
  push_view_heading(out, style.colour, "partitions", fmt::format("{} entries", format.partitions.size()));
  Rows rows;
  for (const auto& p : format.partitions) {
    // Bit 0 of the flags alone decides the state; the other bits are ignored. An absent entry
    // still gets its row, so the row count matches the count in the heading.
    rows.push_back({fmt::format("{}", p.index), (p.flags & 0x01) != 0 ? "present" : "absent", to_printable_ascii(p.id),
                    fmt::format("{}", p.start), grouped(p.size)});
  }
  push_table(out, {"index", "state", "id", "start", "sectors"}, {true, false, false, true, true}, std::move(rows),
             style);
}

void members_section(std::string& out, const ContainerMembers& members, ViewStyle style) {
  push_view_heading(out, style.colour, "members",
                    fmt::format("{} in a {} archive", members.count, container_kind_name(members.kind)));
  Rows rows;
  // As `--container` lists it and takes it back.
  for (const ContainerEntry& m : members.members) {
    rows.push_back({vq::escape_terminal_controls(m.path), m.is_dir ? "dir" : "file"});
  }
  push_table(out, {"path", "kind"}, {}, std::move(rows), style);
}

void boot_section(std::string& out, const BootInfo& boot, ViewStyle style) {
  push_view_heading(out, style.colour, "boot sector",
                    fmt::format("checksum 0x{:04X}  \u00B7  {}", boot.checksum,
                                boot.executable ? "executable / bootable" : "not executable"));
  push_properties(out,
                  {{"checksum", fmt::format("0x{:04X}", boot.checksum)},
                   {"bootable", boot.executable ? "yes (executable)" : "no"},
                   {"media", fmt::format("0x{:02X} \u2014 {}", boot.media, media_byte_name(boot.media))},
                   {"oem", boot.oem ? vq::debug_quote(*boot.oem) : std::string("(none)")},
                   {"serial", boot.serial ? fmt::format("0x{:08X}", *boot.serial) : std::string("(none)")}},
                  style);
}

// A flat dump has nothing to count and ends after its heading, and MSA returns after three rows.
// What is left must be STX, which is why the later `std::get` needs no check; a fourth alternative
// in `WrapperStats` would make it throw.
void wrapper_section(std::string& out, const WrapperStats& facts, ViewStyle style) {
  if (std::holds_alternative<StWrapperStats>(facts)) {
    push_view_heading(out, style.colour, "wrapper", "ST flat sector dump");
    return;
  }
  if (const auto* msa = std::get_if<MsaWrapperStats>(&facts)) {
    push_view_heading(out, style.colour, "wrapper", "MSA");
    push_properties(out,
                    {{"tracks", grouped(msa->tracks)},
                     {"stored literally", grouped(msa->literal)},
                     {"RLE compressed", grouped(msa->compressed)}},
                    style);
    return;
  }
  const auto& stx = std::get<StxWrapperStats>(facts);
  push_view_heading(out, style.colour, "wrapper", "STX (Pasti)");
  Rows rows{{"track records", grouped(stx.track_records)},
            {"sectors", grouped(stx.sectors)},
            {"fuzzy tracks", grouped(stx.fuzzy_tracks)},
            {"sectors w/o data", grouped(stx.no_data_sectors)},
            {"non-512-byte sectors", grouped(stx.non_512_sectors.size())}};
  // Adds a row for a non-zero count, so rare conditions do not clutter a plain image, while the
  // five rows above appear even at zero. It holds `rows` by reference and so must not be called
  // after `rows` has been moved into the table.
  const auto when_set = [&rows](std::string_view label, std::uint64_t count) {
    if (count != 0) rows.push_back({std::string(label), grouped(count)});
  };
  when_set("unformatted tracks", stx.unformatted_tracks);
  when_set("fuzzy mask bytes", stx.fuzzy_bytes);
  when_set("CRC error sectors", stx.crc_error_sectors.size());
  when_set("lost-data sectors", stx.lost_data_sectors);
  when_set("deleted-mark sectors", stx.deleted_data_sectors);
  when_set("timing-prot sectors", stx.variable_time_sectors);
  when_set("fuzzy-flag sectors", stx.fuzzy_flag_sectors);
  when_set("ID mismatch sectors", stx.address_mismatch_sectors.size());
  when_set("duplicate sector IDs", stx.duplicate_sector_ids.size());
  when_set("out-of-range IDs", stx.out_of_range_sectors.size());
  push_properties(out, std::move(rows), style);
}

// The label in double quotes, a backslash before a quote or a backslash.
std::string quoted_label(std::string_view text) {
  std::string out = "\"";
  for (const char c : to_printable_ascii(text)) {
    // The backslash is escaped as well as the quote, otherwise a label ending in a backslash would
    // seem to escape the closing quote. The label A"B comes out as "A\"B".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Draws two tables, the volume's layout and then its cluster allocation. `defects` must be the
// count that `files_section` is also judged by, or the two sections would contradict each other.
void filesystem_section(std::string& out, const MountedVolume& v, std::size_t defects, ViewStyle style) {
  const auto& g = v.geometry;
  // Bytes per cluster, also used below to turn cluster counts into bytes: 512-byte sectors at 2
  // per cluster give 1024, so 10 used clusters are shown as 10240 bytes.
  const std::uint64_t cluster = std::uint64_t{g.bytes_per_sector} * g.sectors_per_cluster;
  push_view_heading(out, style.colour, "filesystem", fmt::format("FAT12  \u00B7  {}-byte clusters", grouped(cluster)));
  Rows rows;
  rows.push_back({"label", v.label ? fmt::format("{}  (from the {})", quoted_label(v.label->text),
                                                 label_source_text(v.label->source))
                                   : std::string("(none)")});
  rows.push_back({"cluster size", format_byte_size(cluster)});
  rows.push_back({"reserved", fmt::format("{} sector(s)", g.reserved_sectors)});
  rows.push_back({"FATs", fmt::format("{} \u00D7 {} sectors", g.fat_count, g.sectors_per_fat)});
  rows.push_back({"root", fmt::format("{} entries ({} used)", g.root_entries, v.stats.root_slots_used)});
  rows.push_back({"total sectors", grouped(g.total_sectors)});
  // The span is taken from the directory records, so it is left out as soon as the volume has a
  // defect.
  if (defects == 0) rows.push_back({"file dates", format_date_span(directory_date_span(v.files))});
  rows.push_back({"trust", defects == 0 ? std::string("clean")
                                        : fmt::format("damaged \u2014 {} defect(s), see warnings", defects)});
  push_properties(out, std::move(rows), style);

  const auto& s = v.stats;
  // A volume with no clusters reports 0.0 instead of dividing by zero. Multiplying by 100.0 first
  // moves the sum into floating point, so 200 free of 800 gives 25.0 and not a truncated integer.
  const double free_share = s.total_clusters == 0 ? 0.0 : s.free_clusters * 100.0 / s.total_clusters;
  push_view_heading(out, style.colour, "allocation", fmt::format("{:.1f}% of clusters free", free_share));
  const std::string dash(kDash);
  Rows alloc{{"used", grouped(s.allocated_clusters), grouped(s.allocated_clusters * cluster)},
             {"free", grouped(s.free_clusters), grouped(s.free_clusters * cluster)},
             {"bad", grouped(s.bad_clusters), "0"},
             {"lost", grouped(s.lost_clusters), dash},
             {"cross-linked", grouped(s.cross_linked_clusters), dash},
             {"filesystem overhead", dash, grouped(s.overhead_bytes)}};
  // These two rows are left out on a damaged volume, while the cluster counts above are still
  // shown.
  if (defects == 0) {
    alloc.push_back({"claimed by sizes", dash, grouped(s.live_file_bytes)});
    alloc.push_back({"slack", dash, grouped(s.slack_bytes)});
  }
  push_table(out, {"allocation", "clusters", "bytes"}, {false, true, true}, std::move(alloc), style);
}

// Collects the remarks that apply to one record and joins them with two spaces, giving an empty
// string when there are none. The map holds views, so the text behind its keys and values must
// outlive it.
std::string file_notes(const vq::fat12::Fat12FileRecord& row,
                       const std::map<std::string_view, std::string_view>& programs) {
  std::vector<std::string> notes;
  if (row.deleted) notes.emplace_back("deleted");
  if ((row.attributes & vq::fat12::kAttrVolumeLabel) != 0) notes.emplace_back("(volume label)");
  // The lookup uses the full path and not the bare name, so programs of the same name in two
  // folders keep their own descriptions.
  if (const auto hit = programs.find(row.path); hit != programs.end()) {
    notes.push_back(fmt::format("executable ({})", hit->second));
  }
  std::string out;
  for (const std::string& note : notes) {
    if (!out.empty()) out += "  ";
    out += note;
  }
  return out;
}

// With `trusted` false it prints a heading and one remark and returns before any record is
// touched, so no name from a damaged directory reaches the view.
void files_section(std::string& out, const MountedVolume& v, bool trusted, ViewStyle style) {
  if (!trusted) {
    push_view_heading(out, style.colour, "files", "not listed \u2014 the volume is damaged");
    push_remark_line(out, style, "the FAT's directory is not a verified file list (see warnings)");
    return;
  }
  push_view_heading(out, style.colour, "files",
                    fmt::format("{} file(s)  \u00B7  {} folder(s)  \u00B7  {} deleted", v.counts.files, v.counts.dirs,
                                v.counts.deleted));
  const auto programs = executable_descriptions(v);
  Rows rows;
  rows.reserve(v.files.size());
  for (const vq::fat12::Fat12FileRecord& row : v.files) {
    const bool dir = (row.attributes & vq::fat12::kAttrDirectory) != 0;
    // The number of slashes in the path is the nesting depth: AUTO/TOOLS/X.PRG has two and is
    // indented by four spaces.
    const auto depth = static_cast<std::size_t>(std::ranges::count(row.path, '/'));
    // The parentheses select the count-and-character constructor; braces would be read as a list
    // of two characters.
    std::string path(2 * depth, ' ');
    // Just the last name is printed, as the indentation stands for the folders. Rows keep the
    // order of `v.files`, so a child appears below its folder only if that list already has them
    // so.
    path += to_printable_ascii(row.name);
    if (dir) path += '/';
    rows.push_back({std::move(path), dir ? std::string() : grouped(row.size), format_dos_date(row.date),
                    attribute_letters(row.attributes), file_notes(row, programs)});
  }
  push_table(out, {"path", "size", "date", "attr", "notes"}, {false, true, false, false, false}, std::move(rows),
             style);
  push_remark_line(out, style,
                   "attr  \u00B7  R read-only  H hidden  S system  A archive  D directory  V volume label");
  // The hint speaks of "one of these", so it is printed only when the volume has at least one
  // program.
  if (!v.executables.empty()) {
    push_remark_line(out, style, "extract  \u00B7  zu-viz --container <image> <path> disassembles one of these in place");
  }
}

}  // namespace

// Values without a case, such as 0xF1, fall through to the default text. The returned views point
// at string literals and stay valid for the whole run.
std::string_view media_byte_name(std::uint8_t media) {
  switch (media) {
    case 0xF0: return "1.44 MB / 2.88 MB high-density 3.5-inch";
    case 0xF8: return "fixed disk";
    case 0xF9: return "720 KB double-sided 3.5-inch";
    case 0xFA: return "360 KB single-sided 3.5-inch";
    case 0xFB: return "640 KB double-sided 3.5-inch";
    case 0xFC: return "180 KB single-sided 3.5-inch";
    case 0xFD: return "360 KB double-sided 3.5-inch";
    case 0xFE: return "160 KB single-sided 3.5-inch";
    case 0xFF: return "320 KB double-sided 3.5-inch";
    default: return "unknown media descriptor";
  }
}

std::string inspect_disk_view(const DiskReport& r, ViewStyle style) {
  std::string out;
  image_section(out, r, style);
  if (const auto* partitioned = std::get_if<PartitionedFormat>(&r.format)) partitions_section(out, *partitioned, style);
  if (r.container_members) members_section(out, *r.container_members, style);
  if (r.boot) boot_section(out, *r.boot, style);
  if (r.container_facts) wrapper_section(out, *r.container_facts, style);
  if (r.volume) {
    // Counted once and passed on, so that the line about trust and the decision to list files rest
    // on the same number.
    const std::size_t defects = volume_defects(r.volume->stats).size();
    filesystem_section(out, *r.volume, defects, style);
    files_section(out, *r.volume, defects == 0, style);
  }
  // Warnings come last, and the damage texts in the sections above refer the reader to them.
  if (!r.warnings.empty()) {
    push_view_heading(out, style.colour, "warnings", fmt::format("{} entries", r.warnings.size()));
    for (const std::string& warning : r.warnings) push_remark_line(out, style, fmt::format("  \u00B7 {}", warning));
  }
  return out;
}

}  // namespace zuviz::disk
