// The ZIP reader on arbitrary bytes: the central directory, then every
// entry inflated under the default budget. A refusal carries a message; an
// extracted entry has the size its directory entry declares; a message about
// an entry shows its name without a byte that could act on a terminal.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "vq/zip/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto archive = vq::zip::read_zip_archive(bytes);
  if (!archive) {
    FUZZ_CHECK(!archive.error().message().empty());
    return 0;
  }
  for (const vq::zip::ZipEntry& entry : archive->entries) {
    (void)vq::zip::zip_entry_is_dir(entry);
    const auto member = vq::zip::extract_zip_entry_default(*archive, entry);
    if (member) {
      FUZZ_CHECK(member->size() == entry.uncompressed_size);
    } else {
      FUZZ_CHECK(!member.error().message().empty());
      FUZZ_CHECK(fuzz_terminal_safe(member.error().message()));
    }
  }
  return 0;
}
