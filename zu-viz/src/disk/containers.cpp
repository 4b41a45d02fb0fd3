#include "disk/containers.hpp"

#include <fmt/format.h>

#include <utility>

#include "report/table.hpp"
#include "vq/base/ascii.hpp"
#include "vq/atari_text/st_charset.hpp"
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

// The first header of an LZH archive whose checksum is wrong: the method id
// of a level-0 or level-1 header ("-lh5-", "-lz5-") is there, but the probe
// refused it. Taken for an LZH archive, so that the run names the damage
// instead of calling the file no container at all.
bool is_damaged_lzh_header(Bytes bytes) {
  if (bytes.size() <= 20 || bytes[2] != '-' || bytes[3] != 'l' || bytes[6] != '-') return false;
  if (bytes[4] != 'h' && bytes[4] != 'z') return false;
  return bytes[20] <= 1 && !vq::lzh::probe_lzh_header(bytes);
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
  // What the volume walk left out, as the listing says it.
  std::optional<std::string> truncation;
  // The FAT12 paths whose names are no 8.3 names.
  std::vector<std::string> raw_names;
};

// What is wrong with a FAT12 file's chain, in the words of a warning.
std::string chain_damage_reason(const vq::fat12::ChainDamage& d) {
  using Kind = vq::fat12::ChainDamage::Kind;
  const auto clusters = [](std::uint64_t n) { return fmt::format("{} cluster{}", n, n == 1 ? "" : "s"); };
  switch (d.kind) {
    case Kind::StartOutOfRange:
      return fmt::format("its start cluster {} is outside the volume (clusters 2 to {})", d.cluster, d.last_cluster);
    case Kind::LinkOutOfRange:
      return fmt::format("its cluster chain links to cluster {}, outside the volume (clusters 2 to {}), after {}",
                         d.cluster, d.last_cluster, clusters(d.chain_clusters));
    case Kind::Loop:
      return fmt::format("its cluster chain loops back to cluster {} after {}", d.cluster, clusters(d.chain_clusters));
    case Kind::PastImage:
      return fmt::format("its cluster chain of {} runs past the end of the image", clusters(d.chain_clusters));
    case Kind::SizePastVolume:
      return fmt::format("its size field ({} bytes) is more than the whole volume holds; its chain has {}",
                         format_grouped_decimal(d.declared_size), clusters(d.chain_clusters));
    case Kind::ShortChain:
      break;
  }
  return fmt::format("its cluster chain ends after {}, short of its size field ({} bytes)", clusters(d.chain_clusters),
                     format_grouped_decimal(d.declared_size));
}

// The warnings of a FAT12 file read out of `image` as `given` bytes.
std::vector<std::string> fat12_member_warnings(Bytes image, const std::string& path, std::size_t given) {
  const auto geometry = vq::fat12::read_fat12_geometry(image);
  const auto entry = vq::fat12::find_fat12_entry(image, path);
  if (!geometry || !entry) return {};
  const auto damage = vq::fat12::file_chain_damage(vq::fat12::Fat12Volume{image, *geometry}, *entry);
  if (!damage) return {};
  return {fmt::format("{} is damaged: {}; extracted {} of {} bytes", escape_member_path(path),
                      chain_damage_reason(*damage), format_grouped_decimal(given),
                      format_grouped_decimal(damage->declared_size))};
}

// A name whose bytes make no 8.3 name, as text: bytes past ASCII are the
// characters of the ST's set, control bytes stay (every output escapes
// them, and a path typed with those escapes finds them again), and the two
// path separators are written "\x{2f}" and "\x{5c}" so that the name stays
// one part of its path.
std::string raw_name_text(std::string_view raw) {
  std::string out;
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      vq::append_utf8(out, vq::atari_text::atari_st_high_half[b - 0x80]);
    } else if (c == '/' || c == '\\') {
      out += fmt::format("\\x{{{:02x}}}", b);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Depth first, each directory before what it holds. The tree leaves out the
// "." and ".." links; an entry whose bytes make no 8.3 name comes with them
// as they stand, and its path is noted for the listing's warning.
void flatten_tree(std::vector<vq::fat12::Fat12Node>& nodes, const std::string& prefix, OpenedContainer& out) {
  auto& files = std::get<FloppyFiles>(out.source);
  for (vq::fat12::Fat12Node& node : nodes) {
    // Short names are bytes of the Atari character set; a listing and the
    // JSON record need text.
    std::string path = prefix + (node.raw_name ? raw_name_text(node.name) : vq::utf8_lossy(node.name));
    out.entries.push_back({path, node.is_directory()});
    if (node.raw_name) out.raw_names.push_back(path);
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
  auto tree = vq::fat12::read_fat12_tree(image->data);
  if (!tree) return refuse(ContainerError::Fat12{std::move(tree.error())});
  OpenedContainer out{kind, {}, FloppyFiles{}, std::nullopt, {}};
  flatten_tree(tree->nodes, "", out);
  if (tree->budget_exhausted) {
    out.truncation = fmt::format("the volume's tree is cut after {} entries: the walk's budget is spent",
                                 format_grouped_decimal(out.entries.size()));
  } else if (tree->depth_cut) {
    out.truncation = fmt::format("directories deeper than {} levels are not listed", vq::fat12::kMaxTreeDepth);
  }
  return out;
}

std::expected<OpenedContainer, ContainerError> open_any(Bytes bytes) {
  const auto kind = sniff_container_kind(bytes);
  if (!kind) return refuse(ContainerError::NotAContainer{});
  switch (*kind) {
    case ContainerKind::Zip: {
      auto zip = vq::zip::read_zip_archive(bytes);
      if (!zip) return refuse(ContainerError::Zip{std::move(zip.error())});
      OpenedContainer out{*kind, {}, *zip, std::nullopt, {}};
      for (const vq::zip::ZipEntry& e : zip->entries) {
        out.entries.push_back({without_trailing_slashes(e.name), vq::zip::zip_entry_is_dir(e)});
      }
      return out;
    }
    case ContainerKind::Lzh: {
      if (is_damaged_lzh_header(bytes)) {
        return refuse(ContainerError::Lzh{vq::lzh::LzhError::of(vq::lzh::LzhErrorKind::HeaderChecksum)});
      }
      auto lzh = vq::lzh::read_lzh_archive(bytes);
      if (!lzh) return refuse(ContainerError::Lzh{std::move(lzh.error())});
      OpenedContainer out{*kind, {}, *lzh, std::nullopt, {}};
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
          [](const E::InvalidPath& e) {
            return fmt::format("invalid container member path {}", escape_member_path(e.path));
          },
          [](const E::NoMember& e) { return fmt::format("no container member {}", escape_member_path(e.path)); },
          [](const E::Ambiguous& e) {
            return fmt::format("container member {} is ambiguous (multiple case-insensitive matches)",
                               escape_member_path(e.path));
          },
          [](const E::IsDirectory& e) {
            return fmt::format("container member {} is a directory, not a file", escape_member_path(e.path));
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
  if (vq::lzh::probe_lzh_header(bytes) || is_damaged_lzh_header(bytes)) return ContainerKind::Lzh;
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

std::expected<ContainerListing, ContainerError> read_container_listing(Bytes bytes) {
  auto opened = open_any(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return ContainerListing{std::move(opened->entries), std::move(opened->truncation),
                          std::move(opened->raw_names)};
}

std::expected<ContainerMember, ContainerError> open_container_member(Bytes container, std::string_view path) {
  // The kind and the path are judged before anything is decoded.
  const auto kind = sniff_container_kind(container);
  if (!kind) return refuse(ContainerError::NotAContainer{});
  // A path the tool showed with its control characters escaped names the
  // member too, once the path as typed has matched nothing. It is undone
  // before it is split: the escapes' backslashes are no separators.
  const auto wanted = normalise_member_path(path);
  const std::optional<std::string> raw = unescape_member_path(path);
  const auto raw_wanted = raw ? normalise_member_path(*raw) : std::nullopt;
  if (!wanted && !raw_wanted) return refuse(ContainerError::InvalidPath{std::string(path)});
  auto opened = open_any(container);
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::expected<std::size_t, ContainerError> index = refuse(ContainerError::NoMember{raw_wanted.value_or("")});
  if (wanted) index = find_member(opened->entries, *wanted);
  if (!index && index.error().is<ContainerError::NoMember>() && raw_wanted) {
    index = find_member(opened->entries, *raw_wanted);
  }
  if (!index) return std::unexpected(index.error());
  // The member's own path, in the letter case the container stores.
  ContainerMember member{normalise_member_path(opened->entries[*index].path).value_or(wanted.value_or(*raw_wanted)),
                         std::string(path), {}, *kind, {}};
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
    // The volume reader gives what a damaged chain holds; the run says so.
    auto image = open_disk_image(container);
    if (image) member.warnings = fat12_member_warnings(image->data, member.path, member.bytes.size());
  }
  return member;
}

std::optional<InvisibleChar> invisible_char_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  const unsigned lead = byte(0);
  if (lead == 0xC2 && (byte(1) <= 0x9F || byte(1) == 0xAD) && byte(1) >= 0x80) return InvisibleChar{byte(1), 2};
  if (lead == 0xD8 && byte(1) == 0x9C) return InvisibleChar{0x061C, 2};
  if (lead == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return InvisibleChar{0xFEFF, 3};
  if (lead != 0xE2 || byte(2) < 0x80 || byte(2) > 0xBF) return std::nullopt;
  const std::uint32_t code = 0x2000u | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  const bool invisible = (byte(1) == 0x80 || byte(1) == 0x81) &&
                         ((code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
                          (code >= 0x2060 && code <= 0x2064) || (code >= 0x2066 && code <= 0x206F));
  if (!invisible) return std::nullopt;
  return InvisibleChar{code, 3};
}

std::string escape_member_path(std::string_view path) {
  const std::string shown = vq::escape_terminal_controls(path);
  std::string out;
  out.reserve(shown.size());
  for (std::size_t at = 0; at < shown.size();) {
    if (const auto c = invisible_char_at(shown, at)) {
      out += fmt::format("\\u{{{:x}}}", c->code);
      at += c->length;
    } else {
      out += shown[at++];
    }
  }
  return out;
}

std::optional<std::string> unescape_member_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  bool any = false;
  for (std::size_t at = 0; at < path.size();) {
    // "\u{" and one to four hex digits of an invisible character, "}".
    const std::size_t close = path.compare(at, 3, "\\u{") == 0 ? path.find('}', at + 3) : std::string_view::npos;
    if (close != std::string_view::npos && close - at - 3 >= 1 && close - at - 3 <= 4) {
      std::uint32_t code = 0;
      bool hex = true;
      for (const char c : path.substr(at + 3, close - at - 3)) {
        const int d = vq::hex_digit_value(static_cast<unsigned char>(c));
        hex = hex && d >= 0;
        code = code * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
      }
      std::string encoded;
      if (hex) vq::append_utf8(encoded, static_cast<char32_t>(code));
      if (const auto c = invisible_char_at(encoded, 0); c && c->code == code && c->length == encoded.size()) {
        out += encoded;
        at = close + 1;
        any = true;
        continue;
      }
    }
    out.push_back(path[at++]);
  }
  if (auto rest = vq::unescape_terminal_controls(out)) return rest;
  if (!any) return std::nullopt;
  return out;
}

}  // namespace zuviz::disk
