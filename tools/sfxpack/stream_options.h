// How sfxpack writes a compressed stream: by compress, and for the setup program by build.
#pragma once

#include <string_view>

#include "compression/implode.h"
#include "compression/implode_pieces.h"

namespace sfx::pack {

// The dictionary sizes of the stream format, and how messages name them.
inline constexpr unsigned kDictionarySizes[] = {1024, 2048, 4096};
inline constexpr char kDictionarySizesText[] = "1024, 2048 or 4096";
// The same, as the command line takes them.
inline constexpr std::string_view kDictionarySizeNames[] = {"1024", "2048", "4096"};

// The most threads --threads takes.
inline constexpr unsigned kMostThreads = 64;

struct StreamOptions {
  unsigned literal_mode = pk::kBinary;
  unsigned dictionary_size = 4096;
  pk::Level level = pk::Level::Default;
  unsigned threads = 1;  // the machine's processors unless --threads says otherwise
};

inline pk::PieceOptions PieceOptionsOf(const StreamOptions& options) {
  return {options.literal_mode, options.dictionary_size, options.level, options.threads};
}

}  // namespace sfx::pack
