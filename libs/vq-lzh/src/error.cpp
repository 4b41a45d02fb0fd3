/*
 * Turns an LzhError into readable text, chosen by its kind. The meaning of first and second
 * depends on that kind: first can be a header level, a byte limit, an expected CRC or an expected
 * size, so code that builds an error must fill the fields to suit the wording here.
 */
#include "vq/lzh/error.hpp"

#include <fmt/format.h>

#include "vq/base/text.hpp"

namespace vq::lzh {

std::string LzhError::message() const {
  // The text of the name-bearing kinds is a member name or a path: its
  // control characters are shown escaped, never sent to the terminal.
  const std::string name = vq::escape_terminal_controls(text);
  switch (kind) {
    case LzhErrorKind::NotLzh: return "not an LHA/LZH archive";
    case LzhErrorKind::HeaderPastEnd: return "header ran past the end of the data";
    case LzhErrorKind::HeaderChecksum: return "header checksum mismatch";
    case LzhErrorKind::MethodUnsupported: return fmt::format("unsupported compression method {}", name);
    case LzhErrorKind::UnsupportedLevel: return fmt::format("unsupported header level {}", first);
    case LzhErrorKind::StreamEnded: return "compressed stream ended early";
    case LzhErrorKind::BadHuffmanTable: return "malformed Huffman table";
    case LzhErrorKind::BackReference: return "back-reference before the start of the output";
    case LzhErrorKind::OutputLimit: return fmt::format("output exceeded {} bytes", first);
    case LzhErrorKind::EntryCrcMismatch:
      // Values are padded to four hex digits, so 0x1f prints as 0x001f.
      return fmt::format("CRC mismatch for {}: expected 0x{:04x}, got 0x{:04x}", name, first, second);
    case LzhErrorKind::EntrySizeMismatch:
      return fmt::format("size mismatch for {}: expected {}, got {}", name, first, second);
    case LzhErrorKind::NoEntry: return fmt::format("no entry named {}", name);
    case LzhErrorKind::UnsafePath: return fmt::format("unsafe entry path {}", name);
    case LzhErrorKind::Fs: return fmt::format("filesystem error: {}", text);
    case LzhErrorKind::Io: return fmt::format("io error: {}", text);
  }
  // Each case returns, so this is reached only by a kind value that has no case.
  return fmt::format("internal: unknown LZH error kind {}", static_cast<int>(kind));
}

}  // namespace vq::lzh
