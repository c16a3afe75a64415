// TList: the run-time's list of integers, here only the embedded file identifiers.
#pragma once

#include <cstdint>
#include <vector>

namespace sfx {

class TList {
 public:
  void Add(std::int32_t item) { items_.push_back(item); }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t operator[](std::int32_t index) const { return items_[static_cast<std::size_t>(index)]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::int32_t> items_;
};

}  // namespace sfx
