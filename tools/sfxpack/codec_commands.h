// sfxpack compress and decompress: a compressed stream from a file and back, "-" standing for
// standard input or output.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sfx::pack {

// sfxpack compress [--dict 1024|2048|4096] [--text] [--best] IN OUT
int CompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// sfxpack decompress IN OUT
int DecompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kCompressUsage;
extern const char* const kDecompressUsage;

}  // namespace sfx::pack
