#include "render/prgflags.hpp"

#include <string_view>

#include <fmt/format.h>

#include "input/tos_loader.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kProtectionMask = 0x000000F0;
constexpr std::uint32_t kReservedMask = 0x0FFFEF00;
constexpr std::uint32_t kSharedTextEquateBit = 0x00000800;
// Everything the named equates leave over: bits 8-10 and 12-31.
constexpr std::uint32_t kRemainderMask = 0xFFFFF700;

std::uint32_t protection_nibble(std::uint32_t flags) { return (flags & kProtectionMask) >> 4; }

std::string yes_no(bool set) { return set ? "yes" : "no"; }

std::string yes_no_with(bool set, std::string_view if_set, std::string_view if_clear) {
  return fmt::format("{} ({})", yes_no(set), set ? if_set : if_clear);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> render_prgflags_report(std::uint32_t flags) {
  const PrgFlags f = decode_prgflags(flags);
  const std::uint32_t nibble = protection_nibble(flags);
  const std::string protection =
      nibble <= 3 ? std::string(f.protection) : fmt::format("other({})", nibble);
  std::vector<std::pair<std::string, std::string>> rows = {
      {"flags", fmt::format("0x{:08X}", flags)},
      {"  fastload", yes_no_with(f.fastload, "do not clear heap on load", "clear heap on load")},
      {"  ttramload",
       yes_no_with(f.tt_ram_load, "load into alternate/TT-RAM", "load into ST-RAM only")},
      {"  ttrammem",
       yes_no_with(f.tt_ram_malloc, "malloc allocates from TT-RAM", "malloc from ST-RAM")},
      {"  shlib", yes_no(f.bit3)},
      {"  protect", fmt::format("{} (MiNT memory protection)", protection)},
      {"  sharedtext", yes_no(f.shared_text)},
      {"  tpa", fmt::format("{} KiB (TT-RAM limit, nibble {})", f.tt_ram_units * 128u + 128u,
                            f.tt_ram_units)},
  };
  if (f.other_flags) rows.emplace_back("  reserved", fmt::format("0x{:08X}", flags & kReservedMask));
  return rows;
}

void append_prgflags_report(std::string& out, std::uint32_t flags) {
  for (const auto& [key, value] : render_prgflags_report(flags)) {
    if (key == "flags") {
      out += fmt::format("{}:        {}\n", key, value);
    } else {
      const auto first = key.find_first_not_of(" \t");
      out += fmt::format("  {}: {}\n", std::string_view(key).substr(first), value);
    }
  }
}

std::string describe_prgflags(std::uint32_t flags) {
  static constexpr std::string_view kLowBits[] = {"fastload", "ttramload", "ttrammem", "shlib"};
  static constexpr std::string_view kProtection[] = {"", "global", "super", "readable"};
  std::vector<std::string> words;
  for (std::uint32_t bit = 0; bit < 4; ++bit) {
    if ((flags >> bit) & 1u) words.emplace_back(kLowBits[bit]);
  }
  const std::uint32_t nibble = protection_nibble(flags);
  if (nibble >= 1 && nibble <= 3) {
    words.emplace_back(kProtection[nibble]);
  } else if (nibble >= 4) {
    words.push_back(fmt::format("protect({})", nibble));
  }
  if (flags & 0x00001000u) words.emplace_back("sharedtext");
  if (const std::uint32_t tpa = flags >> 28; tpa != 0) {
    words.push_back(fmt::format("tpa={}", (tpa + 1) * 131072u));
  }
  if (const std::uint32_t reserved = flags & kReservedMask; reserved != 0) {
    words.push_back(fmt::format("reserved=0x{:X}", reserved));
  }
  return fmt::format("{}", fmt::join(words, ", "));
}

PrgflagsEquates emit_prgflags_equates(std::uint32_t flags) {
  struct Field {
    std::uint32_t mask;
    std::string_view name;
  };
  static constexpr Field kFields[] = {
      {0x00000001, "Fastload"},     {0x00000002, "TTRAM_RUN"},   {0x00000004, "TTRAM_Malloc"},
      {0x00000008, "Shared_Lib"},   {kProtectionMask, "Protection"},
      {kSharedTextEquateBit, "Shared_Text"},
  };
  PrgflagsEquates out;
  std::vector<std::string>& names = out.names;
  const auto add = [&](std::string name, std::uint32_t value) {
    out.equates += fmt::format("{:<13} EQU ${:08X}\n", name, value);
    names.push_back(std::move(name));
  };
  for (const Field& field : kFields) {
    if (const std::uint32_t value = flags & field.mask; value != 0) add(std::string(field.name), value);
  }
  if (const std::uint32_t rest = flags & kRemainderMask; rest != 0) {
    add(fmt::format("PrgFlags_{:X}", rest), rest);
  }
  out.expression = names.empty() ? fmt::format("${:08X}", flags) : fmt::format("{}", fmt::join(names, "+"));
  return out;
}

}  // namespace zuviz
