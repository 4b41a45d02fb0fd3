// The label and equate rows of the user's definitions as the run's options
// carry them: one per table-file row or inline option value, in command-line
// order, keeping what the user typed. Resolving them against a program
// happens later, once per image.
//
// The labels layer reads both tables into one key/value row shape: a label
// row's key is its location and its value the name; an equate row's key is
// the name and its value the number. `UserLabel` and `UserEquate` name those
// two fields by their meaning.
#pragma once

#include <cstdint>
#include <string>

namespace zuviz {

struct UserLabel {
  std::string location;  // a number, a symbol name or a synthetic label name, as typed
  std::string name;      // the label to give
  std::string source;    // the table's path, or the option's name
  std::uint64_t line = 0;  // from 1 in a table, 0 for an option value

  friend bool operator==(const UserLabel&, const UserLabel&) = default;
};

struct UserEquate {
  std::string name;
  std::string value;  // as typed
  std::string source;
  std::uint64_t line = 0;

  friend bool operator==(const UserEquate&, const UserEquate&) = default;
};

}  // namespace zuviz
