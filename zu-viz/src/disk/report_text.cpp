/*
 * Renders a finished DiskReport as plain text for a terminal, in sections appended one after
 * another to a single string. The general rows come first, then a section for each part the report
 * holds, and the warnings last, since earlier rows point the reader to them. The defect count is
 * taken once for the volume and handed to its sections, so they agree on whether dates, size
 * totals and file rows may be shown. Column layouts come from the shared row formatters or from a
 * format string repeated for the heading and its rows.
 */
#include "disk/report_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "disk/report_builders.hpp"
#include "render/listing_header.hpp"
#include "report/dos_text.hpp"
#include "vq/base/text.hpp"

namespace zuviz::disk {

namespace {

using vq::fat12::Fat12FileRecord;

// fmt checks the format string against the arguments at compile time, so it has to be a literal or
// another constant expression. The text is written straight into `out` without a temporary string.
template <typename... Args>
void line(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
  out += '\n';
}

// The blank line goes before the title, so a section needs no trailing separator and leaving one
// out leaves no gap. The report's first title is written directly for that reason: it must not
// start with an empty line.
void heading(std::string& out, std::string_view title) {
  out += '\n';
  out += title;
  out += '\n';
}

std::string bytes_text(std::uint64_t bytes) { return fmt::format("{} bytes", format_thousands(bytes)); }

// What is neither raw nor partitioned is named a FAT12 volume by the last return, so a new kind of
// format needs its own test above it. For a container that failed to decode, the reason shown is
// the decoding error.
std::string format_text(const VolumeFormat& format) {
  if (const auto* raw = std::get_if<RawFormat>(&format)) return fmt::format("raw data — {}", raw->reason);
  if (std::holds_alternative<PartitionedFormat>(format)) return "partitioned hard disk (AHDI root sector)";
  return "TOS/FAT12 volume";
}

void push_partitions(std::string& out, const PartitionedFormat& format) {
  heading(out, "=== Partitions ===");
  line(out, "{:<10}{:<10}{:<5}{:<10}{}", "index", "state", "id", "start", "sectors");
  for (const auto& p : format.partitions) {
    // The widths must match those of the heading row above. The id is made printable first,
    // because it is raw disk data and could hold control characters.
    line(out, "{:<10}{:<10}{:<5}{:<10}{}", p.index, (p.flags & 0x01) != 0 ? "present" : "absent",
         to_printable_ascii(p.id), p.start,
         format_thousands(p.size));
  }
}

// The heading shows the stored count, while the rows follow the list itself.
void push_members(std::string& out, const ContainerMembers& members) {
  heading(out, fmt::format("=== Members  ({} in a {} archive) ===", members.count, container_kind_name(members.kind)));
  line(out, "{:<48}{}", "path", "kind");
  for (const ContainerEntry& m : members.members) {
    // As `--container` lists it and takes it back.
    line(out, "{:<48}{}", vq::escape_terminal_controls(m.path), m.is_dir ? "dir" : "file");
  }
}

// The boot sector's own label is not shown in this section; the filesystem section names the
// volume's label and where it was found.
void push_boot(std::string& out, const BootInfo& boot) {
  heading(out, "=== Boot sector ===");
  push_labelled_line(out, "checksum", fmt::format("0x{:04X}", boot.checksum));
  push_labelled_text(out, "bootable", boot.executable ? "yes (executable)" : "no");
  push_labelled_line(out, "media descriptor",
                     fmt::format("0x{:02X} — {}", boot.media, media_descriptor_name(boot.media)));
  // "(none)" covers two cases: the field was blank on disk in the serial's case, or the sector was
  // neither FAT12 nor executable and its texts were not read.
  push_labelled_line(out, "oem", boot.oem ? vq::debug_quote(*boot.oem) : std::string("(none)"));
  push_labelled_line(out, "serial", boot.serial ? fmt::format("0x{:08X}", *boot.serial) : std::string("(none)"));
}

void push_count(std::string& out, std::string_view label, std::uint64_t count) {
  push_labelled_line(out, label, format_thousands(count));
}

// The section is printed for every wrapper that has facts; a flat dump gets its kind and nothing
// more, as there is nothing to count.
void push_wrapper(std::string& out, const WrapperStats& facts) {
  heading(out, "=== Wrapper ===");
  if (std::holds_alternative<StWrapperStats>(facts)) {
    push_labelled_text(out, "kind", "ST flat sector dump");
  } else if (const auto* msa = std::get_if<MsaWrapperStats>(&facts)) {
    push_labelled_text(out, "kind", "MSA");
    push_count(out, "tracks", msa->tracks);
    push_count(out, "stored literally", msa->literal);
    push_count(out, "RLE compressed", msa->compressed);
  } else if (const auto* stx = std::get_if<StxWrapperStats>(&facts)) {
    push_labelled_text(out, "kind", "STX (Pasti)");
    // Rows sent through this helper vanish at zero, to keep the list short for an ordinary disk.
    // The ones that call push_count directly are always printed, so there a 0 is a statement that
    // none were found.
    const auto when_set = [&out](std::string_view label, std::uint64_t count) {
      if (count != 0) push_count(out, label, count);
    };
    push_count(out, "track records", stx->track_records);
    when_set("unformatted tracks", stx->unformatted_tracks);
    push_count(out, "sectors", stx->sectors);
    push_count(out, "fuzzy tracks", stx->fuzzy_tracks);
    when_set("fuzzy mask bytes", stx->fuzzy_bytes);
    push_count(out, "sectors w/o data", stx->no_data_sectors);
    push_count(out, "non-512-byte sectors", stx->non_512_sectors.size());
    when_set("CRC error sectors", stx->crc_error_sectors.size());
    when_set("lost-data sectors", stx->lost_data_sectors);
    when_set("deleted-mark sectors", stx->deleted_data_sectors);
    when_set("timing-prot sectors", stx->variable_time_sectors);
    when_set("fuzzy-flag sectors", stx->fuzzy_flag_sectors);
    when_set("ID mismatch sectors", stx->address_mismatch_sectors.size());
    when_set("duplicate sector IDs", stx->duplicate_sector_ids.size());
    when_set("out-of-range IDs", stx->out_of_range_sectors.size());
  }
}

// Widened before multiplying; 512-byte sectors, two to a cluster, give 1,024. The filesystem and
// allocation sections both use it, so their byte figures rest on the same size.
std::uint64_t cluster_bytes(const vq::fat12::Fat12Geometry& g) {
  return std::uint64_t{g.bytes_per_sector} * g.sectors_per_cluster;
}

// `defects` is passed in and not recounted, which keeps the trust row in step with the sections
// that follow.
void push_filesystem(std::string& out, const MountedVolume& v, std::size_t defects) {
  const auto& g = v.geometry;
  heading(out, "=== Filesystem ===");
  push_labelled_line(out, "label",
                     v.label ? fmt::format("{}  (from the {})", vq::debug_quote(to_printable_ascii(v.label->text)),
                                           label_source_text(v.label->source))
                             : std::string("(none)"));
  push_labelled_line(out, "cluster size", bytes_text(cluster_bytes(g)));
  push_labelled_line(out, "reserved", fmt::format("{} sector(s)", g.reserved_sectors));
  push_labelled_line(out, "FATs", fmt::format("{} × {} sectors", g.fat_count, g.sectors_per_fat));
  push_labelled_line(out, "root", fmt::format("{} entries ({} used)", g.root_entries, v.stats.root_slots_used));
  push_labelled_line(out, "total sectors", format_thousands(g.total_sectors));
  // Dates come from directory entries, which a damaged volume may have wrong, so the row is left
  // out instead of showing a doubtful range.
  if (defects == 0) push_labelled_line(out, "file dates", format_date_span(directory_date_span(v.files)));
  push_labelled_line(out, "trust",
                     defects == 0 ? std::string("clean") : fmt::format("damaged — {} defect(s), see warnings", defects));
}

void push_allocation(std::string& out, const MountedVolume& v, bool clean) {
  const auto& s = v.stats;
  // The zero test avoids a division by zero on a volume without clusters. Multiplying by 100.0
  // moves the sum to floating point: 351 free of 711 gives 49.4.
  const double free_share = s.total_clusters == 0 ? 0.0 : s.free_clusters * 100.0 / s.total_clusters;
  heading(out, fmt::format("=== Allocation  ({:.1f}% of clusters free) ===", free_share));
  line(out, "{:<22}{:>12}{:>14}", "allocation", "clusters", "bytes");
  const std::uint64_t per_cluster = cluster_bytes(v.geometry);
  push_count_row(out, "used", s.allocated_clusters, s.allocated_clusters * per_cluster);
  push_count_row(out, "free", s.free_clusters, s.free_clusters * per_cluster);
  push_count_row(out, "bad", s.bad_clusters, 0);
  // An absent byte value prints as a dash, which says that no figure is given, where 0 would claim
  // that nothing is affected.
  push_count_row(out, "lost", s.lost_clusters, std::nullopt);
  push_count_row(out, "cross-linked", s.cross_linked_clusters, std::nullopt);
  push_count_row(out, "filesystem overhead", std::nullopt, s.overhead_bytes);
  // The remaining rows rest on the sizes recorded in the directory, which mean little once the
  // volume has defects; the cluster counts above are shown in either case.
  if (!clean) return;
  push_count_row(out, "claimed by sizes", std::nullopt, s.live_file_bytes);
  push_count_row(out, "slack", std::nullopt, s.slack_bytes);
}

// Each note brings its own two leading spaces, so any mix of them joins without a separator, and a
// row without notes gives an empty string.
std::string file_notes(const Fat12FileRecord& row, const std::map<std::string_view, std::string_view>& programs) {
  std::string notes;
  if (row.deleted) notes += "  deleted";
  if ((row.attributes & vq::fat12::kAttrVolumeLabel) != 0) notes += "  (volume label)";
  // The lookup uses the full path, not the name shown in the row, since two folders can hold files
  // of the same name.
  if (const auto hit = programs.find(row.path); hit != programs.end()) {
    notes += fmt::format("  executable ({})", hit->second);
  }
  return notes;
}

// With defects the heading stays but a reason takes the place of the rows, so the reader sees that
// the list was withheld and not that the disk is empty.
void push_files(std::string& out, const MountedVolume& v, bool clean) {
  if (!clean) {
    heading(out, "=== Files  (not listed) ===");
    push_labelled_text(out, "reason", "the FAT's directory is not a verified file list (see warnings)");
    return;
  }
  heading(out, fmt::format("=== Files  ({} file(s), {} folder(s), {} deleted) ===", v.counts.files, v.counts.dirs,
                           v.counts.deleted));
  line(out, "{:<40}{:>14}  {:<10}  {:<6}  {}", "path", "size", "date", "attr", "notes");
  const auto programs = executable_descriptions(v);
  for (const Fat12FileRecord& row : v.files) {
    const bool dir = (row.attributes & vq::fat12::kAttrDirectory) != 0;
    // Two spaces for each slash in the path draw the tree: a path such as AUTO/GEM.PRG has one
    // slash and is indented by two. Only the last name is printed, made safe for the terminal, and
    // a folder gets a closing slash.
    const std::string name = std::string(2 * static_cast<std::size_t>(std::count(row.path.begin(), row.path.end(), '/')),
                                         ' ') +
                             to_printable_ascii(row.name) + (dir ? "/" : "");
    // A folder's size column is left blank; its heading width still applies, so the date stays in
    // line.
    line(out, "{:<40}{:>14}  {:<10}  {:<6}  {}", name, dir ? std::string() : format_thousands(row.size),
         format_dos_date(row.date), attribute_letters(row.attributes), file_notes(row, programs));
  }
  push_labelled_text(out, "attr", "R read-only  H hidden  S system  A archive  D directory  V volume label");
  // The hint is given only when the volume holds a program that the command could disassemble.
  if (!v.executables.empty()) {
    push_labelled_text(out, "extract", "zu-viz --container <image> <path> disassembles one of these in place");
  }
}

}  // namespace

// There is no default case, so a compiler that checks enum switches can point out a newly added
// source. The return after the switch answers a value outside the named ones.
std::string_view label_source_text(vq::fat12::LabelSource source) {
  switch (source) {
    case vq::fat12::LabelSource::RootDirectoryEntry:
      return "root-directory volume-label entry";
    case vq::fat12::LabelSource::BootSectorLabel:
      return "boot-sector volume label";
    case vq::fat12::LabelSource::OemString:
      return "boot-sector OEM string";
    case vq::fat12::LabelSource::SerialNumber:
      return "boot-sector serial number";
  }
  return "?";
}

// The order of the rows and sections below is the order on screen.
std::string render_disk_report(const DiskReport& r) {
  std::string out = "=== Disk image ===\n";
  push_labelled_text(out, "container",
                     r.container ? disk_image_kind_text(*r.container) : "none (not a floppy container)");
  // Set exactly when the geometry is, so the later dereferences inside the geometry branch are
  // valid.
  std::optional<std::uint64_t> image_bytes;
  if (r.geometry) {
    image_bytes = std::uint64_t{r.geometry->sides} * r.geometry->spt * r.geometry->track_count * kSectorBytes;
  }
  // The file's size is worth a row only when it differs from the decoded size or that is unknown.
  // A flat 737,280-byte dump with 2 sides, 9 sectors and 80 tracks matches and gets no row, while
  // a packed file of the same disk does.
  if (r.container && (!image_bytes || r.container_bytes != *image_bytes)) {
    push_labelled_line(out, "container size", bytes_text(r.container_bytes));
  }
  if (r.sniffed) push_labelled_text(out, "sniffed as", *r.sniffed);
  if (r.geometry) {
    const DiskGeometry& g = *r.geometry;
    // The range is inclusive, so 80 tracks from 0 print as "80 tracks (0-79)".
    push_labelled_line(out, "geometry",
                       fmt::format("{} tracks ({}-{}), {} sides, {} sectors/track", g.track_count, g.start_track,
                                   std::uint32_t{g.start_track} + g.track_count - 1, g.sides, g.spt));
    push_labelled_line(out, "image size", bytes_text(*image_bytes));
    push_labelled_line(out, "sectors", format_thousands(*image_bytes / kSectorBytes));
  } else {
    push_labelled_line(out, "image size", bytes_text(r.container_bytes));
  }
  push_labelled_line(out, "format", format_text(r.format));
  if (r.selection) {
    const Chs& a = r.selection->start;
    const Chs& b = r.selection->end;
    push_labelled_line(out, "window",
                       fmt::format("{}/{}/{} .. {}/{}/{}{} — the report describes the whole image", a.track, a.side,
                                   a.sector, b.track, b.side, b.sector, r.selection_is_explicit ? " (--disk)" : ""));
  }
  if (const auto* partitioned = std::get_if<PartitionedFormat>(&r.format)) push_partitions(out, *partitioned);
  if (r.container_members) push_members(out, *r.container_members);
  if (r.boot) push_boot(out, *r.boot);
  if (r.container_facts) push_wrapper(out, *r.container_facts);
  // The same count drives all three calls: the filesystem section prints it, and the other two
  // need only know whether it is zero.
  if (r.volume) {
    const std::size_t defects = volume_defects(r.volume->stats).size();
    push_filesystem(out, *r.volume, defects);
    push_allocation(out, *r.volume, defects == 0);
    push_files(out, *r.volume, defects == 0);
  }
  // A damaged volume always has lines here, since its defects open the volume's warnings; the "see
  // warnings" in the sections above depends on that.
  if (!r.warnings.empty()) {
    heading(out, "=== Warnings ===");
    for (const std::string& warning : r.warnings) line(out, "  · {}", warning);
  }
  return out;
}

}  // namespace zuviz::disk
