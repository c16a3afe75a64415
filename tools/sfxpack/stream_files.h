// IN and OUT of compress and decompress as streams, "-" standing for standard input or output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace sfx::pack {

// Standard input is read whole first: the codec's adapter reads its source up to the size it
// reports, which a pipe does not have.
struct Input {
  std::vector<std::uint8_t> bytes;  // standard input's, which stream reads
  std::unique_ptr<TStream> stream;
};
Input OpenInput(const std::string& name);

// Standard output is a duplicate, so that closing the stream leaves it open.
std::unique_ptr<TFileStream> OpenOutput(const std::string& name);

}  // namespace sfx::pack
