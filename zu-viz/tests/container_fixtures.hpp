// Small containers built in memory for the container and floppy tests: a
// ZIP archive of files and directories, and a 720 KB FAT12 floppy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/fat12/lib.hpp"
#include "vq/zip/writer.hpp"

namespace zuviz::testing {

// A name and its contents, or none for a directory.
using MemberSpecs = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline std::vector<std::uint8_t> zip_archive(const MemberSpecs& members) {
  vq::zip::ZipWriter writer;
  for (const auto& [name, data] : members) {
    const auto added = data ? vq::zip::add_zip_file(writer, name, std::vector<std::uint8_t>(data->begin(), data->end()))
                            : vq::zip::add_zip_directory(writer, name);
    EXPECT_TRUE(added) << name;
  }
  auto zip = vq::zip::finish_zip(std::move(writer));
  EXPECT_TRUE(zip);
  return zip ? std::move(*zip) : std::vector<std::uint8_t>{};
}

// A double-sided 80-track floppy of 9 sectors a track holding `top` in its
// root and `inner` in the folder SUB.
inline std::vector<std::uint8_t> fat12_floppy(std::string_view top_name, std::string_view top,
                                              std::string_view inner_name, std::string_view inner) {
  using vq::fat12::Fat12Node;
  const auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  std::vector<Fat12Node> nodes;
  nodes.push_back({Fat12Node::Kind::File, std::string(top_name), bytes(top), {}});
  Fat12Node sub{Fat12Node::Kind::Directory, "SUB", {}, {}};
  sub.children.push_back({Fat12Node::Kind::File, std::string(inner_name), bytes(inner), {}});
  nodes.push_back(std::move(sub));
  auto image = vq::fat12::format_fat12_image(vq::fat12::standard_720k_geometry(), nodes, std::nullopt);
  EXPECT_TRUE(image);
  return image ? std::move(*image) : std::vector<std::uint8_t>{};
}

}  // namespace zuviz::testing
