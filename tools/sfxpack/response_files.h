// Response files: "@FILE" on the command line stands for the arguments in FILE, one per line, so
// that long option lists can live in a file of their own.
#pragma once

#include <string>
#include <vector>

namespace sfx::pack {

// A response file's arguments are at most this many bytes, and response files name each other at
// most this deep, so that a loop or a device fails instead of growing without end.
inline constexpr std::size_t kResponseFileLimit = 64 << 20;
inline constexpr int kResponseFileDepth = 16;

// args with every "@FILE" before the first "--" replaced by FILE's lines, themselves expanded the
// same way: each line one argument as it stands (a CR before its LF dropped, an empty line an
// empty argument, no final empty argument after the last line end). "@" alone is an argument.
// Raises "@FILE: <why>" for a file that cannot be read, is too large or nests too deep.
std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args);

}  // namespace sfx::pack
