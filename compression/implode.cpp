// The writer's entry points. Both levels (implode_levels.h) run the same parser, window and token
// writer; they differ in the match finder and in how the parser uses it.
#include "compression/implode.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "compression/implode_lazy.h"
#include "compression/implode_levels.h"
#include "compression/implode_parser.h"

namespace sfx::pk {
namespace {

using DefaultParser = writer::Parser<writer::DefaultLevel>;
using BestParser = writer::Parser<writer::BestLevel>;
using FastParser = writer::LazyParser<writer::FastLevel>;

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

}  // namespace

unsigned ImplodeParameters(unsigned type, unsigned dsize) {
  if (DictCode(dsize) == 0) return kBadDictionary;
  if (type != kBinary && type != kText) return kBadMode;
  return kOk;
}

unsigned implode(ReadFn read, WriteFn write, char* work_buf, void* param, unsigned* type, unsigned* dsize) {
  if (const unsigned r = ImplodeParameters(*type, *dsize); r != kOk) return r;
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
  if (const unsigned r = ImplodeParameters(*type, *dsize); r != kOk) return r;
  auto parser =
      std::make_unique<BestParser>(read, write, param, *type == kText, DictCode(*dsize), *dsize - 1);
  parser->Run();
  return kOk;
}

unsigned implode(Level level, ReadFn read, WriteFn write, void* param, unsigned* type, unsigned* dsize) {
  if (level == Level::Best) return implode_best(read, write, param, type, dsize);
  if (level == Level::Fast) {
    if (const unsigned r = ImplodeParameters(*type, *dsize); r != kOk) return r;
    std::make_unique<FastParser>(read, write, param, *type == kText, DictCode(*dsize), *dsize - 1)->Run();
    return kOk;
  }
  const auto work = std::make_unique<char[]>(kImplodeWorkSize);
  return implode(read, write, work.get(), param, type, dsize);
}

}  // namespace sfx::pk
