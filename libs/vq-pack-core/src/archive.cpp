/*
 * Opens a byte buffer as a ZIP, ARJ, ARC or LHA archive and unpacks selected members from it. The
 * first bytes choose the reader, and a buffer that the ZIP, ARJ or ARC reader refuses gets a
 * second try as LHA before the first reader's error is returned. The resulting container holds the
 * format's own archive object next to a uniform entry list in the same order. Extraction relies on
 * that shared order: it checks the selection against the entries, then uses the same index in the
 * format's own member list.
 */
#include "vq/pack/archive.hpp"

#include <fmt/format.h>

#include "vq/pack/packers/lha/lha.hpp"

namespace vq::pack {
namespace {

using Buf = std::span<const std::uint8_t>;
using vq::lzh::LzhArchive;
using vq::lzh::LzhMember;
using vq::zip::ZipArchive;
using vq::zip::ZipEntry;

// How much LHA data the ARC/LHA tie-break may decode.
constexpr std::uint64_t kTieBreakBudget = 0x100000;
// Unix made-by systems of ZIP entries, and the link type in the top four
// bits of their mode.
constexpr unsigned kZipUnix = 3;
constexpr unsigned kZipOsx = 19;
constexpr std::uint32_t kUnixLinkType = 0xA;

ArchiveEntry lha_entry(const LzhMember& m) {
  ArchiveEntry e;
  e.name = m.name;
  e.method = m.method;
  e.packed_size = m.packed_size;
  e.unpacked_size = m.unpacked_size;
  e.crc16 = m.crc;
  e.attribute = m.attribute;
  e.level = m.level;
  e.directory = m.method == "-lhd-";
  return e;
}

ArchiveEntry zip_entry(const ZipEntry& z) {
  ArchiveEntry e;
  e.name = z.name;
  e.method = fmt::format("zip:{}", z.method);
  e.crc32 = z.crc32;
  e.host_attributes = z.external_attributes;
  e.packed_size = z.compressed_size;
  e.unpacked_size = z.uncompressed_size;
  // The low byte of the external attributes is the DOS attribute byte, so 0x81A40020 gives 0x20.
  e.attribute = static_cast<std::uint8_t>(z.external_attributes);
  e.directory = vq::zip::zip_entry_is_dir(z);
  const unsigned system = z.version_made_by >> 8;
  // A Unix mode sits in the upper 16 bits of the attributes, so 0xA1FF0000 >> 28 is 0xA, a link,
  // while 0x81A40000 gives 8, a regular file. The system test comes first because other hosts need
  // not store a mode there.
  e.symlink = (system == kZipUnix || system == kZipOsx) && (z.external_attributes >> 28) == kUnixLinkType;
  return e;
}

ArchiveEntry arj_entry(const ArjMember& m) {
  ArchiveEntry e;
  e.name = m.name;
  e.method = fmt::format("arj:{}", m.method);
  e.crc32 = m.crc32;
  e.dos_date_time = m.date_time;
  e.packed_size = m.compressed_size;
  e.unpacked_size = m.uncompressed_size;
  e.file_mode = m.file_mode;
  // Only the DOS-like hosts (MS-DOS, Windows 95, Windows NT, Windows 32)
  // keep DOS attributes in the mode; Unix and others keep their own bits.
  if (m.host_os == 0 || m.host_os == 5 || m.host_os == 10 || m.host_os == 11) {
    e.attribute = static_cast<std::uint8_t>(m.file_mode);
  }
  e.flags = m.flags;
  e.host_os = m.host_os;
  e.directory = m.file_type == 3;
  return e;
}

ArchiveEntry arc_entry(const ArcMember& m) {
  ArchiveEntry e;
  e.name = m.name;
  e.method = fmt::format("arc:{}", m.method);
  // Packs the date above the time, so 0x5A21 and 0x6000 give 0x5A216000. The date is widened first
  // because a 16-bit value would otherwise be shifted as a signed int.
  e.dos_date_time = (std::uint32_t{m.date} << 16) | m.time;
  e.packed_size = m.packed_size;
  e.unpacked_size = m.unpacked_size;
  e.crc16 = m.crc;
  return e;
}

// The member pointer lets one loop serve archives whose list is called members or entries. Entry i
// must describe element i of that list, since extraction indexes both with one number.
template <class Archive, class Member>
ArchiveContainer make_container(Archive archive, std::vector<Member> Archive::*members,
                                ArchiveEntry (*to_entry)(const Member&)) {
  std::vector<ArchiveEntry> entries;
  entries.reserve((archive.*members).size());
  for (const Member& m : archive.*members) {
    entries.push_back(to_entry(m));
    // Taken after the push, so the first entry gets 1 - 1 = 0.
    entries.back().index = entries.size() - 1;
  }
  // The archive may be moved only now, because the loop above reads its member list.
  return ArchiveContainer{std::move(archive), std::move(entries)};
}

ArchiveContainer lha_container(LzhArchive archive) {
  return make_container(std::move(archive), &LzhArchive::members, lha_entry);
}

// A buffer another reader refused is still an archive when it reads as LHA.
std::optional<ArchiveContainer> lha_fallback(Buf bytes) {
  // Failure is reported as an empty result, not an error, so the caller can return the error of
  // the reader it tried first.
  if (!vq::lzh::probe_lzh_header(bytes)) return std::nullopt;
  auto lha = vq::lzh::read_lzh_archive(bytes);
  if (!lha) return std::nullopt;
  return lha_container(std::move(*lha));
}

// A buffer that reads both as ARC and as LHA is taken as LHA only when the
// LHA reading is whole and clean: it needs every byte of the buffer, names
// every member, and decodes within a small budget.
bool prefer_lha_over_arc(Buf bytes, const LzhArchive& lha) {
  // If the buffer still reads as LHA without its last two bytes, the reading did not need them.
  // Two bytes is also the length of an ARC end mark, 0x1A 0x00.
  if (bytes.size() >= 2 && vq::lzh::read_lzh_archive(bytes.first(bytes.size() - 2))) return false;
  std::uint64_t total = 0;
  for (const LzhMember& m : lha.members) {
    if (m.name.empty()) return false;
    // A directory carries no data, so a nonzero size rules the LHA reading out and there is
    // nothing to decode.
    if (m.method == "-lhd-") {
      if (m.packed_size != 0 || m.unpacked_size != 0) return false;
      continue;
    }
    // total never exceeds the budget, so the subtraction cannot wrap. With 0xF0000 used, a member
    // of 0x10000 bytes still fits and one of 0x10001 does not.
    if (m.unpacked_size > kTieBreakBudget - total) return false;
    total += m.unpacked_size;
    if (!vq::lzh::extract_lzh_member(lha, m, m.unpacked_size)) return false;
  }
  return true;
}

// ARC has precedence. LHA wins only if the ARC reader refuses the buffer, or if some ARC member
// fails to decode and the LHA reading passes prefer_lha_over_arc.
ArchiveResult<ArchiveContainer> open_arc(Buf bytes) {
  auto arc = read_arc_archive(bytes);
  if (!arc) {
    if (auto lha = lha_fallback(bytes)) return std::move(*lha);
    return std::unexpected(ArchiveError::arc(arc.error()));
  }
  // This moves the archive out of arc, so it may run once; each call below is part of a return
  // statement.
  const auto arc_container = [&] { return make_container(std::move(*arc), &ArcArchive::members, arc_entry); };
  if (bytes.size() == 1 || !vq::lzh::probe_lzh_header(bytes)) return arc_container();
  bool arc_whole = true;
  // Trial decoding: the output is dropped and only success counts. It is reached only when the
  // buffer also looks like LHA, which spares ordinary ARC files the cost.
  for (const ArcMember& m : arc->members) {
    if (!extract_arc_member(bytes, m)) {
      arc_whole = false;
      break;
    }
  }
  if (arc_whole) return arc_container();
  auto lha = vq::lzh::read_lzh_archive(bytes);
  if (lha && prefer_lha_over_arc(bytes, *lha)) return lha_container(std::move(*lha));
  return arc_container();
}

}  // namespace

// kind and cause must agree, because std::get by type fails when cause holds another error type.
std::string ArchiveError::message() const {
  switch (kind) {
    case ArchiveErrorKind::ArcFailed: return fmt::format("ARC archive: {}", std::get<ArcError>(cause).message());
    case ArchiveErrorKind::ArjFailed: return fmt::format("ARJ archive: {}", std::get<ArjError>(cause).message());
    case ArchiveErrorKind::LhaFailed:
      return fmt::format("LHA archive: {}", std::get<vq::lzh::LzhError>(cause).message());
    case ArchiveErrorKind::ZipFailed:
      return fmt::format("ZIP archive: {}", std::get<vq::zip::ZipError>(cause).message());
    case ArchiveErrorKind::MemberIndex: return fmt::format("member index {} is absent or selected twice", index);
    case ArchiveErrorKind::DecodedSizeLimit:
      return fmt::format("archive decoded size {} exceeds limit {}", size, limit);
    case ArchiveErrorKind::UnsupportedContainer: return "unsupported archive container";
  }
  return fmt::format("internal: unknown archive error kind {}", static_cast<unsigned>(kind));
}

// The ARC and ARJ archives keep a view of bytes instead of a copy, so the buffer must outlive the
// container.
ArchiveResult<ArchiveContainer> open_archive_container(Buf bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K') {
    auto zip = vq::zip::read_zip_archive(bytes);
    if (zip) return make_container(std::move(*zip), &ZipArchive::entries, zip_entry);
    if (auto lha = lha_fallback(bytes)) return std::move(*lha);
    return std::unexpected(ArchiveError::zip(std::move(zip.error())));
  }
  // These two bytes are the ARJ header id 0xEA60 in little-endian order.
  if (bytes.size() >= 2 && bytes[0] == 0x60 && bytes[1] == 0xEA) {
    auto arj = read_arj_archive(bytes);
    if (arj) return make_container(std::move(*arj), &ArjArchive::members, arj_entry);
    if (auto lha = lha_fallback(bytes)) return std::move(*lha);
    return std::unexpected(ArchiveError::arj(std::move(arj.error())));
  }
  // A level 0 or 1 LHA header begins with its own length, which can also be 0x1A, so open_arc
  // weighs both readings.
  if (!bytes.empty() && bytes[0] == 0x1A) return open_arc(bytes);
  if (!vq::lzh::probe_lzh_header(bytes)) return std::unexpected(ArchiveError::unsupported());
  auto lha = vq::lzh::read_lzh_archive(bytes);
  if (!lha) return std::unexpected(ArchiveError::lha(std::move(lha.error())));
  return lha_container(std::move(*lha));
}

// A missing or empty index list selects every member. Results follow the order of the selection,
// and the first failure discards what was decoded before it.
ArchiveResult<std::vector<ExtractedMember>> extract_archive_members(
    const ArchiveContainer& container, const std::optional<std::vector<std::uint64_t>>& indices,
    std::uint64_t limit) {
  const std::size_t count = container.entries.size();
  std::vector<std::uint64_t> selection;
  if (indices && !indices->empty()) {
    selection = *indices;
  } else {
    for (std::size_t i = 0; i < count; ++i) selection.push_back(i);
  }
  // Every test before the first decode: a refused selection costs nothing.
  std::vector<bool> chosen(count, false);
  std::uint64_t total = 0;
  for (const std::uint64_t i : selection) {
    // The range test must precede the lookup in chosen. A selection of 2, 0, 2 fails at its third
    // item and reports index 2.
    if (i >= count || chosen[i]) return std::unexpected(ArchiveError::member_index(i));
    chosen[i] = true;
    const std::uint64_t size = container.entries[i].unpacked_size;
    // The sum sticks at UINT64_MAX, since a wrapped sum would look small and pass the limit test.
    // A total equal to the limit is accepted.
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    if (total > limit) return std::unexpected(ArchiveError::decoded_size(total, limit));
  }

  std::vector<ExtractedMember> out;
  out.reserve(selection.size());
  for (const std::uint64_t i : selection) {
    const auto index = static_cast<std::size_t>(i);
    auto data = std::visit(
        [&](const auto& a) -> ArchiveResult<std::vector<std::uint8_t>> {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, vq::zip::ZipArchive>) {
            auto r = vq::zip::extract_zip_entry_with_budget(a, a.entries[index], true, limit);
            if (!r) return std::unexpected(ArchiveError::zip(std::move(r.error())));
            return std::move(*r);
          } else if constexpr (std::is_same_v<A, ArjArchive>) {
            auto r = extract_arj_member(a, index, limit);
            if (!r) return std::unexpected(ArchiveError::arj(std::move(r.error())));
            return std::move(*r);
          } else if constexpr (std::is_same_v<A, ArcArchive>) {
            // This call takes no limit: the ARC decoder bounds its output by the member's declared
            // size, which was counted into the total above.
            auto r = extract_arc_member(a.bytes, a.members[index]);
            if (!r) return std::unexpected(ArchiveError::arc(r.error()));
            return std::move(*r);
          } else {
            auto r = vq::lzh::extract_lzh_member(a, a.members[index], limit);
            if (!r) return std::unexpected(ArchiveError::lha(std::move(r.error())));
            return std::move(*r);
          }
        },
        container.archive);
    if (!data) return std::unexpected(std::move(data.error()));
    out.push_back(ExtractedMember{container.entries[index], std::move(*data)});
  }
  return out;
}

PackResult<std::vector<std::uint8_t>> depack_lha_default(Buf bytes) { return depack_lha(bytes, kLhaDefaultLimit); }

}  // namespace vq::pack
