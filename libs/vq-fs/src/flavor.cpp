/*
 * Checks paths against the naming rules of a target system and supplies per-flavor text and temp
 * folders. Only the AtariTos flavor has rules here: validate_path handles the drive, then passes
 * each name to check_8_3_name, and the first refusal is returned as an InvalidFilename error.
 */
#include "vq/fs/flavor.hpp"

#include <fmt/format.h>

#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/path.hpp"

namespace vq::fs {

namespace {

IoResult<void> refuse(std::string message) {
  return std::unexpected(IoError::with_message(IoErrorKind::InvalidFilename, std::move(message)));
}

// The characters GEMDOS refuses in a name. All of them are ASCII, so a byte
// test over UTF-8 text tests whole characters: no byte of a multi-byte
// sequence falls in this range.
bool is_forbidden_in_name(char c) {
  constexpr std::string_view kForbidden = " \"*+,/;<=>?[\\]|";
  return kForbidden.find(c) != std::string_view::npos;
}

// Accepts "README.TXT" (6 and 3) and "README", refuses "A.TAR.GZ" for its second dot, ".TXT" for
// its empty stem and "NAME." for its empty extension.
IoResult<void> check_8_3_name(std::string_view name) {
  for (char c : name) {
    if (is_forbidden_in_name(c)) return refuse(fmt::format("Invalid character in Atari GEMDOS filename: '{}'", name));
  }
  const auto dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) {
    return refuse(fmt::format("Atari 8.3 filename cannot contain multiple dots: '{}'", name));
  }
  // Without a dot the count is npos, so the stem is the whole name.
  const std::string_view stem = name.substr(0, dot);
  if (stem.empty() || stem.size() > 8) {
    return refuse(fmt::format("Atari 8.3 filename stem must be 1..8 chars (got {} chars in '{}')", stem.size(), stem));
  }
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) {
      return refuse(
          fmt::format("Atari 8.3 filename extension must be 1..3 chars (got {} chars in '{}')", ext.size(), ext));
    }
  }
  return {};
}

}  // namespace

std::string debug_string(PathFlavor flavor) {
  switch (flavor.kind()) {
    case PathFlavor::Kind::Posix: return "Posix";
    case PathFlavor::Kind::Windows: return "Windows";
    case PathFlavor::Kind::AtariTos: break;
  }
  // Doubled braces are how fmt prints a single brace.
  return fmt::format("AtariTos {{ strict_8_3: {}, drive_letters: {} }}", flavor.strict_8_3(), flavor.drive_letters());
}

IoResult<void> validate_path(PathFlavor flavor, std::string_view raw) {
  if (flavor.kind() != PathFlavor::Kind::AtariTos) return {};
  const std::string text = utf8_lossy(raw);
  std::string_view rest = text;
  if (starts_with_drive(rest)) {
    if (!flavor.drive_letters()) return refuse("Drive letters disabled under this Atari TOS flavor configuration");
    const char drive = ascii_upper(rest[0]);
    // Upper-casing comes first, so "c:" is treated like "C:", while "q:" becomes Q and is refused.
    if (drive > 'P') return refuse(fmt::format("Invalid Atari GEMDOS drive letter: {}:", drive));
    rest.remove_prefix(2);
  }
  // The drive rules above apply even when 8.3 checking is off.
  if (!flavor.strict_8_3()) return {};
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_path_separator(rest[end])) ++end;
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    // Leading or doubled separators give empty names. "." and ".." are skipped because their empty
    // stem would be refused.
    if (name.empty() || name == "." || name == "..") continue;
    if (auto checked = check_8_3_name(name); !checked) return checked;
  }
  return {};
}

std::string flavor_temp_root(PathFlavor flavor) {
  switch (flavor.kind()) {
    case PathFlavor::Kind::Posix: return "/tmp";
    case PathFlavor::Kind::Windows: return "C:/tmp";
    case PathFlavor::Kind::AtariTos: break;
  }
  // Without drive letters the root must have none, or validate_path would refuse it.
  return flavor.drive_letters() ? "A:/TMP" : "/TMP";
}

}  // namespace vq::fs
