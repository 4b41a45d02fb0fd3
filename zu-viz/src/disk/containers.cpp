#include "disk/containers.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"
#include "vq/fat12/lib.hpp"
#include "vq/lzh/archive.hpp"
#include "vq/zip/reader.hpp"

namespace zuviz::disk {

namespace {

ContainerError container_error(std::string text) { return ContainerError{std::move(text)}; }

bool is_zip_signature(Bytes bytes) {
  if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') return false;
  const std::uint8_t a = bytes[2];
  const std::uint8_t b = bytes[3];
  return (a == 3 && b == 4) || (a == 5 && b == 6) || (a == 7 && b == 8);
}

// ZIP directory entries end in "/"; the listing adds that mark itself.
std::string without_trailing_slashes(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// A FAT12 volume's files are read out whole while the tree is walked, so
// they are kept with their entries.
using FloppyFiles = std::vector<std::vector<std::uint8_t>>;

struct OpenedContainer {
  std::vector<ContainerEntry> entries;
  // One source per kind; entry i is member i of the archive, or file i.
  std::variant<vq::zip::ZipArchive, vq::lzh::LzhArchive, FloppyFiles> source;
};

void flatten_tree(std::vector<vq::fat12::Fat12Node>& nodes, const std::string& prefix, OpenedContainer& out) {
  auto& files = std::get<FloppyFiles>(out.source);
  for (vq::fat12::Fat12Node& node : nodes) {
    // Short names are bytes of the Atari character set; a listing and the
    // JSON record need text.
    std::string path = prefix + vq::utf8_lossy(node.name);
    out.entries.push_back({path, node.is_directory()});
    files.push_back(std::move(node.data));
    if (node.is_directory()) flatten_tree(node.children, path + "/", out);
  }
}

std::expected<OpenedContainer, ContainerError> open_floppy(Bytes bytes) {
  auto image = open_disk_image(bytes);
  if (!image) return std::unexpected(container_error(fmt_disk_error(image.error())));
  auto tree = vq::fat12::read_fat12_files(image->data);
  if (!tree) return std::unexpected(container_error("FAT12: " + tree.error().message()));
  OpenedContainer out{{}, FloppyFiles{}};
  flatten_tree(*tree, "", out);
  return out;
}

std::expected<OpenedContainer, ContainerError> open_any(Bytes bytes) {
  const auto kind = detect_container_kind(bytes);
  if (!kind) {
    return std::unexpected(container_error("not a container (no ZIP or LZH archive, no floppy image)"));
  }
  switch (*kind) {
    case ContainerKind::Zip: {
      auto zip = vq::zip::read_zip_archive(bytes);
      if (!zip) return std::unexpected(container_error("ZIP: " + zip.error().message()));
      OpenedContainer out{{}, *zip};
      for (const vq::zip::ZipEntry& e : zip->entries) {
        out.entries.push_back({without_trailing_slashes(e.name), vq::zip::zip_entry_is_dir(e)});
      }
      return out;
    }
    case ContainerKind::Lzh: {
      auto lzh = vq::lzh::read_lzh_archive(bytes);
      if (!lzh) return std::unexpected(container_error("LZH: " + lzh.error().message()));
      OpenedContainer out{{}, *lzh};
      for (const vq::lzh::LzhMember& m : lzh->members) {
        out.entries.push_back({without_trailing_slashes(m.name), m.method == "-lhd-"});
      }
      return out;
    }
    case ContainerKind::St:
    case ContainerKind::Msa:
    case ContainerKind::Stx:
      return open_floppy(bytes);
  }
  return std::unexpected(container_error("internal: unknown container kind"));
}

// The index of the entry that `path` names, or the refusal.
std::expected<std::size_t, ContainerError> find_member(const std::vector<ContainerEntry>& entries,
                                                       std::string_view path) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < entries.size() && !found; ++i) {
    if (entries[i].path == path) found = i;
  }
  if (!found) {
    const std::string wanted = vq::ascii_lowercase(path);
    std::size_t matches = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (vq::ascii_lowercase(entries[i].path) != wanted) continue;
      ++matches;
      found = i;
    }
    if (matches > 1) {
      return std::unexpected(container_error(
          fmt::format("container member {} is ambiguous (multiple case-insensitive matches)", path)));
    }
  }
  if (!found) return std::unexpected(container_error(fmt::format("no container member {}", path)));
  if (entries[*found].is_dir) {
    return std::unexpected(container_error(fmt::format("container member {} is a directory, not a file", path)));
  }
  return *found;
}

}  // namespace

std::optional<ContainerKind> detect_container_kind(Bytes bytes) {
  if (is_zip_signature(bytes)) return ContainerKind::Zip;
  if (vq::lzh::probe_lzh_header(bytes)) return ContainerKind::Lzh;
  const auto disk = detect_disk_image_kind(bytes);
  if (!disk) return std::nullopt;
  switch (*disk) {
    case DiskImageKind::Stx: return ContainerKind::Stx;
    case DiskImageKind::Msa: return ContainerKind::Msa;
    case DiskImageKind::St: return ContainerKind::St;
  }
  return std::nullopt;
}

std::expected<std::vector<ContainerEntry>, ContainerError> open_container(Bytes bytes) {
  auto opened = open_any(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::move(opened->entries);
}

std::expected<std::vector<std::uint8_t>, ContainerError> read_container_member(Bytes container,
                                                                               std::string_view path) {
  auto opened = open_any(container);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const auto index = find_member(opened->entries, path);
  if (!index) return std::unexpected(index.error());
  if (auto* zip = std::get_if<vq::zip::ZipArchive>(&opened->source)) {
    auto bytes = vq::zip::extract_zip_entry_default(*zip, zip->entries[*index]);
    if (!bytes) return std::unexpected(container_error("ZIP: " + bytes.error().message()));
    return std::move(*bytes);
  }
  if (auto* lzh = std::get_if<vq::lzh::LzhArchive>(&opened->source)) {
    auto bytes = vq::lzh::extract_lzh_member(*lzh, lzh->members[*index]);
    if (!bytes) return std::unexpected(container_error("LZH: " + bytes.error().message()));
    return std::move(*bytes);
  }
  return std::move(std::get<FloppyFiles>(opened->source)[*index]);
}

std::string escape_member_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    const std::string_view one = vq::utf8_char_at(path, at);
    const auto lead = static_cast<unsigned char>(one[0]);
    if (!vq::is_valid_utf8(one)) {
      // One byte at a time: what follows a stray byte may be plain text.
      fmt::format_to(std::back_inserter(out), "\\x{{{:02x}}}", lead);
      ++at;
      continue;
    }
    at += one.size();
    if (lead < 0x20 || lead == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", lead);
      continue;
    }
    // U+0080..U+009F are the two-byte sequences C2 80..C2 9F.
    if (one.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(one[1]) < 0xA0) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned char>(one[1]));
      continue;
    }
    out += one;
  }
  return out;
}

}  // namespace zuviz::disk
