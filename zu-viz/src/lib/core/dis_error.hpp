// The error of the disassembler library's entry points. Every loader, input
// driver and listing conversion that can fail hands back one of these; the run
// driver turns it into "zu-viz: error: {}" and exit status 1.
#pragma once

#include <cstdint>
#include <string>
#include <optional>

namespace zuviz {

// The failure of the CPX header reader, carried inside `DisError::Cpx`.
class CpxError {
 public:
  enum class Kind : std::uint8_t { TooShort, NoEmbeddedProgram };

  static CpxError too_short(std::uint64_t file_length) {
    return CpxError(Kind::TooShort, file_length);
  }
  static CpxError no_embedded_program(std::uint16_t magic_found) {
    return CpxError(Kind::NoEmbeddedProgram, magic_found);
  }

  Kind kind() const { return kind_; }
  // The file length for TooShort, the word found at offset 512 otherwise.
  std::uint64_t value() const { return value_; }

  std::string message() const;

  friend bool operator==(const CpxError&, const CpxError&) = default;

 private:
  CpxError(Kind kind, std::uint64_t value) : kind_(kind), value_(value) {}

  Kind kind_;
  std::uint64_t value_;
};

class DisError {
 public:
  enum class Kind : std::uint8_t {
    BadMagic,
    HeaderTooShort,
    SectionsTooShort,
    Elf,
    Archive,
    Cpx,
    Message,
    DiskImage,
    Dsp,
  };

  static DisError bad_magic(std::uint16_t word_found) {
    DisError e(Kind::BadMagic);
    e.word_ = word_found;
    return e;
  }
  static DisError header_too_short() { return DisError(Kind::HeaderTooShort); }
  static DisError sections_too_short() { return DisError(Kind::SectionsTooShort); }
  static DisError elf(std::string text) { return object_load("ELF", std::move(text)); }
  // An object that could not be loaded, named by the format it was read as
  // ("ELF", "DRI", "a.out", "GST"): displayed "{format}: {text}".
  static DisError object_load(std::string format, std::string text) {
    DisError e(Kind::Elf, std::move(text));
    e.format_ = std::move(format);
    return e;
  }
  static DisError archive(std::string text) { return DisError(Kind::Archive, std::move(text)); }
  static DisError cpx(CpxError error) {
    DisError e(Kind::Cpx);
    e.cpx_ = error;
    return e;
  }
  static DisError message(std::string text) { return DisError(Kind::Message, std::move(text)); }
  static DisError disk_image() { return DisError(Kind::DiskImage); }
  static DisError dsp(std::string text) { return DisError(Kind::Dsp, std::move(text)); }

  Kind kind() const { return kind_; }

  // The payload text of Elf, Archive, Message and Dsp; empty for the others.
  // Elf is every object load failure, whatever the object's format.
  const std::string& text() const { return text_; }
  // The format an Elf failure names; empty for the others.
  const std::string& format() const { return format_; }
  // The word of BadMagic; 0 for the others.
  std::uint16_t magic() const { return word_; }
  // The carried CPX error, only for Cpx.
  const std::optional<CpxError>& cpx_error() const { return cpx_; }

  // The one-line English display form.
  std::string message() const;

  friend bool operator==(const DisError&, const DisError&) = default;

 private:
  explicit DisError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::uint16_t word_ = 0;
  std::string text_;
  std::string format_;
  std::optional<CpxError> cpx_;
};

// The one-line message of `error`, as callers that wrap it in their own
// error show it.
inline std::string fmt_dis_error(const DisError& error) { return error.message(); }

}  // namespace zuviz
