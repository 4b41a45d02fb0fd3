// The one error of the pack core: registry lookups, detection, identify,
// depack, pack, option parsing and the unpack chain all fail with a
// `PackError`, one value of one of its kinds, each with its own details.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vq::pack {

namespace pack_errors {

struct UnknownCodecVersion {
  std::string family;
  std::string version;
  std::string supported;  // every id and alias of the family, joined with ", "
  friend bool operator==(const UnknownCodecVersion&, const UnknownCodecVersion&) = default;
};
struct UnknownFormat {
  // How many families could not be asked because their detect rules are not
  // built yet; the message says so, so that nobody reads it as a verdict.
  std::uint64_t not_available = 0;
  // The family whose mark (a magic at its place, a header whose lengths run
  // past the end) the input carries although none of its formats read it:
  // the input is that family's file, damaged or truncated. Empty: no mark.
  std::string marked_family{};
  friend bool operator==(const UnknownFormat&, const UnknownFormat&) = default;
};
struct AmbiguousFormat {
  std::string text;
  friend bool operator==(const AmbiguousFormat&, const AmbiguousFormat&) = default;
};
struct MultipleArchiveMembers {
  std::uint64_t members = 0;
  friend bool operator==(const MultipleArchiveMembers&, const MultipleArchiveMembers&) = default;
};
struct DecodeDepthExceeded {
  std::uint64_t limit = 0;
  friend bool operator==(const DecodeDepthExceeded&, const DecodeDepthExceeded&) = default;
};
struct DecodeCycle {
  std::uint64_t layer = 0;  // counted from 1
  friend bool operator==(const DecodeCycle&, const DecodeCycle&) = default;
};
struct UnknownPackerId {
  std::string id;
  friend bool operator==(const UnknownPackerId&, const UnknownPackerId&) = default;
};
struct PackNotSupported {
  std::string id;
  friend bool operator==(const PackNotSupported&, const PackNotSupported&) = default;
};
struct UnvendoredVersion {
  std::string id;  // family@version
  friend bool operator==(const UnvendoredVersion&, const UnvendoredVersion&) = default;
};
// A registered family or version whose codec is not built yet: what the
// tool lacks, not a verdict on the input, and not a failure of packing.
struct NotAvailableYet {
  std::string name;  // family@version
  friend bool operator==(const NotAvailableYet&, const NotAvailableYet&) = default;
};
struct PackFailed {
  std::string detail;
  friend bool operator==(const PackFailed&, const PackFailed&) = default;
};
struct HeaderTooShort {
  std::uint64_t need = 0;
  std::uint64_t got = 0;
  friend bool operator==(const HeaderTooShort&, const HeaderTooShort&) = default;
};
struct MagicMismatch {
  std::uint64_t offset = 0;
  friend bool operator==(const MagicMismatch&, const MagicMismatch&) = default;
};
struct CorruptInput {
  std::uint64_t offset = 0;
  std::string detail;
  friend bool operator==(const CorruptInput&, const CorruptInput&) = default;
};
struct OutputTooLarge {
  std::uint64_t unpacked = 0;
  std::uint64_t limit = 0;
  friend bool operator==(const OutputTooLarge&, const OutputTooLarge&) = default;
};
struct InvalidOptions {
  std::string id;  // "cli" for a malformed text, else the family id
  std::string detail;
  friend bool operator==(const InvalidOptions&, const InvalidOptions&) = default;
};
struct OptionsMismatch {
  std::string id;
  std::string detail;
  friend bool operator==(const OptionsMismatch&, const OptionsMismatch&) = default;
};
struct OracleMismatch {
  std::string id;
  std::string detail;
  friend bool operator==(const OracleMismatch&, const OracleMismatch&) = default;
};

}  // namespace pack_errors

class PackError {
 public:
  using Value = std::variant<pack_errors::UnknownCodecVersion, pack_errors::UnknownFormat,
                             pack_errors::AmbiguousFormat, pack_errors::MultipleArchiveMembers,
                             pack_errors::DecodeDepthExceeded, pack_errors::DecodeCycle,
                             pack_errors::UnknownPackerId, pack_errors::PackNotSupported,
                             pack_errors::UnvendoredVersion, pack_errors::PackFailed, pack_errors::HeaderTooShort,
                             pack_errors::MagicMismatch, pack_errors::CorruptInput, pack_errors::OutputTooLarge,
                             pack_errors::InvalidOptions, pack_errors::OptionsMismatch,
                             pack_errors::OracleMismatch, pack_errors::NotAvailableYet>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  PackError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: implicit from every kind on purpose

  const Value& value() const { return value_; }
  Value& value() { return value_; }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }

  // The one-line English display text.
  std::string message() const;
  // The kind's name and its fields by name, e.g. `OutputTooLarge { unpacked: 10, limit: 9 }`.
  std::string debug() const;

  friend bool operator==(const PackError&, const PackError&) = default;

 private:
  Value value_;
};

template <class T>
using PackResult = std::expected<T, PackError>;

// The display line of an error (its `message()`).
std::string format_pack_error(const PackError& error);

// "internal: <name> is not available yet": what a pack-core service that
// is not built yet answers, so that no caller takes it for a verdict.
PackError not_available_yet(std::string_view name);

// "<family>@<version> is not available yet": what every operation of a
// registered version answers while its codec is not built.
PackError version_not_available_yet(std::string_view family_id, std::string_view version_id);

}  // namespace vq::pack
