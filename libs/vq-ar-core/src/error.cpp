/*
 * Turns an ArError into its one-line display text by switching on the kind and putting in the
 * offset, value or text that the kind carries. The free function only forwards to the method, so
 * both give the same wording.
 */
#include "vq/ar/error.hpp"

#include <fmt/format.h>

#include "vq/base/text.hpp"
#include "vq/ar/rspfile.hpp"

namespace vq::ar {

std::string ArError::message() const {
  // Paths and system messages may hold any bytes; messages are text.
  const std::string shown = utf8_lossy(text);
  // Each listed kind returns from its own case, so the text after the switch is reached only by a
  // value outside the enumerators.
  switch (kind) {
    case ArErrorKind::BadMagic:
      return "not a valid ar archive (bad magic)";
    case ArErrorKind::TruncatedHeader:
      return fmt::format("truncated member header at offset {}", value);
    case ArErrorKind::BadEndMarker:
      return fmt::format("bad header end-marker at offset {}", value);
    case ArErrorKind::BadSize:
      return fmt::format("unparseable member size at offset {}", value);
    case ArErrorKind::MemberPastEnd:
      return fmt::format("member data at offset {} extends past end of file", value);
    case ArErrorKind::CorruptSymbolIndex:
      return fmt::format("corrupt symbol index: {}", shown);
    case ArErrorKind::ResponseFileNotFound:
      return fmt::format("response file not found: {}", shown);
    case ArErrorKind::RecursionLimit:
      return fmt::format("response file recursion depth exceeded (limit: {})", kResponseFileDepthLimit);
    case ArErrorKind::Io:
      return fmt::format("I/O error: {}", shown);
    case ArErrorKind::WriteFailed:
      return "write failed";
    case ArErrorKind::TooLarge:
      // The text names the quantity: "member size" with 10000000000 gives "member size 10000000000
      // is too large for the archive format".
      return fmt::format("{} {} is too large for the archive format", shown, value);
  }
  return "internal: unknown archive error";
}

std::string fmt_ar_error(const ArError& error) { return error.message(); }

}  // namespace vq::ar
