#include "vq/pack/packers/lha/lha.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vq/lzh/archive.hpp"

namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 9> kMethods = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-",
                                                      "-lh7-", "-lz4-", "-lz5-", "-lzs-"};

std::unexpected<PackError> corrupt(std::uint64_t offset, std::string detail) {
  return std::unexpected(PackError(pack_errors::CorruptInput{offset, std::move(detail)}));
}

// The reader names a method by its five id bytes; the message frames the
// name between dashes of its own.
std::string method_name(std::string_view id) {
  while (id.starts_with('-')) id.remove_prefix(1);
  while (id.ends_with('-')) id.remove_suffix(1);
  return std::string(id);
}

std::unexpected<PackError> from_lzh(const lzh::LzhError& e, std::string_view otherwise) {
  switch (e.kind) {
    case lzh::LzhErrorKind::MethodUnsupported:
      return corrupt(2, fmt::format("LHA method -{}- is not supported", method_name(e.text)));
    case lzh::LzhErrorKind::EntryCrcMismatch: return corrupt(0, "LHA entry CRC-16 mismatch");
    default: return corrupt(0, std::string(otherwise));
  }
}

}  // namespace

PackResult<std::vector<std::uint8_t>> depack_lha(std::span<const std::uint8_t> input, std::uint64_t limit) {
  if (input.size() < 22) return corrupt(0, "LHA payload too short");
  const std::string_view id(reinterpret_cast<const char*>(input.data()) + 2, 5);
  if (std::ranges::find(kMethods, id) == kMethods.end()) return corrupt(2, "Invalid LHA method magic");
  const auto archive = lzh::read_lzh_archive(input);
  if (!archive) return from_lzh(archive.error(), "Invalid or corrupt LHA archive header");
  const lzh::LzhMember* file = nullptr;
  std::uint64_t files = 0;
  for (const lzh::LzhMember& m : archive->members) {
    if (m.method == "-lhd-") continue;
    if (files++ == 0) file = &m;
  }
  if (files > 1) return std::unexpected(PackError(pack_errors::MultipleArchiveMembers{files}));
  if (file == nullptr) return corrupt(0, "No file entries found in LHA archive");
  if (file->unpacked_size > limit) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{file->unpacked_size, limit}));
  }
  auto data = lzh::extract_lzh_member(*archive, *file, limit);
  if (!data) return from_lzh(data.error(), "LHA decompression failed");
  if (data->size() > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{data->size(), limit}));
  return std::move(*data);
}

}  // namespace vq::pack
