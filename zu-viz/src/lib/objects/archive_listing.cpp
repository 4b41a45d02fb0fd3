#include "objects/archive_listing.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dis_options.hpp"
#include "input/sniff.hpp"
#include "objects/elf_report.hpp"
#include "objects/object_listing.hpp"
#include "objects/object_inspect.hpp"
#include "objects/object_normalise.hpp"
#include "objects/object_products.hpp"
#include "objects/object_unlisted.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

using vq::ar::ArArchive;
using vq::ar::ArMember;

constexpr std::string_view kContractsNeedMember = "C contracts require a selected archive member";

std::vector<ArMember> members_of(const ArArchive& archive) {
  std::vector<ArMember> members;
  members.reserve(archive.members.size());
  for (const vq::ar::ArMemberEntry& entry : archive.members) members.push_back(vq::ar::member_view(archive, entry));
  return members;
}

void append_warnings(std::string& out, std::span<const std::string> warnings) {
  for (const std::string& warning : warnings) out += fmt::format("; warning: {}\n", warning);
}

bool all_ascii_digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

DisError not_inspectable(InputKind kind) {
  return DisError::archive(fmt::format("member format not inspectable ({})", input_kind_name(kind)));
}

}  // namespace

std::string_view archive_listing_format_name(MemberObjectKind kind) {
  switch (kind) {
    case MemberObjectKind::Elf: return "ELF32-BE m68k";
    case MemberObjectKind::Dri: return "DRI/GST m68k";
    case MemberObjectKind::Aout: return "a.out OMAGIC m68k";
    case MemberObjectKind::Gst: break;
  }
  return "GST m68k";
}

std::expected<ArArchive, DisError> open_archive(std::span<const std::uint8_t> bytes) {
  auto archive = vq::ar::parse_ar_archive(bytes);
  if (!archive) return std::unexpected(DisError::archive(archive.error().message()));
  return std::move(*archive);
}

std::expected<MemberSelector, DisError> parse_member_selector(std::string_view text) {
  const std::string_view trimmed = vq::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(DisError::archive("--archive-member requires a name or 0-based index"));
  if (!all_ascii_digits(trimmed)) return MemberSelector{.index = std::nullopt, .name = std::string(trimmed)};
  std::uint64_t index = 0;
  for (const char c : trimmed) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (index > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::unexpected(DisError::archive(fmt::format("invalid archive member index: {}", trimmed)));
    }
    index = index * 10 + digit;
  }
  return MemberSelector{.index = index, .name = {}};
}

std::expected<ArMember, DisError> select_archive_member(const ArArchive& archive, const MemberSelector& selector) {
  const std::size_t count = archive.members.size();
  if (selector.index) {
    if (*selector.index >= count) {
      return std::unexpected(
          DisError::archive(fmt::format("archive member index {} out of range ({} members)", *selector.index, count)));
    }
    return vq::ar::member_view(archive, archive.members[static_cast<std::size_t>(*selector.index)]);
  }
  // A name is matched as typed first, then in the raw form of its shown
  // form, so that a name the tool printed with escapes can be typed back.
  const std::optional<std::string> unescaped = vq::unescape_terminal_controls(selector.name);
  std::optional<ArMember> by_shown_form;
  std::string available;
  for (const vq::ar::ArMemberEntry& entry : archive.members) {
    const ArMember member = vq::ar::member_view(archive, entry);
    if (member.name == selector.name) return member;
    if (unescaped && member.name == *unescaped && !by_shown_form) by_shown_form = member;
    if (!available.empty()) available += ", ";
    available += vq::escape_terminal_controls(member.name);
  }
  if (by_shown_form) return *by_shown_form;
  return std::unexpected(DisError::archive(fmt::format("archive has no member {}; available: {}",
                                                       vq::escape_terminal_controls(selector.name), available)));
}

std::expected<vq::link::ObjectFile, DisError> load_member_object(std::span<const std::uint8_t> data, InputKind kind,
                                                                std::vector<std::string>* warnings) {
  const std::optional<MemberObjectKind> object_kind = member_object_kind(kind);
  if (!object_kind) return std::unexpected(not_inspectable(kind));
  return load_object(*object_kind, data, warnings);
}

std::expected<vq::link::ObjectFile, DisError> load_member_object(std::span<const std::uint8_t> data, InputKind kind) {
  return load_member_object(data, kind, nullptr);
}

// What a member's listing cannot show of its relocations, with what its
// reader warned about, as the archive's own warnings are written.
void append_member_warnings(std::string& out, std::span<const std::string> reader_warnings,
                            const vq::link::ObjectFile& object, bool shows_relocations) {
  append_warnings(out, reader_warnings);
  if (shows_relocations) append_warnings(out, unlisted_relocation_warnings(object));
}

std::expected<SelectedMember, DisError> load_selected_member(std::span<const std::uint8_t> bytes,
                                                             const MemberSelector& selector) {
  auto archive = open_archive(bytes);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto member = select_archive_member(*archive, selector);
  if (!member) return std::unexpected(std::move(member.error()));
  const InputKind kind = sniff_input_kind(member->data);
  std::vector<std::string> object_warnings;
  auto object = load_member_object(member->data, kind, &object_warnings);
  if (!object) return std::unexpected(std::move(object.error()));
  SelectedMember selected;
  selected.object_warnings = std::move(object_warnings);
  selected.warnings = archive->warnings;
  selected.rows = vq::link::object_rows(*object);
  selected.object = std::move(*object);
  selected.name = std::string(member->name);
  selected.object_kind = *member_object_kind(kind);
  selected.input_kind = kind;
  return selected;
}

std::expected<std::string, DisError> list_archive_members(std::span<const std::uint8_t> bytes) {
  auto archive = open_archive(bytes);
  if (!archive) return std::unexpected(std::move(archive.error()));
  std::string out;
  append_warnings(out, archive->warnings);
  out += fmt::format("=== GNU ar archive ({} members) ===\n", archive->members.size());
  for (const ArMember& member : members_of(*archive)) {
    const std::string_view kind = input_kind_description(sniff_input_kind(member.data));
    out += fmt::format("{:<24} {:<20} {:>8} bytes\n", vq::escape_terminal_controls(member.name), kind, member.data.size());
  }
  return out;
}

std::expected<ArchiveReport, DisError> summarise_archive(std::span<const std::uint8_t> bytes) {
  auto archive = open_archive(bytes);
  if (!archive) return std::unexpected(std::move(archive.error()));
  ArchiveReport report;
  for (const ArMember& member : members_of(*archive)) {
    report.members.push_back(ArchiveMemberSummary{
        .name = std::string(member.name),
        .kind = std::string(input_kind_description(sniff_input_kind(member.data))),
        .bytes = member.data.size()});
  }
  report.warnings = std::move(archive->warnings);
  return report;
}

std::expected<nlohmann::json, DisError> archive_summary_to_json(std::span<const std::uint8_t> bytes) {
  auto report = summarise_archive(bytes);
  if (!report) return std::unexpected(std::move(report.error()));
  nlohmann::json j = nlohmann::json::object();
  j["kind"] = report->kind;
  j["member_count"] = report->members.size();
  nlohmann::json members = nlohmann::json::array();
  for (const ArchiveMemberSummary& member : report->members) members.push_back(to_json_value(member));
  j["members"] = std::move(members);
  j["warnings"] = report->warnings;
  return j;
}

std::expected<std::string, DisError> disassemble_archive(std::span<const std::uint8_t> bytes,
                                                         const DisOptions& options) {
  if (!options.c_contracts.empty()) return std::unexpected(DisError::message(std::string(kContractsNeedMember)));
  auto archive = open_archive(bytes);
  if (!archive) return std::unexpected(std::move(archive.error()));
  std::string out;
  append_warnings(out, archive->warnings);
  for (const ArMember& member : members_of(*archive)) {
    out += fmt::format("===== {} =====\n", vq::escape_terminal_controls(member.name));
    const InputKind kind = sniff_input_kind(member.data);
    if (const std::optional<MemberObjectKind> object_kind = member_object_kind(kind)) {
      std::vector<std::string> warnings;
      auto object = load_object(*object_kind, member.data, &warnings);
      if (!object) {
        out += fmt::format("; error: {}\n", object.error().message());
      } else {
        auto text = render_object_listing_text(*object, options, archive_listing_format_name(*object_kind));
        if (!text) return std::unexpected(std::move(text.error()));
        append_member_warnings(out, warnings, *object, options.annotate_externs);
        out += *text;
      }
    } else {
      out += fmt::format("; member format not disassemblable ({}); skipping\n", input_kind_name(kind));
    }
    out += '\n';
  }
  return out;
}

std::expected<std::string, DisError> disassemble_selected_member(std::span<const std::uint8_t> bytes,
                                                                 const MemberSelector& selector,
                                                                 const DisOptions& options) {
  auto member = load_selected_member(bytes, selector);
  if (!member) return std::unexpected(std::move(member.error()));
  std::string out;
  append_warnings(out, member->warnings);
  out += fmt::format("===== {} =====\n", vq::escape_terminal_controls(member->name));
  auto text = render_object_listing_text(member->object, options, object_kind_name(member->object_kind));
  if (!text) return std::unexpected(std::move(text.error()));
  append_member_warnings(out, member->object_warnings, member->object, options.annotate_externs);
  out += *text;
  out += '\n';
  return out;
}

std::expected<std::string, DisError> inspect_member_text(std::span<const std::uint8_t> bytes,
                                                         const MemberSelector& selector,
                                                         const InspectSelection& selection) {
  auto member = load_selected_member(bytes, selector);
  if (!member) return std::unexpected(std::move(member.error()));
  std::string out;
  append_warnings(out, member->warnings);
  out += fmt::format("=== archive member {} ({}) ===\n", vq::escape_terminal_controls(member->name), input_kind_description(member->input_kind));
  out += render_object_inspect(member->object, member->rows, selection, object_kind_name(member->object_kind));
  return out;
}

std::expected<nlohmann::json, DisError> inspect_member_json(std::span<const std::uint8_t> bytes,
                                                            const MemberSelector& selector,
                                                            const InspectSelection& selection) {
  auto member = load_selected_member(bytes, selector);
  if (!member) return std::unexpected(std::move(member.error()));
  const ElfReport report = build_object_report(member->rows, object_kind_name(member->object_kind),
                                               member->object.e_type, member->object.entry, selection,
                                               &member->object);
  nlohmann::json j = to_json_value(report);
  if (!j.is_object()) return std::unexpected(DisError::archive("internal: member inspect not an object"));
  j["schema"] = 1;
  j["kind"] = "Archive";
  j["member"] = member->name;
  j["member_object_kind"] = std::string(input_kind_description(member->input_kind));
  if (!member->warnings.empty()) j["warnings"] = member->warnings;
  return j;
}

std::expected<std::string, DisError> normalise_archive(std::span<const std::uint8_t> bytes,
                                                       const DisOptions& options) {
  auto archive = open_archive(bytes);
  if (!archive) return std::unexpected(std::move(archive.error()));
  std::string out;
  append_warnings(out, archive->warnings);
  for (const ArMember& member : members_of(*archive)) {
    out += fmt::format("===== {} =====\n", vq::escape_terminal_controls(member.name));
    const InputKind kind = sniff_input_kind(member.data);
    if (const std::optional<MemberObjectKind> object_kind = member_object_kind(kind)) {
      std::vector<std::string> warnings;
      auto object = load_object(*object_kind, member.data, &warnings);
      if (object) {
        append_member_warnings(out, warnings, *object, true);
        out += render_normalised_object(*object, options);
      } else {
        out += fmt::format("; error: {}\n", object.error().message());
      }
    } else {
      out += fmt::format("; member format not normalisable ({}); skipping\n", input_kind_name(kind));
    }
    out += '\n';
  }
  return out;
}

std::expected<std::string, DisError> normalise_archive_default(std::span<const std::uint8_t> bytes) {
  return normalise_archive(bytes, default_dis_options());
}

std::expected<std::vector<ArchiveMemberDetail>, DisError> collect_member_contracts(
    std::span<const std::uint8_t> bytes, const std::optional<MemberSelector>& selector, const DisOptions& options) {
  if (!selector && !options.c_contracts.empty()) {
    return std::unexpected(DisError::message(std::string(kContractsNeedMember)));
  }
  auto archive = open_archive(bytes);
  if (!archive) return std::unexpected(std::move(archive.error()));
  std::optional<std::uint64_t> selected_offset;
  if (selector) {
    auto member = select_archive_member(*archive, *selector);
    if (!member) return std::unexpected(std::move(member.error()));
    selected_offset = member->header_offset;
  }
  std::vector<ArchiveMemberDetail> records;
  const std::vector<ArMember> members = members_of(*archive);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ArMember& member = members[i];
    // Names may repeat: the header's place tells the selected one apart.
    if (selected_offset && member.header_offset != *selected_offset) continue;
    ArchiveMemberDetail record;
    record.index = i;
    record.name = std::string(member.name);
    auto object = load_member_object(member.data, sniff_input_kind(member.data));
    if (!object) {
      record.error = object.error().message();
    } else {
      auto listing = render_object_listing(*object, options, "member");
      if (!listing) return std::unexpected(std::move(listing.error()));
      record.c_annotations = std::move(listing->c_annotations);
      record.function_details = function_details_of(listing->routines);
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace zuviz
