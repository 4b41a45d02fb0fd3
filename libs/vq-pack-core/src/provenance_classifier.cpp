// Reference trees are described, not visited: every rule here works on the
// text of the paths, so a tree that is not on this machine classifies the
// same as one that is.
#include "vq/pack/provenance_classifier.hpp"

#include <algorithm>
#include <array>
#include <compare>

#include "vq/base/text.hpp"

namespace vq::pack {
namespace {

namespace fs = std::filesystem;

// The components as the rules see them: a root, a leading ".", "..", or a
// name. Empty components (doubled or trailing separators) and "." after the
// first component are not components at all.
enum class Kind : std::uint8_t { root = 0, current = 1, parent = 2, name = 3 };
struct Component {
  Kind kind;
  std::string text;
  friend bool operator==(const Component&, const Component&) = default;
  friend std::strong_ordering operator<=>(const Component& a, const Component& b) {
    if (auto c = a.kind <=> b.kind; c != 0) return c;
    return a.text <=> b.text;
  }
};
using Components = std::vector<Component>;

Components components(const fs::path& path) {
  Components out;
  for (const fs::path& element : path) {
    const std::string& s = element.native();
    if (s.empty()) continue;
    if (s == ".") {
      if (out.empty()) out.push_back({Kind::current, s});
      continue;
    }
    if (element.has_root_directory() || element.has_root_name()) {
      out.push_back({Kind::root, s});
    } else if (s == "..") {
      out.push_back({Kind::parent, s});
    } else {
      out.push_back({Kind::name, s});
    }
  }
  return out;
}

Components normalised(const fs::path& path) {
  Components out;
  for (Component& c : components(path)) {
    if (c.kind == Kind::current) continue;
    if (c.kind == Kind::parent) {
      if (!out.empty() && out.back().kind != Kind::root) out.pop_back();
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool leads(const Components& base, const Components& path) {
  return base.size() <= path.size() && std::equal(base.begin(), base.end(), path.begin());
}

// The tool family's own reference documents, below the root.
constexpr std::array<std::string_view, 5> kOwnReferenceDocs = {"VQ", "PACK", "docs", "REFS", "SPECS"};

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_source_name(std::string_view upper) {
  return upper.ends_with(".S") || upper.ends_with(".C") || upper.ends_with(".ASM") || upper.ends_with(".INC");
}

}  // namespace

fs::path normalise_path(const fs::path& path) {
  fs::path out;
  for (const Component& c : normalised(path)) out /= c.text;
  return out;
}

bool path_is_within(const fs::path& path, const fs::path& base) { return leads(normalised(base), normalised(path)); }

std::optional<ProvenanceClass> classify_reference(const fs::path& root, std::string_view packer,
                                                  const Reference& reference) {
  if (!reference.path) return std::nullopt;
  const fs::path path(*reference.path);
  const fs::path third = root / "THIRD";
  if (path_is_within(path, third / "PACKERS" / upper_ascii(packer))) return ProvenanceClass::experimental;
  if (path_is_within(path, third)) return ProvenanceClass::reimplementation;
  fs::path docs = root;
  for (std::string_view part : kOwnReferenceDocs) docs /= part;
  if (path_is_within(path, docs)) return ProvenanceClass::verified;
  return std::nullopt;
}

std::optional<ProvenanceClass> classify_link_record(const fs::path& root, std::string_view packer,
                                                    const LinkRecord& record, bool asm_verified) {
  const bool c_link = record.kind == "linked_c";
  if (!c_link && record.kind != "linked_asm") return std::nullopt;
  bool experimental = false;
  bool verified = false;
  const auto weigh = [&](const Reference& r) {
    const auto c = classify_reference(root, packer, r);
    if (c == ProvenanceClass::reimplementation) return true;
    experimental |= c == ProvenanceClass::experimental;
    verified |= c == ProvenanceClass::verified;
    return false;
  };
  for (const Reference& r : record.references) {
    if (weigh(r)) return ProvenanceClass::reimplementation;
  }
  if (record.extra && weigh(*record.extra)) return ProvenanceClass::reimplementation;
  if (experimental) return ProvenanceClass::experimental;
  if (verified) return ProvenanceClass::verified;
  if (c_link) return ProvenanceClass::byte_exact;
  return asm_verified ? ProvenanceClass::verified : ProvenanceClass::byte_exact;
}

std::vector<fs::path> list_reference_sources(std::span<const ReferenceFile> files, std::span<const fs::path> excluded) {
  std::vector<Components> excluded_components;
  excluded_components.reserve(excluded.size());
  for (const fs::path& p : excluded) excluded_components.push_back(components(p));
  struct Found {
    Components key;
    fs::path path;
  };
  std::vector<Found> found;
  for (const ReferenceFile& f : files) {
    Components listed = components(f.listed);
    if (listed.empty() || listed.back().kind != Kind::name) continue;
    const std::string upper = upper_ascii(utf8_lossy(listed.back().text));
    if (!is_source_name(upper)) continue;
    const Components match = components(f.match);
    if (std::find(excluded_components.begin(), excluded_components.end(), match) != excluded_components.end()) continue;
    found.push_back({std::move(listed), f.listed});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
  std::vector<fs::path> out;
  out.reserve(found.size());
  for (Found& f : found) out.push_back(std::move(f.path));
  return out;
}

}  // namespace vq::pack
