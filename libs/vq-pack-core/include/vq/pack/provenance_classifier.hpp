// Deriving a packer version's provenance class from what it was built
// against: a link record and the paths of its reference files inside a
// reference tree. Every rule works on the text of the paths.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/pack/provenance.hpp"

namespace vq::pack {

// A reference a version was built against; only its path is classified.
struct Reference {
  std::optional<std::string> path;
  friend bool operator==(const Reference&, const Reference&) = default;
};

// How a version is linked to the code it reproduces ("linked_c" or
// "linked_asm") and the references that went into it.
struct LinkRecord {
  std::string kind;
  std::vector<Reference> references;
  std::optional<Reference> extra;
  friend bool operator==(const LinkRecord&, const LinkRecord&) = default;
};

// One file of a reference tree: the path that is reported (and whose file
// name is tested) and the path that is compared with the excluded ones.
struct ReferenceFile {
  std::filesystem::path listed;
  std::filesystem::path match;
};

// Lexical only: "." components go, ".." takes back the last component kept
// (never a root), everything else stays. Nothing is looked up on disk.
std::filesystem::path normalise_path(const std::filesystem::path& path);

// True when the components of `base` lead those of `path`, both
// normalised; a path is within itself.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// Below `root`: THIRD/PACKERS/<NAME> (the packer's own folder of outside
// material, NAME in upper case) is experimental, the rest of THIRD is a
// reimplementation, the tool family's own reference documents are verified;
// anything else, or no path, has no class.
std::optional<ProvenanceClass> classify_reference(const std::filesystem::path& root, std::string_view packer,
                                                  const Reference& reference);

// The weakest class among the record's classified references (the extra
// one included): reimplementation before experimental before verified.
// Without any, a C link is byte-exact, and an assembler link byte-exact or,
// with `asm_verified`, verified. A record of another kind has no class.
std::optional<ProvenanceClass> classify_link_record(const std::filesystem::path& root, std::string_view packer,
                                                    const LinkRecord& record, bool asm_verified);

// The listed paths of the source files (.s, .c, .asm, .inc in any letter
// case) whose match paths are not excluded, sorted component by component.
std::vector<std::filesystem::path> list_reference_sources(std::span<const ReferenceFile> files,
                                                          std::span<const std::filesystem::path> excluded);

}  // namespace vq::pack
