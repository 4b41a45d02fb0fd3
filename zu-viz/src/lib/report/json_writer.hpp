// The JSON text form of the result envelope: two spaces of indentation per
// level, "{}" and "[]" for empty containers, strings as UTF-8 with the
// required escapes (and DEL escaped with the other control characters), and
// the number forms a reader round-trips exactly.
//
// The envelope has a fixed member order and summaries whose members are
// spread into their record, which no generic dump gives, so it is written
// element by element through `JsonTextWriter`; nested values (kept as
// `nlohmann::json`, objects sorted by key) go through `value`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zuviz {

class JsonTextWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // Starts a member of the current object; the next call writes its value.
  void key(std::string_view name);

  // Invalid UTF-8 in `text` is written as U+FFFD, never refused.
  void string(std::string_view text);
  void unsigned_number(std::uint64_t number);
  void signed_number(std::int64_t number);
  // A value that is not finite is written null.
  void float_number(double number);
  void boolean(bool flag);
  void null();

  // Writes a whole value tree. Returns false for what JSON text cannot hold
  // (binary data, a discarded value); the text is then incomplete.
  [[nodiscard]] bool value(const nlohmann::json& json);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void begin_element();
  void begin_container(char open);
  void end_container(char close);

  std::string out_;
  // One entry per open container: whether it has an element yet.
  std::vector<bool> has_elements_;
  bool after_key_ = false;
};

// The shortest decimal text that reads back to `number`: "7.0", "0.5",
// "1e+21", "2.5e-8", "-0.0"; "null" when it is not finite.
std::string format_json_float(double number);

// Appends `text` as a quoted JSON string (see `JsonTextWriter::string`).
void append_json_string(std::string& out, std::string_view text);

}  // namespace zuviz
