/*
 * Turns a PackError into text in two forms. message() gives a sentence for a user and debug()
 * gives the name of the error with its fields; both visit the variant value_ with one handler for
 * each kind of error. The free functions at the end forward to message() or build the errors for
 * things that are not available yet. A new kind of error needs a handler in both visitors.
 */
#include "vq/pack/error.hpp"

#include <fmt/format.h>

namespace vq::pack {
namespace {

using namespace pack_errors;

// Inherits from all the lambdas it is given and merges their call operators into one overload set,
// so that std::visit picks the handler by the type held. There is no catch-all handler: an
// alternative that none of them accepts stops the build instead of printing something vague.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} work out its parameters from the lambdas, whose types cannot be written down.
template <class... F>
Overload(F...) -> Overload<F...>;

// Texts in the debug form are quoted the way a reader tells them from numbers.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Only the quote and the backslash are escaped, so a"b becomes "a\"b"; control characters and
    // line breaks pass through as they are.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// The handlers must all return the same type for std::visit, which is why the fixed text below is
// wrapped in std::string to match what fmt::format returns.
std::string PackError::message() const {
  return std::visit(
      Overload{
          [](const UnknownCodecVersion& e) {
            return fmt::format("unknown codec version {} for family {}; supported: {}", e.version, e.family,
                               e.supported);
          },
          [](const UnknownFormat& e) {
            // A recognised family mark wins over the count of unavailable families, because damage
            // to a known format explains the failure better than a missing packer.
            if (!e.marked_family.empty()) {
              return fmt::format("{} data that does not unpack: the input is damaged or truncated", e.marked_family);
            }
            // The count is mentioned only when it is not zero, and the wording follows it: 1 gives
            // "1 packer family is", 3 gives "3 packer families are".
            if (e.not_available == 0) return std::string("unknown or unsupported packer format");
            return fmt::format("unknown or unsupported packer format ({} packer {} not available yet)", e.not_available,
                               e.not_available == 1 ? "family is" : "families are");
          },
          [](const AmbiguousFormat& e) { return fmt::format("ambiguous format: multiple packers matched ({})", e.text); },
          [](const MultipleArchiveMembers& e) {
            return fmt::format("archive contains {} file members; select a member or extract the archive", e.members);
          },
          [](const DecodeDepthExceeded& e) { return fmt::format("recursive unpacking exceeds depth limit {}", e.limit); },
          [](const DecodeCycle& e) {
            return fmt::format("recursive unpacking repeats earlier content at layer {}", e.layer);
          },
          [](const UnknownPackerId& e) { return fmt::format("packer {} is not registered", e.id); },
          [](const PackNotSupported& e) { return fmt::format("packing is not supported for format {}", e.id); },
          [](const UnvendoredVersion& e) {
            return fmt::format("version {} has no vendored artifact, so no operation is claimed for it", e.id);
          },
          [](const PackFailed& e) { return fmt::format("packing failed: {}", e.detail); },
          [](const HeaderTooShort& e) {
            return fmt::format("input too short for header ({} bytes needed, got {})", e.need, e.got);
          },
          [](const MagicMismatch& e) { return fmt::format("magic mismatch at offset {:#x}", e.offset); },
          [](const CorruptInput& e) {
            // Offsets are in hexadecimal here and in decimal in debug(). The disk decoder passes
            // UINT64_MAX when it has no position to give, which prints as 0xffffffffffffffff.
            return fmt::format("corrupt or truncated input at offset {:#x}: {}", e.offset, e.detail);
          },
          [](const OutputTooLarge& e) {
            return fmt::format("output would exceed limit ({} bytes unpacked, limit {})", e.unpacked, e.limit);
          },
          [](const InvalidOptions& e) { return fmt::format("invalid options for {}: {}", e.id, e.detail); },
          [](const OptionsMismatch& e) { return fmt::format("options mismatch for {}: {}", e.id, e.detail); },
          [](const OracleMismatch& e) { return fmt::format("oracle mismatch for {}: {}", e.id, e.detail); },
          [](const NotAvailableYet& e) { return fmt::format("{} is not available yet", e.name); },
      },
      value_);
}

// Text fields go through quoted() and numbers do not, so the text "5" and the number 5 stay apart.
// The doubled braces in the format strings print as single ones.
std::string PackError::debug() const {
  return std::visit(
      Overload{
          [](const UnknownCodecVersion& e) {
            return fmt::format("UnknownCodecVersion {{ family: {}, version: {}, supported: {} }}", quoted(e.family),
                               quoted(e.version), quoted(e.supported));
          },
          [](const UnknownFormat& e) {
            // With a family mark the count is printed even when it is 0; without one, a zero count
            // leaves just the bare name.
            if (!e.marked_family.empty()) {
              return fmt::format("UnknownFormat {{ not_available: {}, marked_family: {} }}", e.not_available,
                                 quoted(e.marked_family));
            }
            return e.not_available == 0 ? std::string("UnknownFormat")
                                        : fmt::format("UnknownFormat {{ not_available: {} }}", e.not_available);
          },
          [](const AmbiguousFormat& e) { return fmt::format("AmbiguousFormat({})", quoted(e.text)); },
          [](const MultipleArchiveMembers& e) {
            return fmt::format("MultipleArchiveMembers {{ members: {} }}", e.members);
          },
          [](const DecodeDepthExceeded& e) { return fmt::format("DecodeDepthExceeded {{ limit: {} }}", e.limit); },
          [](const DecodeCycle& e) { return fmt::format("DecodeCycle {{ layer: {} }}", e.layer); },
          [](const UnknownPackerId& e) { return fmt::format("UnknownPackerId {{ id: {} }}", quoted(e.id)); },
          [](const PackNotSupported& e) { return fmt::format("PackNotSupported {{ id: {} }}", quoted(e.id)); },
          [](const UnvendoredVersion& e) { return fmt::format("UnvendoredVersion {{ id: {} }}", quoted(e.id)); },
          [](const PackFailed& e) { return fmt::format("PackFailed {{ detail: {} }}", quoted(e.detail)); },
          [](const HeaderTooShort& e) { return fmt::format("HeaderTooShort {{ need: {}, got: {} }}", e.need, e.got); },
          [](const MagicMismatch& e) { return fmt::format("MagicMismatch {{ offset: {} }}", e.offset); },
          [](const CorruptInput& e) {
            return fmt::format("CorruptInput {{ offset: {}, detail: {} }}", e.offset, quoted(e.detail));
          },
          [](const OutputTooLarge& e) {
            return fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", e.unpacked, e.limit);
          },
          [](const InvalidOptions& e) {
            return fmt::format("InvalidOptions {{ id: {}, detail: {} }}", quoted(e.id), quoted(e.detail));
          },
          [](const OptionsMismatch& e) {
            return fmt::format("OptionsMismatch {{ id: {}, detail: {} }}", quoted(e.id), quoted(e.detail));
          },
          [](const OracleMismatch& e) {
            return fmt::format("OracleMismatch {{ id: {}, detail: {} }}", quoted(e.id), quoted(e.detail));
          },
          [](const NotAvailableYet& e) { return fmt::format("NotAvailableYet {{ name: {} }}", quoted(e.name)); },
      },
      value_);
}

// Gives the user's form, not the debug form.
std::string format_pack_error(const PackError& error) { return error.message(); }

// Despite its name this builds a PackFailed, not a NotAvailableYet, so code that tests for the
// kind of error sees a failed packing. The message reads "packing failed: internal: x is not
// available yet" for the name x.
PackError not_available_yet(std::string_view name) {
  return PackFailed{fmt::format("internal: {} is not available yet", name)};
}

// Joins both ids into the single name that NotAvailableYet holds: family a and version b read "a@b
// is not available yet".
PackError version_not_available_yet(std::string_view family_id, std::string_view version_id) {
  return NotAvailableYet{fmt::format("{}@{}", family_id, version_id)};
}

}  // namespace vq::pack
