// The writer's entry points and its two levels. Both run the same parser, window and token
// writer; they differ in the match finder and in how the parser uses it.
#include "compression/implode.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "compression/implode_chains.h"
#include "compression/implode_limits.h"
#include "compression/implode_parser.h"
#include "compression/implode_tree.h"
#include "compression/implode_window.h"

namespace sfx::pk {
namespace {

using writer::kBlock;
using writer::kMaxDict;
using writer::kMaxLen;

// Fits the caller's work area: hash chains over a 16 KB window, short segments, and inside a match
// longer than kGood the next position only looks for longer matches.
struct DefaultLevel {
  using Finder = writer::ChainFinder<writer::ChainTuning{
      .pair_bits = 10, .hash_bits = 12, .depth = 24, .nice = 28, .extend = 6}>;
  static constexpr unsigned kWindow = 4 * kBlock;
  static constexpr unsigned kSlide = kBlock;
  static constexpr unsigned kAhead = 4096;
  static constexpr unsigned kSegment = 768;
  static constexpr unsigned kOverrun = 256;
  static constexpr unsigned kGood = 5;
};

// On the heap: binary trees searched to the full dictionary, every position searched in full,
// longer segments over a larger window.
struct BestLevel {
  using Finder = writer::TreeFinder<12, 15, kMaxDict>;  // pair hash bits, tree hash bits, walk steps
  static constexpr unsigned kWindow = 12 * kBlock;
  static constexpr unsigned kSlide = 4 * kBlock;
  static constexpr unsigned kAhead = 8192 + 1024;
  static constexpr unsigned kSegment = 6144;
  static constexpr unsigned kOverrun = 2048;
  static constexpr unsigned kGood = kMaxLen;  // no match is longer
};

using DefaultParser = writer::Parser<DefaultLevel>;
using BestParser = writer::Parser<BestLevel>;

// Dictionary code k for a dictionary size, 0 for a size the format does not have.
constexpr unsigned DictCode(unsigned dsize) {
  switch (dsize) {
    case 1024:
      return 4;
    case 2048:
      return 5;
    case 4096:
      return 6;
    default:
      return 0;
  }
}

unsigned Validate(const unsigned* type, const unsigned* dsize) {
  if (DictCode(*dsize) == 0) return kBadDictionary;
  if (*type != kBinary && *type != kText) return kBadMode;
  return kOk;
}

}  // namespace

unsigned implode(ReadFn read, WriteFn write, char* work_buf, void* param, unsigned* type, unsigned* dsize) {
  if (const unsigned r = Validate(type, dsize); r != kOk) return r;
  static_assert(sizeof(DefaultParser) + alignof(DefaultParser) <= kImplodeWorkSize);
  // Nothing in the parser owns a resource, so leaving it without a destructor call (also when a
  // procedure throws) loses nothing.
  static_assert(std::is_trivially_destructible_v<DefaultParser>);
  void* area = work_buf;
  std::size_t space = kImplodeWorkSize;
  void* aligned = std::align(alignof(DefaultParser), sizeof(DefaultParser), area, space);
  auto* parser =
      new (aligned) DefaultParser(read, write, param, *type == kText, DictCode(*dsize), *dsize - 1);
  parser->Run();
  return kOk;
}

unsigned implode_best(ReadFn read, WriteFn write, void* param, unsigned* type, unsigned* dsize) {
  if (const unsigned r = Validate(type, dsize); r != kOk) return r;
  auto parser =
      std::make_unique<BestParser>(read, write, param, *type == kText, DictCode(*dsize), *dsize - 1);
  parser->Run();
  return kOk;
}

}  // namespace sfx::pk
