/*
 * Converts a finished DiskReport into a JSON tree, one small converter for each part, with
 * disk_report_json at the top and volume_json for the filesystem. Optional parts pass through one
 * helper that turns absence into null, so the keys stay the same from report to report; only the
 * format object changes with its kind. Nothing is read from the disk here: the values come from
 * the report, apart from sizes, names and the damage verdict derived from it. The verdict is
 * computed from the volume statistics and flags how far the file list can be relied on.
 */
#include "disk/report_json.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "disk/report_builders.hpp"
#include "disk/report_text.hpp"
#include "disk/window.hpp"

namespace zuviz::disk {

namespace {

using nlohmann::json;

// `convert` runs only on a present value, so it needs no empty case. A present 0, false or empty
// string is kept as such and stays distinct from null.
template <typename T, typename F>
json or_null(const std::optional<T>& value, F&& convert) {
  // Both arms are spelled as json because the conditional operator needs one common type.
  return value ? json(convert(*value)) : json(nullptr);
}

// Starting from an explicit array makes an empty list come out as [] and not as null.
json chs_list(const std::vector<Chs>& list) {
  json out = json::array();
  for (const Chs chs : list) out.push_back(serialize_chs(chs));
  return out;
}

// `kind` and `label` are there for every format, `reason` only for raw data and `partitions` only
// for a partitioned disk. Members added late still land in key order, because the library's
// default object type is sorted.
json format_json(const VolumeFormat& format) {
  json out{{"kind", volume_format_kind(format)}, {"label", volume_format_label(format)}};
  if (const auto* raw = std::get_if<RawFormat>(&format)) out["reason"] = raw->reason;
  if (const auto* partitioned = std::get_if<PartitionedFormat>(&format)) {
    json partitions = json::array();
    for (const auto& p : partitioned->partitions) {
      // Bit 0 alone says whether the entry is in use. The whole byte is kept beside it: a flag of
      // 0x81 gives true and 129, while 0x80 gives false and 128.
      partitions.push_back({{"exists", (p.flags & 0x01) != 0},
                            {"flag", p.flags},
                            {"id", p.id},
                            {"index", p.index},
                            {"sector_count", p.size},
                            {"start_sector", p.start}});
    }
    out["partitions"] = std::move(partitions);
  }
  return out;
}

// The serial is given twice, as a number and as eight hex digits: 0x1A2B becomes 6699 and
// "00001A2B". Unlike `checksum_hex`, `serial_hex` carries no 0x prefix. Both serial members are
// null together.
json boot_json(const BootInfo& boot) {
  return {{"checksum", boot.checksum},
          {"checksum_hex", fmt::format("0x{:04X}", boot.checksum)},
          {"executable", boot.executable},
          {"label", or_null(boot.label, [](const std::string& s) { return s; })},
          {"media_descriptor", boot.media},
          {"media_label", media_descriptor_name(boot.media)},
          {"oem", or_null(boot.oem, [](const std::string& s) { return s; })},
          {"serial", or_null(boot.serial, [](std::uint32_t v) { return v; })},
          {"serial_hex", or_null(boot.serial, [](std::uint32_t v) { return fmt::format("{:08X}", v); })}};
}

// One mark of any kind is enough. The test is wider than the STX warnings: sectors without data,
// with lost data, deleted marks, variable timing or the fuzzy flag make it true without a warning
// line. Unformatted tracks do not count, though they are reported.
bool has_copy_protection(const StxWrapperStats& s) {
  return s.fuzzy_tracks != 0 || s.fuzzy_bytes != 0 || s.no_data_sectors != 0 || !s.non_512_sectors.empty() ||
         s.lost_data_sectors != 0 || s.deleted_data_sectors != 0 || s.variable_time_sectors != 0 ||
         s.fuzzy_flag_sectors != 0 || !s.crc_error_sectors.empty() || !s.address_mismatch_sectors.empty() ||
         !s.duplicate_sector_ids.empty() || !s.out_of_range_sectors.empty();
}

// The `kind` member tells a consumer which other members to expect, as each wrapper has its own
// set.
json facts_json(const WrapperStats& facts) {
  if (const auto* msa = std::get_if<MsaWrapperStats>(&facts)) {
    return {{"compressed", msa->compressed},
            {"kind", "msa"},
            {"literal", msa->literal},
            {"per_track_rle", msa->per_track_rle},
            {"tracks", msa->tracks}};
  }
  if (const auto* stx = std::get_if<StxWrapperStats>(&facts)) {
    return {{"address_mismatch_sectors", chs_list(stx->address_mismatch_sectors)},
            {"crc_error_sectors", chs_list(stx->crc_error_sectors)},
            {"deleted_data_sectors", stx->deleted_data_sectors},
            {"duplicate_sector_ids", chs_list(stx->duplicate_sector_ids)},
            {"fuzzy_bytes", stx->fuzzy_bytes},
            {"fuzzy_flag_sectors", stx->fuzzy_flag_sectors},
            {"fuzzy_tracks", stx->fuzzy_tracks},
            {"has_copy_protection", has_copy_protection(*stx)},
            {"kind", "stx"},
            {"lost_data_sectors", stx->lost_data_sectors},
            {"no_data_sectors", stx->no_data_sectors},
            {"non_512_sectors", chs_list(stx->non_512_sectors)},
            {"out_of_range_sectors", chs_list(stx->out_of_range_sectors)},
            {"sectors", stx->sectors},
            {"track_records", stx->track_records},
            {"unformatted_tracks", stx->unformatted_tracks},
            {"variable_time_sectors", stx->variable_time_sectors}};
  }
  // Reached when the facts are neither MSA nor STX; a flat sector dump has no statistics to give.
  // The double braces matter: they make an object with one member, where single braces would make
  // a two-element array.
  return {{"kind", "st"}};
}

// `entries` comes from the stored count and not from the length of the list written beside it.
json members_json(const ContainerMembers& members) {
  json list = json::array();
  for (const ContainerEntry& m : members.members) list.push_back({{"is_dir", m.is_dir}, {"name", m.path}});
  return {{"entries", members.count}, {"kind", container_kind_name(members.kind)}, {"members", std::move(list)}};
}

// `end_track` is inclusive: start 0 with 80 tracks gives 79. For 2 sides, 9 sectors and 80 tracks
// `image_bytes` is 2 * 9 * 80 * 512 = 737,280, with the first factor widened so that the product
// is formed in 64 bits.
json geometry_json(const DiskGeometry& g) {
  return {{"end_track", static_cast<std::uint16_t>(g.start_track + g.track_count - 1)},
          {"image_bytes", std::uint64_t{g.sides} * g.spt * g.track_count * kSectorBytes},
          {"sides", g.sides},
          {"spt", g.spt},
          {"start_track", g.start_track},
          {"track_count", g.track_count}};
}

json label_json(const vq::fat12::Fat12Label& label) {
  return {{"source", label_source_text(label.source)}, {"text", label.text}};
}

// The statistics count clusters, so the caller supplies the cluster size: at 1,024 bytes, 100 free
// clusters give `free_bytes` of 102,400. Members such as `slack_bytes` are already in bytes and
// are copied unscaled.
json usage_json(const vq::fat12::Fat12Stats& s, std::uint64_t per_cluster) {
  return {{"allocated_bytes", per_cluster * s.allocated_clusters},
          {"allocated_clusters", s.allocated_clusters},
          {"bad_clusters", s.bad_clusters},
          {"beyond_filesystem_bytes", s.beyond_filesystem_bytes},
          {"beyond_filesystem_nonzero", s.beyond_filesystem_nonzero},
          {"bpb_declared_sectors", or_null(s.bpb_declared_sectors, [](std::uint16_t v) { return v; })},
          {"bpb_sector_mismatch", s.bpb_sector_mismatch},
          {"cross_linked_clusters", s.cross_linked_clusters},
          {"directory_loops", s.directory_loops},
          {"fat_copies_match", or_null(s.fat_copies_match, [](bool v) { return v; })},
          {"free_bytes", per_cluster * s.free_clusters},
          {"free_clusters", s.free_clusters},
          {"image_sectors", s.image_sectors},
          {"live_allocated_bytes", s.live_allocated_bytes},
          {"live_file_bytes", s.live_file_bytes},
          {"lost_clusters", s.lost_clusters},
          {"missing_bytes", s.missing_bytes},
          {"overhead_bytes", s.overhead_bytes},
          {"root_slots_capacity", s.root_slots_capacity},
          {"root_slots_used", s.root_slots_used},
          {"short_chains", s.short_chains},
          {"slack_bytes", s.slack_bytes},
          {"total_clusters", s.total_clusters},
          {"tree_cut", s.tree_cut}};
}

// The media byte is a separate argument because the report keeps it beside the geometry in the
// volume.
json volume_geometry_json(const vq::fat12::Fat12Geometry& g, std::uint8_t media) {
  return {{"bytes_per_cluster", std::uint64_t{g.bytes_per_sector} * g.sectors_per_cluster},
          {"bytes_per_sector", g.bytes_per_sector},
          {"data_capacity_bytes", vq::fat12::data_area_bytes(g)},
          {"media_descriptor", media},
          {"num_fats", g.fat_count},
          {"reserved_sectors", g.reserved_sectors},
          {"root_entries", g.root_entries},
          {"sectors_per_cluster", g.sectors_per_cluster},
          {"sectors_per_fat", g.sectors_per_fat},
          {"total_clusters", vq::fat12::cluster_count(g).first},
          {"total_sectors", g.total_sectors}};
}

}  // namespace

// A damaged volume still has its rows written to `files`; only `files_listed` turns false and
// `file_dates` null. A consumer must therefore look at `files_listed` or `trust` before relying on
// the rows, whereas the text view leaves them out.
json volume_json(const MountedVolume& v) {
  const std::vector<std::string> defects = volume_defects(v.stats);
  const bool clean = defects.empty();
  json dates = nullptr;
  if (clean) {
    // A clean volume without a single valid date also leaves null here, so null does not by itself
    // mean damage.
    if (const auto span = directory_date_span(v.files)) {
      dates = {{"dated_entries", span->dated},
               {"entries", span->eligible},
               {"first", format_date(span->earliest)},
               {"last", format_date(span->latest)}};
    }
  }
  const auto programs = executable_descriptions(v);
  json files = json::array();
  for (const auto& row : v.files) {
    // Programs are matched by full path, because the same file name may occur in several folders.
    const auto hit = programs.find(row.path);
    files.push_back({{"attr", row.attributes},
                     {"cluster_count", row.chain_length},
                     {"contiguous", row.contiguous},
                     {"date", row.date},
                     {"deleted", row.deleted},
                     {"executable", hit == programs.end() ? json(nullptr) : json(hit->second)},
                     {"is_dir", (row.attributes & vq::fat12::kAttrDirectory) != 0},
                     {"is_volume_label", (row.attributes & vq::fat12::kAttrVolumeLabel) != 0},
                     {"name", row.name},
                     {"path", row.path},
                     {"size", row.size},
                     {"start_cluster", row.start_cluster},
                     {"time", row.time}});
  }
  // `labels` holds every label found; `label`, further down, is the first of them, as mount_volume
  // picked it.
  json labels = json::array();
  for (const auto& label : v.labels) labels.push_back(label_json(label));
  const std::uint64_t per_cluster = std::uint64_t{v.geometry.bytes_per_sector} * v.geometry.sectors_per_cluster;
  // `counts` and `trust` become objects because each inner pair starts with a string; a pair
  // starting with anything else would turn the whole list into an array.
  return {{"counts", {{"deleted", v.counts.deleted}, {"dirs", v.counts.dirs}, {"files", v.counts.files}}},
          {"file_dates", std::move(dates)},
          {"files", std::move(files)},
          {"files_listed", clean},
          {"geometry", volume_geometry_json(v.geometry, v.media)},
          {"label", or_null(v.label, label_json)},
          {"labels", std::move(labels)},
          {"trust", {{"clean", clean}, {"defects", defects}}},
          {"usage", usage_json(v.stats, per_cluster)}};
}

// `kind` and `schema` are constants by which a consumer recognises the record. `warnings` is an
// array even when there are none.
json disk_report_json(const DiskReport& r) {
  json warnings = json::array();
  for (const std::string& w : r.warnings) warnings.push_back(w);
  return {{"boot", or_null(r.boot, boot_json)},
          {"container", or_null(r.container, disk_image_kind_text)},
          {"container_bytes", r.container_bytes},
          {"container_facts", or_null(r.container_facts, facts_json)},
          {"container_members", or_null(r.container_members, members_json)},
          {"format", format_json(r.format)},
          {"geometry", or_null(r.geometry, geometry_json)},
          {"kind", "DiskReport"},
          {"schema", 1},
          {"selection", or_null(r.selection, serialize_chs_range)},
          {"selection_is_explicit", r.selection_is_explicit},
          {"sniffed", or_null(r.sniffed, [](const std::string& s) { return s; })},
          {"volume", or_null(r.volume, volume_json)},
          {"warnings", std::move(warnings)}};
}

}  // namespace zuviz::disk
