/*
 * Gathers what can be read from disk bytes into one DiskReport, and supplies the checks and row
 * formatters used to print it. The image and raw-volume builders mount the bytes first, because
 * classification takes the mounted statistics; the format found then decides which boot texts,
 * warnings and volume enter the report. A volume is attached only after its warnings are drawn
 * from it, since attaching moves it away. Doubt ends as an absent optional or a warning line. The
 * damage verdict is not stored: it is worked out from the volume's statistics when asked for.
 */
#include "disk/report_builders.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "input/numbers.hpp"
#include "render/listing_header.hpp"

namespace zuviz::disk {

namespace {

using vq::fat12::Fat12FileRecord;
using vq::fat12::Fat12Stats;

constexpr std::size_t kLabelWidth = 22;

// The bytes 78 56 34 12 give 0x12345678. There is no bounds check, so the caller must guarantee
// four bytes from `at`.
std::uint32_t le32_at(Bytes bytes, std::size_t at) {
  // Each byte is widened to unsigned before the shift; as a promoted signed int, a top byte of
  // 0x80 or more would be shifted into the sign bit.
  return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
         (std::uint32_t{bytes[at + 3]} << 24);
}

// The size test comes first so that input shorter than the magic is refused instead of read past
// its end.
bool starts_with(Bytes bytes, std::initializer_list<std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The resolved count is used twice: as the number of FATs and, counting from 1, as the number of
// the last one, behind which the root directory lies.
std::string fat_count_warning(const vq::fat12::FatCountCheck& check) {
  return fmt::format(
      "the boot sector's BPB declares {} FAT(s) but the volume has {} FAT(s) on disk; the root directory was "
      "recovered after FAT {}",
      check.boot_fat_count, check.resolved_fat_count, check.resolved_fat_count);
}

// `more` is taken by value so that its strings can be moved out; a temporary passed in costs no
// copy of the text.
void append(std::vector<std::string>& out, std::vector<std::string> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The protection marks of an STX wrapper, each with its first sector.
void push_stx_warnings(std::vector<std::string>& out, const StxWrapperStats& s) {
  // Skipping the empty list is also what makes front() valid.
  const auto listed = [&out](const std::vector<Chs>& list, std::string_view what) {
    if (list.empty()) return;
    out.push_back(fmt::format("STX carries {} {}, the first at CHS {}", list.size(), what, format_chs(list.front())));
  };
  if (!s.non_512_sectors.empty()) {
    out.push_back(fmt::format(
        "STX carries {} non-512-byte sector(s), the first at CHS {} — the flat CHS decoder cannot represent them",
        s.non_512_sectors.size(), format_chs(s.non_512_sectors.front())));
  }
  listed(s.crc_error_sectors, "CRC-error sector(s)");
  // Either counter is enough, so one of the two printed numbers can be 0.
  if (s.fuzzy_tracks != 0 || s.fuzzy_bytes != 0) {
    out.push_back(fmt::format("STX carries {} fuzzy track(s) ({} fuzzy mask byte(s))", s.fuzzy_tracks, s.fuzzy_bytes));
  }
  listed(s.duplicate_sector_ids, "duplicate sector ID(s)");
  listed(s.out_of_range_sectors, "out-of-range sector ID(s)");
  listed(s.address_mismatch_sectors, "sector(s) with track/head ID mismatch");
}

bool is_fat12(const VolumeFormat& format) { return std::holds_alternative<Fat12Format>(format); }

// Copies the statistics, leaving the volume whole for the later move into the report. No volume
// gives no statistics, which is how classify_volume learns that mounting failed.
std::optional<Fat12Stats> stats_of(const std::optional<MountedVolume>& volume) {
  return volume ? std::optional(volume->stats) : std::nullopt;
}

}  // namespace

// Two byte ranges are in play: the wrapper facts and the container size come from the file as
// stored, while format, boot sector and volume come from the decoded sectors in `image.data`.
DiskReport build_image_report(const DiskImage& image, Bytes container) {
  DiskReport report;
  report.container = image.kind;
  report.container_bytes = container.size();
  report.geometry = disk_geometry(image);
  const Bytes data(image.data);
  std::optional<MountedVolume> volume = mount_volume(data);
  report.format = classify_volume(data, stats_of(volume));
  report.boot = read_boot_info(data, is_fat12(report.format));
  report.container_facts = read_wrapper_stats(container, image.kind);

  // A partitioned image matches neither branch: it gets no warning here, and a volume that
  // happened to mount is discarded.
  if (const auto* raw = std::get_if<RawFormat>(&report.format)) {
    report.warnings.push_back(fmt::format("not a disk volume: {}", raw->reason));
  } else if (is_fat12(report.format)) {
    // The strict BPB parser serves only as a cross-check here. The volume came from the lenient
    // reader, so a failure adds a warning and does not drop the volume.
    if (!vq::fat12::parse_bpb(data)) {
      report.warnings.emplace_back(
          "the boot sector's BPB disagrees with the image; the filesystem was mounted leniently, so its sector "
          "counts are the image's, not the boot sector's");
    }
    if (const auto check = vq::fat12::check_fat_count(data); check.mismatch) {
      report.warnings.push_back(fat_count_warning(check));
    }
    if (volume) {
      // The statistics must be read before the next statement moves the volume into the report.
      append(report.warnings, volume_warnings(volume->stats));
      report.volume = std::move(volume);
    }
  }
  if (const auto* stx = std::get_if<StxWrapperStats>(&*report.container_facts)) push_stx_warnings(report.warnings, *stx);
  // Reported whatever the format is, because the sectors were lost in decoding, before any
  // filesystem was looked for.
  if (!image.dropped_sectors.empty()) {
    report.warnings.push_back(
        fmt::format("STX flat CHS decoder dropped {} sector(s) exceeding geometry ({}/track), first at CHS {}",
                    image.dropped_sectors.size(), image.spt, format_chs(image.dropped_sectors.front())));
  }
  return report;
}

// `container` and `geometry` stay unset, even when a wrapper signature is found below; the text
// view then says that there is no floppy container.
DiskReport build_raw_volume_report(Bytes bytes) {
  DiskReport report;
  report.container_bytes = bytes.size();
  std::optional<MountedVolume> volume = mount_volume(bytes);
  report.format = classify_volume(bytes, stats_of(volume));
  const bool fat12 = is_fat12(report.format);
  // Without a FAT12 volume or a valid boot checksum, the first 512 bytes are just data, and
  // showing a checksum and media byte for them would mislead.
  if (auto boot = read_boot_info(bytes, fat12); boot && (fat12 || boot->executable)) report.boot = std::move(boot);
  // A signature at the start adds the wrapper's statistics only; nothing is unpacked, and the
  // format above still describes the wrapped bytes.
  if (starts_with(bytes, {'R', 'S', 'Y', 0})) {
    report.container_facts = read_wrapper_stats(bytes, DiskImageKind::Stx);
  } else if (starts_with(bytes, {0x0E, 0x0F})) {
    report.container_facts = read_wrapper_stats(bytes, DiskImageKind::Msa);
  }
  if (const auto* raw = std::get_if<RawFormat>(&report.format)) {
    report.warnings.push_back(fmt::format("not a disk volume: {}", raw->reason));
  } else if (fat12) {
    if (const auto check = vq::fat12::check_fat_count(bytes); check.mismatch) {
      report.warnings.push_back(fat_count_warning(check));
    }
    if (volume) {
      append(report.warnings, volume_warnings(volume->stats));
      report.volume = std::move(volume);
    }
  }
  return report;
}

// Works on the still wrapped bytes. No files are listed, so the bare statistics are fetched
// instead of mounting a volume.
DiskReport build_undecodable_report(Bytes bytes, const DiskError& error) {
  DiskReport report;
  report.container = detect_disk_image_kind(bytes);
  report.container_bytes = bytes.size();
  const auto stats = vq::fat12::fat12_stats(bytes);
  VolumeFormat format = classify_volume(bytes, stats ? std::optional(*stats) : std::nullopt);
  // Only a partition table outranks the decoding error. Any other classification, FAT12 included,
  // is replaced by raw data with the error as its reason, so the message appears both there and in
  // the warnings.
  if (std::holds_alternative<PartitionedFormat>(format)) {
    report.format = std::move(format);
  } else {
    report.format = RawFormat{error.message()};
  }
  if (report.container) report.container_facts = read_wrapper_stats(bytes, *report.container);
  report.warnings.push_back(fmt::format("the container cannot be decoded: {}", error.message()));
  return report;
}

// The length check covers every fixed offset below; the furthest read is the label, bytes 43 to
// 53. Checksum and media byte are filled in even for a sector that is not executable.
std::optional<BootInfo> read_boot_info(Bytes image, bool forced) {
  if (image.size() < kSectorBytes) return std::nullopt;
  BootInfo boot;
  boot.checksum = boot_checksum(image);
  boot.executable = boot_checksum_ok(boot.checksum);
  boot.media = image[21];
  // In a sector that is neither FAT12 nor executable these offsets hold arbitrary bytes, so the
  // texts and the serial stay absent.
  if (forced || boot.executable) {
    boot.oem = vq::fat12::fat12_trimmed_text(image.subspan(3, 8));
    // A serial of 0 counts as not recorded and stays absent, so the views show null or "(none)"
    // instead of zeros.
    if (const std::uint32_t serial = le32_at(image, 39); serial != 0) boot.serial = serial;
    boot.label = vq::fat12::fat12_trimmed_text(image.subspan(43, 11));
  }
  return boot;
}

// Geometry, statistics and file listing must all succeed. One failure gives no volume at all, so a
// caller never meets a half-filled one.
std::optional<MountedVolume> mount_volume(Bytes image) {
  const auto geometry = vq::fat12::read_fat12_geometry(image);
  if (!geometry) return std::nullopt;
  auto stats = vq::fat12::fat12_stats(image);
  if (!stats) return std::nullopt;
  auto listing = vq::fat12::list_fat12_files(image);
  if (!listing) return std::nullopt;
  MountedVolume volume;
  volume.geometry = *geometry;
  volume.media = geometry->media;
  volume.stats = *stats;
  // Only the rows are moved out; the counters read from `listing` on the next line are still
  // intact.
  volume.files = std::move(listing->rows);
  volume.counts = {listing->files, listing->directories, listing->deleted};
  volume.labels = vq::fat12::fat12_volume_labels(image);
  if (!volume.labels.empty()) volume.label = volume.labels.front();
  // Has to follow the assignment of `volume.files`, which it scans.
  volume.executables = find_executables(image, volume.files);
  return volume;
}

// Reads the geometry again because it can be called without a mounted volume; unreadable geometry
// gives an empty list, not an error.
std::vector<ExecutableHit> find_executables(Bytes image, const std::vector<Fat12FileRecord>& files) {
  std::vector<ExecutableHit> hits;
  const auto geometry = vq::fat12::read_fat12_geometry(image);
  if (!geometry) return hits;
  const vq::fat12::Fat12Volume volume{image, *geometry};
  for (const Fat12FileRecord& row : files) {
    // A start cluster of 0 is how FAT marks a file without data, so there is no content to
    // classify.
    if (row.deleted || row.start_cluster == 0) continue;
    if ((row.attributes & (vq::fat12::kAttrVolumeLabel | vq::fat12::kAttrDirectory)) != 0) continue;
    if (auto hit = classify_fat12_program(volume, row)) hits.push_back(std::move(*hit));
  }
  return hits;
}

// The defects come first, so a damaged volume's list is never empty when a view refers the reader
// to the warnings.
std::vector<std::string> volume_warnings(const Fat12Stats& s) {
  std::vector<std::string> out = volume_defects(s);
  if (s.tree_cut) {
    out.push_back(fmt::format("the tree goes deeper than {} levels or past the walk's budget: the file list and "
                              "the counts stop there",
                              vq::fat12::kMaxTreeDepth));
  }
  if (s.missing_bytes != 0) {
    out.push_back(fmt::format("the image stops {} byte(s) short of the filesystem the boot sector declares",
                              s.missing_bytes));
  }
  // The branches exclude each other: the second message may claim an empty tail only because the
  // first test found no data there.
  if (s.beyond_filesystem_nonzero) {
    out.push_back(fmt::format("{} byte(s) beyond the boot sector's filesystem hold data (extra tracks or hidden data)",
                              s.beyond_filesystem_bytes));
  } else if (s.bpb_sector_mismatch) {
    out.push_back(fmt::format("the boot sector declares {} sectors but the image holds {} (the tail is empty)",
                              s.bpb_declared_sectors.value_or(0), s.image_sectors));
  }
  // Without the capacity test, a root with no slots would count as full, since 0 >= 0.
  if (s.root_slots_capacity > 0 && s.root_slots_used >= s.root_slots_capacity) {
    out.emplace_back("the fixed root directory is full");
  }
  return out;
}

// With five live entries of which three have valid dates, `eligible` is 5 and `dated` is 3. No
// valid date at all gives no span, because the two limits would then be unset.
std::optional<DateSpan> directory_date_span(const std::vector<Fat12FileRecord>& files) {
  DateSpan span;
  for (const Fat12FileRecord& row : files) {
    if (row.deleted || (row.attributes & vq::fat12::kAttrVolumeLabel) != 0) continue;
    ++span.eligible;
    const auto date = decode_dos_date(row.date);
    if (!date) continue;
    // The first valid date sets both limits; comparing it with the default dates would be
    // meaningless. If 1990 is followed by 1989, only `earliest` moves.
    if (span.dated == 0 || *date < span.earliest) span.earliest = *date;
    if (span.dated == 0 || *date > span.latest) span.latest = *date;
    ++span.dated;
  }
  if (span.dated == 0) return std::nullopt;
  return span;
}

std::string format_date_span(const std::optional<DateSpan>& span) {
  if (!span) return "(none recorded)";
  return fmt::format("{} .. {}  (from directory write stamps)", format_date(span->earliest),
                     format_date(span->latest));
}

// 0x21, read-only and archive, gives "RA". Bits outside the table are ignored, so a value with
// only such bits also gives "-".
std::string attribute_letters(std::uint8_t attributes) {
  static constexpr std::pair<std::uint8_t, char> kLetters[] = {
      {vq::fat12::kAttrReadOnly, 'R'}, {vq::fat12::kAttrHidden, 'H'},    {vq::fat12::kAttrSystem, 'S'},
      {vq::fat12::kAttrArchive, 'A'},  {vq::fat12::kAttrDirectory, 'D'}, {vq::fat12::kAttrVolumeLabel, 'V'},
  };
  std::string out;
  for (const auto& [bit, letter] : kLetters) {
    if ((attributes & bit) != 0) out += letter;
  }
  return out.empty() ? "-" : out;
}

void push_labelled_line(std::string& out, std::string_view label, const std::string& value) {
  push_labelled_text(out, label, value);
}

void push_labelled_text(std::string& out, std::string_view label, std::string_view value) {
  // The width is a minimum: a label of 22 or more characters is not cut and runs straight into the
  // value.
  fmt::format_to(std::back_inserter(out), "{:<{}}{}\n", label, kLabelWidth, value);
}

void push_count_row(std::string& out, std::string_view label, std::optional<std::uint16_t> clusters,
                    std::optional<std::uint64_t> bytes) {
  // A present zero prints as "0"; the dash is kept for values that do not apply.
  const auto shown = [](auto value) { return value ? format_thousands(*value) : std::string("—"); };
  // The em dash is one column wide but three bytes long: pad by columns.
  const auto right = [](const std::string& text, std::size_t width) {
    const std::size_t columns = text == "—" ? 1 : text.size();
    // The comparison keeps the unsigned subtraction from wrapping when the text is wider than its
    // column; such text is printed whole and pushes the row out.
    return std::string(columns < width ? width - columns : 0, ' ') + text;
  };
  // 711 clusters and 728,064 bytes give nine spaces before the first number and seven before the
  // second, for a row of 48 columns.
  fmt::format_to(std::back_inserter(out), "{:<{}}{}{}\n", label, kLabelWidth, right(shown(clusters), 12),
                 right(shown(bytes), 14));
}

std::vector<std::string> report_volume_defects(const DiskReport& report) {
  return report.volume ? volume_defects(report.volume->stats) : std::vector<std::string>{};
}

// A missing volume is not clean, although report_volume_defects returns an empty list for it; the
// two answers must not be swapped for each other.
bool report_volume_clean(const DiskReport& report) {
  return report.volume && volume_defects(report.volume->stats).empty();
}

std::string definition_origin_text(std::string_view origin, std::uint64_t line) {
  return line == 0 ? std::string(origin) : fmt::format("{}:{}", origin, line);
}

bool is_number_text(std::string_view text) { return parse_hex_or_decimal(text).has_value(); }

}  // namespace zuviz::disk
