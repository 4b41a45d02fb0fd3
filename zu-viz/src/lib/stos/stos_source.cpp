/*
 * Reads a tokenised STOS program into its variables and lines, and lays the variables out in
 * slots. parse_stos_source_variables checks the magic and the minimum size, then a SourceReader
 * walks the lines; read_line steps from token to token with reach, which does the bounds checks,
 * and add_variable records the variables it meets. Lines refer to variables by index into
 * program_.variables, whose order also fixes the slots in source_variable_slot_map. A length that
 * runs out of bounds ends the parse with an error and no partial result.
 */
#include "stos/stos_source.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::uint8_t kTokenEnd = 0x00;
constexpr std::uint8_t kTokenMark = 0x82;
constexpr std::uint8_t kTokenByteOperand = 0xB8;
constexpr std::uint8_t kTokenString = 0xFC;
constexpr std::uint8_t kTokenVariable = 0xFA;
constexpr std::uint8_t kTokenDouble = 0xFF;
constexpr std::uint8_t kFlagString = 0x80;
constexpr std::uint8_t kFlagFloat = 0x40;
constexpr std::uint8_t kFlagArray = 0x20;
constexpr std::uint8_t kNameLengthMask = 0x1F;

// The first even offset after a token.
std::uint64_t aligned_after(std::uint64_t token) { return (token + 2) & ~std::uint64_t{1}; }

// These tokens carry four operand bytes, which start at the next even offset and not directly
// behind the token.
bool takes_four_bytes(std::uint8_t token) {
  return (token >= 0x98 && token <= 0x9F) || token == 0xFB || token == 0xFD || token == 0xFE;
}

// Keeps the order of first mention; the list holds positions in program_.variables, without
// duplicates.
void add_once(std::vector<std::size_t>& list, std::size_t position) {
  if (std::find(list.begin(), list.end(), position) == list.end()) list.push_back(position);
}

// Holds a view of the bytes, which must outlive it, and serves for one read(): on success the
// collected program is moved out.
class SourceReader {
 public:
  explicit SourceReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::expected<StosSourceProgram, StosSourceError> read() {
    std::uint64_t line = kStosSourceLinesStart;
    while (true) {
      // The min keeps the unsigned subtraction from wrapping; two bytes must be left for the
      // length word.
      if (bytes_.size() - std::min<std::uint64_t>(line, bytes_.size()) < 2) {
        return std::unexpected(StosSourceError::cut_short(line));
      }
      const std::uint64_t length = word_at(line);
      // A zero length word closes the program, so a file that just stops after its last line
      // counts as cut short.
      if (length == 0) return std::move(program_);
      // The length counts the line's own four bytes, length word and line number. 4 is therefore
      // an empty line, and a smaller value could not be stepped over properly.
      if (length < 4 || line + length > bytes_.size()) return std::unexpected(StosSourceError::cut_short(line));
      if (auto error = read_line(line, line + length)) return std::unexpected(*error);
      line += length;
    }
  }

 private:
  std::uint16_t word_at(std::uint64_t at) const {
    return vq::read_be16(bytes_, static_cast<std::size_t>(at)).value_or(0);
  }

  // Where the token at `at` reaches, or the offset at which it is cut short.
  std::expected<std::uint64_t, std::uint64_t> reach(std::uint64_t at, std::uint64_t line_end) const {
    const std::uint8_t token = bytes_[at];
    const std::uint64_t size = bytes_.size();
    std::uint64_t end = at + 1;
    if (token == kTokenByteOperand) {
      end = at + 2;
      if (end > size) return std::unexpected(at);
    } else if (takes_four_bytes(token) || token == kTokenDouble) {
      // Operands are aligned to even file offsets: for a token at 80 or at 81 they start at 82, so
      // a double ends at 90.
      const std::uint64_t start = aligned_after(at);
      end = start + (token == kTokenDouble ? 8 : 4);
      if (end > size) return std::unexpected(start);
    } else if (token == kTokenString) {
      const std::uint64_t start = aligned_after(at);
      if (start + 4 > size) return std::unexpected(start);
      // The 64-bit sum cannot wrap, even with a string length of 0xFFFFFFFF, so the size check
      // below catches it.
      end = start + 4 + vq::read_be32(bytes_, static_cast<std::size_t>(start)).value_or(0);
      if (end > size) return std::unexpected(end);
    } else if (token == kTokenVariable) {
      const std::uint64_t flags = aligned_after(at);
      if (flags >= size) return std::unexpected(flags);
      // The name follows four bytes after the flags, and its length is the low five bits of the
      // flags. A token at 80 has flags at 82 and the name at 86; flags 0x43 mean three characters,
      // so the token ends at 89.
      const std::uint64_t name = flags + 4;
      end = name + (bytes_[flags] & kNameLengthMask);
      if (end > size) return std::unexpected(name);
    }
    // A token may fit in the file and still run into the next line, which is refused too.
    if (end > line_end) return std::unexpected(end);
    return end;
  }

  std::optional<StosSourceError> read_line(std::uint64_t start, std::uint64_t end) {
    SourceLine line;
    line.number = word_at(start + 2);
    bool marked = false;
    std::uint64_t at = start + 4;
    // Moving by whole tokens keeps a zero byte inside an operand from being taken for the end
    // token.
    while (at < end && bytes_[at] != kTokenEnd) {
      const auto next = reach(at, end);
      if (!next) return StosSourceError::cut_short(next.error());
      const std::uint8_t token = bytes_[at];
      // reach has already proved that flags and name lie inside the file, so add_variable reads
      // them unchecked.
      if (token == kTokenVariable) add_variable(aligned_after(at), line, marked);
      // A mark applies to the very next token; a token in between cancels it.
      marked = token == kTokenMark;
      at = *next;
    }
    program_.lines.push_back(std::move(line));
    return std::nullopt;
  }

  void add_variable(std::uint64_t flags_at, SourceLine& line, bool marked) {
    const std::uint8_t flags = bytes_[flags_at];
    const auto name_at = static_cast<std::size_t>(flags_at + 4);
    SourceVariable variable;
    variable.name.assign(reinterpret_cast<const char*>(bytes_.data() + name_at), flags & kNameLengthMask);
    // The suffix is added just where the stored name lacks it: "ABC" with flags 0x43 becomes
    // "ABC#". Later the '#' decides the slot size.
    if ((flags & kFlagString) != 0 && !variable.name.ends_with('$')) {
      variable.name += '$';
    } else if ((flags & kFlagFloat) != 0 && !variable.name.ends_with('#')) {
      variable.name += '#';
    }
    variable.array = (flags & kFlagArray) != 0;
    auto& variables = program_.variables;
    const auto found = std::find(variables.begin(), variables.end(), variable);
    // Taken before push_back, which may invalidate `found`. For a new variable it equals the old
    // size, which is the index it is about to get.
    const auto position = static_cast<std::size_t>(found - variables.begin());
    if (found == variables.end()) variables.push_back(std::move(variable));
    add_once(line.used, position);
    if (marked) add_once(line.optional, position);
  }

  std::span<const std::uint8_t> bytes_;
  StosSourceProgram program_;
};

}  // namespace

std::string fmt_stos_source_error(const StosSourceError& error) {
  if (error.kind() == StosSourceError::Kind::NotTokenized) {
    return fmt::format("not a tokenized STOS program (no \"{}\" header)", kStosSourceMagic);
  }
  return fmt::format("the program is cut short at byte {:#x}", error.offset());
}

std::expected<StosSourceProgram, StosSourceError> parse_stos_source_variables(
    std::span<const std::uint8_t> bytes) {
  // The size test comes first because std::equal reads as many bytes as the magic has.
  if (bytes.size() < kStosSourceLinesStart ||
      !std::equal(kStosSourceMagic.begin(), kStosSourceMagic.end(), bytes.begin())) {
    return std::unexpected(StosSourceError::not_tokenized());
  }
  return SourceReader(bytes).read();
}

std::uint32_t source_variable_slot_size(const SourceVariable& variable) {
  return !variable.array && variable.name.ends_with('#') ? 8 : 4;
}

std::map<std::uint32_t, std::string> source_variable_slot_map(std::span<const SourceVariable> variables,
                                                              std::uint32_t first_slot) {
  std::map<std::uint32_t, std::string> slots;
  std::uint32_t slot = first_slot;
  for (const SourceVariable& v : variables) {
    // With first_slot 100, the variables A, B# and C$ get the slots 100, 104 and 112; if B# were
    // an array, C$ would be at 108.
    slots[slot] = v.array ? v.name + "()" : v.name;
    slot += source_variable_slot_size(v);  // offsets wrap like the compiler's 32-bit ones
  }
  return slots;
}

std::map<std::uint32_t, std::string> source_variable_slot_map_from_base(std::span<const SourceVariable> variables,
                                                                        std::uint32_t base) {
  // The test keeps the unsigned subtraction from wrapping to a huge offset.
  return source_variable_slot_map(variables, base < 2 ? 0 : base - 2);
}

}  // namespace zuviz
