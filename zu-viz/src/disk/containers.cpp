#include "disk/containers.hpp"

#include <fmt/format.h>

#include <utility>

#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"
#include "vq/lzh/archive.hpp"
#include "vq/zip/reader.hpp"

namespace zuviz::disk {

namespace {

template <typename T>
std::unexpected<ContainerError> refuse(T variant) {
  return std::unexpected(ContainerError{std::move(variant)});
}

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
  ContainerKind kind;
  std::vector<ContainerEntry> entries;
  // One source per kind; entry i is member i of the archive, or file i.
  std::variant<vq::zip::ZipArchive, vq::lzh::LzhArchive, FloppyFiles> source;
};

// Depth first, each directory before what it holds. The tree holds only
// entries with valid 8.3 names, so "." and ".." never appear.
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

std::expected<OpenedContainer, ContainerError> open_fat12_volume(Bytes bytes, ContainerKind kind) {
  auto image = open_disk_image(bytes);
  if (!image) {
    // A file of no floppy size and without MSA or STX magic is simply not
    // a floppy image.
    if (image.error().is<DiskError::UnknownGeometry>()) return refuse(ContainerError::NotAContainer{});
    return refuse(ContainerError::DiskImage{std::move(image.error())});
  }
  // The reader refuses with "unsupported or inconsistent FAT12 geometry"
  // when the boot sector gives no geometry it can mount.
  auto tree = vq::fat12::read_fat12_files(image->data);
  if (!tree) return refuse(ContainerError::Fat12{std::move(tree.error())});
  OpenedContainer out{kind, {}, FloppyFiles{}};
  flatten_tree(*tree, "", out);
  return out;
}

std::expected<OpenedContainer, ContainerError> open_any(Bytes bytes) {
  const auto kind = sniff_container_kind(bytes);
  if (!kind) return refuse(ContainerError::NotAContainer{});
  switch (*kind) {
    case ContainerKind::Zip: {
      auto zip = vq::zip::read_zip_archive(bytes);
      if (!zip) return refuse(ContainerError::Zip{std::move(zip.error())});
      OpenedContainer out{*kind, {}, *zip};
      for (const vq::zip::ZipEntry& e : zip->entries) {
        out.entries.push_back({without_trailing_slashes(e.name), vq::zip::zip_entry_is_dir(e)});
      }
      return out;
    }
    case ContainerKind::Lzh: {
      auto lzh = vq::lzh::read_lzh_archive(bytes);
      if (!lzh) return refuse(ContainerError::Lzh{std::move(lzh.error())});
      OpenedContainer out{*kind, {}, *lzh};
      for (const vq::lzh::LzhMember& m : lzh->members) {
        out.entries.push_back({without_trailing_slashes(m.name), m.method == "-lhd-"});
      }
      return out;
    }
    case ContainerKind::St:
    case ContainerKind::Msa:
    case ContainerKind::Stx:
      return open_fat12_volume(bytes, *kind);
  }
  return refuse(ContainerError::NotAContainer{});
}

// The index of the entry that `wanted` (a normalised path) names. Entry
// paths are compared in their normalised form too; one that does not
// normalise ("../X", "/X") matches nothing.
std::expected<std::size_t, ContainerError> find_member(const std::vector<ContainerEntry>& entries,
                                                       const std::string& wanted) {
  std::vector<std::size_t> exact;
  std::vector<std::size_t> folded;
  bool exact_dir = false;
  bool folded_dir = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto path = normalise_member_path(entries[i].path);
    if (!path) continue;
    if (*path == wanted) {
      if (entries[i].is_dir) {
        exact_dir = true;
      } else {
        exact.push_back(i);
      }
    } else if (vq::equals_ascii_nocase(*path, wanted)) {
      if (entries[i].is_dir) {
        folded_dir = true;
      } else {
        folded.push_back(i);
      }
    }
  }
  if (exact.size() == 1) return exact.front();
  if (exact.size() > 1) return refuse(ContainerError::Ambiguous{wanted});
  if (exact_dir) return refuse(ContainerError::IsDirectory{wanted});
  if (folded.size() == 1) return folded.front();
  if (folded.size() > 1) return refuse(ContainerError::Ambiguous{wanted});
  if (folded_dir) return refuse(ContainerError::IsDirectory{wanted});
  return refuse(ContainerError::NoMember{wanted});
}

}  // namespace

std::string ContainerError::message() const {
  using E = ContainerError;
  return std::visit(
      Overload{
          [](const E::NotAContainer&) {
            return std::string(
                "not a ZIP, LZH or FAT12 container (this tool reads ZIP and LZH archives, and .ST, .MSA or .STX "
                "floppy images holding a FAT12 file system)");
          },
          [](const E::Unsupported& e) {
            return fmt::format("member extraction from {} containers is not supported yet",
                               container_kind_name(e.kind));
          },
          [](const E::InvalidPath& e) { return fmt::format("invalid container member path {}", e.path); },
          [](const E::NoMember& e) { return fmt::format("no container member {}", e.path); },
          [](const E::Ambiguous& e) {
            return fmt::format("container member {} is ambiguous (multiple case-insensitive matches)", e.path);
          },
          [](const E::IsDirectory& e) {
            return fmt::format("container member {} is a directory, not a file", e.path);
          },
          [](const E::Zip& e) { return "ZIP: " + e.error.message(); },
          [](const E::Lzh& e) { return "LZH: " + e.error.message(); },
          [](const E::DiskImage& e) { return "disk image: " + e.error.message(); },
          [](const E::Fat12& e) { return "FAT12: " + e.error.message(); },
      },
      value);
}

std::optional<ContainerKind> sniff_container_kind(Bytes bytes) {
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

std::expected<std::vector<ContainerEntry>, ContainerError> list_container_members(Bytes bytes) {
  auto opened = open_any(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::move(opened->entries);
}

std::expected<ContainerMember, ContainerError> open_container_member(Bytes container, std::string_view path) {
  // The kind and the path are judged before anything is decoded.
  const auto kind = sniff_container_kind(container);
  if (!kind) return refuse(ContainerError::NotAContainer{});
  const auto wanted = normalise_member_path(path);
  if (!wanted) return refuse(ContainerError::InvalidPath{std::string(path)});
  auto opened = open_any(container);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const auto index = find_member(opened->entries, *wanted);
  if (!index) return std::unexpected(index.error());
  // The member's own path, in the letter case the container stores.
  ContainerMember member{normalise_member_path(opened->entries[*index].path).value_or(*wanted), std::string(path), {},
                         *kind};
  if (auto* zip = std::get_if<vq::zip::ZipArchive>(&opened->source)) {
    auto bytes = vq::zip::extract_zip_entry_default(*zip, zip->entries[*index]);
    if (!bytes) return refuse(ContainerError::Zip{std::move(bytes.error())});
    member.bytes = std::move(*bytes);
  } else if (auto* lzh = std::get_if<vq::lzh::LzhArchive>(&opened->source)) {
    auto bytes = vq::lzh::extract_lzh_member(*lzh, lzh->members[*index]);
    if (!bytes) return refuse(ContainerError::Lzh{std::move(bytes.error())});
    member.bytes = std::move(*bytes);
  } else {
    member.bytes = std::move(std::get<FloppyFiles>(opened->source)[*index]);
  }
  return member;
}

std::string escape_member_path(std::string_view path) { return vq::escape_terminal_controls(path); }

}  // namespace zuviz::disk
