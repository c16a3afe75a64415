// The writer's three levels: each picks its match finder, its window and segment sizes, and the
// match length past which the parser carries earlier finds forward instead of searching anew.
#pragma once

#include "compression/implode_chains.h"
#include "compression/implode_limits.h"
#include "compression/implode_tree.h"
#include "compression/implode_window.h"

namespace sfx::pk::writer {

// Lazy matching over short chain walks: each token start searched once, the rest only inserted.
struct FastLevel {
  using Finder =
      ChainFinder<ChainTuning{.pair_bits = 10, .hash_bits = 12, .depth = 16, .nice = 48, .extend = 0}>;
  static constexpr unsigned kWindow = 4 * kBlock;
  static constexpr unsigned kSlide = kBlock;
  static constexpr unsigned kAhead = 2048;
  static constexpr unsigned kLazy = 24;
};

// Fits the caller's work area: hash chains over a 16 KB window, short segments, and inside a match
// longer than kGood the next position only looks for longer matches.
struct DefaultLevel {
  using Finder =
      ChainFinder<ChainTuning{.pair_bits = 10, .hash_bits = 12, .depth = 24, .nice = 28, .extend = 6}>;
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
  using Finder = TreeFinder<12, 15, kMaxDict>;  // pair hash bits, tree hash bits, walk steps
  static constexpr unsigned kWindow = 12 * kBlock;
  static constexpr unsigned kSlide = 4 * kBlock;
  static constexpr unsigned kAhead = 8192 + 1024;
  static constexpr unsigned kSegment = 6144;
  static constexpr unsigned kOverrun = 2048;
  static constexpr unsigned kGood = kMaxLen;  // no match is longer
};

}  // namespace sfx::pk::writer
