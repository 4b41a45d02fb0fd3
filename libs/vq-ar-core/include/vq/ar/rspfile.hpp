// Response files: further command-line arguments kept in a text file. The
// core splits the text; reading the file and splicing the arguments into the
// command line belong to the tool, which reports its failures with the
// ResponseFileNotFound, RecursionLimit and Io errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq::ar {

// How many response files may be nested inside one another.
inline constexpr int kResponseFileDepthLimit = 8;

// The arguments of a response file's text, in order. Space, tab, line feed,
// carriage return and form feed separate arguments outside quotes; single
// and double quotes group and are dropped; the other kind of quote inside
// quotes is an ordinary character; there is no escape character. A quote
// left open runs to the end of the text.
std::vector<std::string> split_response_file(std::string_view text);

}  // namespace vq::ar
