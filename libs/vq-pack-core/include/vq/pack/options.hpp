// Pack options as the versions receive them: the options record of one
// family inside the shared tagged union `PackOptions`, and the records a
// version lists to say which option keys it takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vq::pack {

// The container mode of a pack or of a recognised input: a bare packed
// stream, or a packed GEMDOS program that unpacks itself.
enum class PackMode : std::uint8_t { data = 0, prg = 1 };

constexpr std::string_view pack_mode_text(PackMode m) { return m == PackMode::prg ? "prg" : "data"; }

// One parsed `key=value` option, compared byte for byte.
struct OptionEntry {
  std::string key;
  std::string value;
  friend bool operator==(const OptionEntry&, const OptionEntry&) = default;
};

// One option a version accepts, as its option list shows it.
struct OptionSpec {
  std::string_view key;
  std::string_view help;
  std::string_view default_value;
};

// No options: what unpacking passes, and what a family without an option
// parser gets. Each family's own options record joins the union as its
// parser is built.
struct NoOptions {
  friend bool operator==(const NoOptions&, const NoOptions&) = default;
};

using PackOptions = std::variant<NoOptions>;

}  // namespace vq::pack
