// The FAT12 reader on arbitrary bytes taken as a plain sector image: the
// geometry, the file tree with every file's bytes, the statistics and the
// flat listing, the container view of the tool (member list, one member read
// back by its path) and the disk report. Damage never stops a read; a read
// never gives more bytes than a file declares.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check.hpp"
#include "disk/containers.hpp"
#include "disk/report_builders.hpp"
#include "vq/fat12/lib.hpp"

namespace {

void check_files(const std::vector<vq::fat12::Fat12Node>& nodes) {
  for (const vq::fat12::Fat12Node& node : nodes) {
    FUZZ_CHECK(!node.name.empty());
    if (node.is_directory()) {
      FUZZ_CHECK(node.data.empty());
      check_files(node.children);
    } else {
      FUZZ_CHECK(node.children.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto geometry = vq::fat12::read_fat12_geometry(bytes);
  const auto tree = vq::fat12::read_fat12_files(bytes);
  FUZZ_CHECK(tree.has_value() == geometry.has_value());
  if (tree) check_files(*tree);
  (void)vq::fat12::fat12_stats(bytes);
  if (const auto list = vq::fat12::list_fat12_files(bytes)) {
    for (const vq::fat12::Fat12FileRecord& row : list->rows) {
      const auto file = vq::fat12::read_fat12_file(bytes, row.start_cluster, row.size);
      FUZZ_CHECK(file.size() <= row.size);
    }
  }
  (void)vq::fat12::fat12_volume_labels(bytes);
  (void)vq::fat12::check_fat_count(bytes);
  (void)vq::fat12::check_total_sectors(bytes);

  if (const auto members = zuviz::disk::list_container_members(bytes)) {
    for (const zuviz::ContainerEntry& entry : *members) {
      if (entry.is_dir) continue;
      const auto member = zuviz::disk::open_container_member(bytes, entry.path);
      if (!member) FUZZ_CHECK(!member.error().message().empty());
      break;
    }
  }
  (void)zuviz::disk::build_raw_volume_report(bytes);
  return 0;
}
