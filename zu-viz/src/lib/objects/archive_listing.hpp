// The members of a GNU ar archive of m68k objects turned into the tool's
// products: the member table, the listing of every member or of one, the
// inspect report of one member as text or JSON, the normalised listing of
// every member, the summary records of a JSON run and the per-member C
// calling-contract records. Member names are only ever shown, never used as
// paths.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/dis_error.hpp"
#include "core/input_kind.hpp"
#include "objects/object_loaders.hpp"
#include "report/archive_report.hpp"
#include "report/inspect_selection.hpp"
#include "vq/ar/archive.hpp"
#include "vq/link/object.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {

struct DisOptions;

// The value of `--archive-member`: a 0-based position among the members in
// file order, or a name compared byte for byte.
struct MemberSelector {
  std::optional<std::uint64_t> index;  // none: select by `name`
  std::string name;

  friend bool operator==(const MemberSelector&, const MemberSelector&) = default;
};

// A selected member, loaded.
struct SelectedMember {
  std::vector<std::string> warnings;  // the archive's
  std::vector<std::string> object_warnings;  // the member's reader's
  vq::link::ObjectFile object;
  vq::link::ObjectRows rows;
  std::string name;
  MemberObjectKind object_kind = MemberObjectKind::Elf;
  InputKind input_kind = InputKind::Elf;
};

// "ELF32-BE m68k", "DRI/GST m68k", "a.out OMAGIC m68k", "GST m68k": the
// heading of a member in the listing of a whole archive.
std::string_view archive_listing_format_name(MemberObjectKind kind);

// Every error is an archive error ("archive: ...") but where said.
std::expected<vq::ar::ArArchive, DisError> open_archive(std::span<const std::uint8_t> bytes);

// Trimmed of white space; digits only (ASCII) is an index, anything else a
// name, so a member named "12" is reachable only by its position.
std::expected<MemberSelector, DisError> parse_member_selector(std::string_view text);

// By name, the first member of that name.
std::expected<vq::ar::ArMember, DisError> select_archive_member(const vq::ar::ArArchive& archive,
                                                                const MemberSelector& selector);

// The member's data under the loader of its sniffed kind; a loader error
// is passed on as it is.
std::expected<vq::link::ObjectFile, DisError> load_member_object(std::span<const std::uint8_t> data,
                                                                 InputKind kind);

std::expected<SelectedMember, DisError> load_selected_member(std::span<const std::uint8_t> bytes,
                                                             const MemberSelector& selector);

// The bare inspect report of an archive: its warnings, a heading and one row
// per member.
std::expected<std::string, DisError> list_archive_members(std::span<const std::uint8_t> bytes);

std::expected<ArchiveReport, DisError> summarise_archive(std::span<const std::uint8_t> bytes);

// kind, member_count, members, warnings (also when empty).
std::expected<nlohmann::json, DisError> archive_summary_to_json(std::span<const std::uint8_t> bytes);

// Every member in file order; a member that does not load or is no object
// gets a comment line and the next one follows. Refused (shown without the
// archive prefix) when the options carry C calling contracts.
std::expected<std::string, DisError> disassemble_archive(std::span<const std::uint8_t> bytes,
                                                         const DisOptions& options);

std::expected<std::string, DisError> disassemble_selected_member(std::span<const std::uint8_t> bytes,
                                                                 const MemberSelector& selector,
                                                                 const DisOptions& options);

std::expected<std::string, DisError> inspect_member_text(std::span<const std::uint8_t> bytes,
                                                         const MemberSelector& selector,
                                                         const InspectSelection& selection);

// The member's object report with kind "Archive", the member's name and
// kind, and the archive's warnings when it has any.
std::expected<nlohmann::json, DisError> inspect_member_json(std::span<const std::uint8_t> bytes,
                                                            const MemberSelector& selector,
                                                            const InspectSelection& selection);

// Nothing ends the listing once the archive has been read.
std::expected<std::string, DisError> normalise_archive(std::span<const std::uint8_t> bytes,
                                                       const DisOptions& options);
std::expected<std::string, DisError> normalise_archive_default(std::span<const std::uint8_t> bytes);

// One record per member (only the selected one with a selector) with the C
// annotations and routine details of its listing, or why it has none.
std::expected<std::vector<ArchiveMemberDetail>, DisError> collect_member_contracts(
    std::span<const std::uint8_t> bytes, const std::optional<MemberSelector>& selector, const DisOptions& options);

}  // namespace zuviz
