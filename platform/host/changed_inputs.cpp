#include "platform/host/changed_inputs.h"

#include <atomic>
#include <map>
#include <mutex>  // std::lock_guard

#include "platform/exception.h"
#include "platform/host/spin_lock.h"

namespace sfx::host {

namespace {

struct Mapping {
  std::size_t size = 0;
  std::string path;
};

// The process-wide record: the live mappings by their start, and the first read that failed.
struct MappedInputs {
  SpinLock lock;
  std::map<std::uintptr_t, Mapping> mappings;
  std::atomic<std::uintptr_t> changed_at{0};
  std::string changed_path;  // once the mapping that held changed_at is gone
};

MappedInputs& Inputs() {
  static MappedInputs inputs;
  return inputs;
}

}  // namespace

void RegisterMapping(const void* begin, std::size_t size, const std::string& path) {
  MappedInputs& inputs = Inputs();
  const std::lock_guard hold(inputs.lock);
  inputs.mappings[reinterpret_cast<std::uintptr_t>(begin)] = {size, path};
}

void UnregisterMapping(const void* begin) {
  MappedInputs& inputs = Inputs();
  const std::lock_guard hold(inputs.lock);
  const auto it = inputs.mappings.find(reinterpret_cast<std::uintptr_t>(begin));
  if (it == inputs.mappings.end()) return;
  const std::uintptr_t at = inputs.changed_at;
  if (at >= it->first && at - it->first < it->second.size) inputs.changed_path = it->second.path;
  inputs.mappings.erase(it);
}

std::optional<std::string> MappedPath(std::uintptr_t address) {
  MappedInputs& inputs = Inputs();
  const std::lock_guard hold(inputs.lock);
  auto it = inputs.mappings.upper_bound(address);
  if (it == inputs.mappings.begin()) return std::nullopt;
  --it;
  if (address - it->first >= it->second.size) return std::nullopt;
  return it->second.path;
}

void NoteChangedInput(std::uintptr_t address) {
  std::uintptr_t none = 0;
  Inputs().changed_at.compare_exchange_strong(none, address);
}

namespace {

std::string ChangedMessage(MappedInputs& inputs, std::uintptr_t at) {
  std::string path = MappedPath(at).value_or("");
  if (path.empty()) {
    const std::lock_guard hold(inputs.lock);
    path = inputs.changed_path.empty() ? std::string("an input") : inputs.changed_path;
  }
  return path + ": changed while it was read";
}

}  // namespace

void CheckInputsUnchanged() {
  MappedInputs& inputs = Inputs();
  if (const std::uintptr_t at = inputs.changed_at; at != 0) throw Exception(ChangedMessage(inputs, at));
}

std::optional<std::string> TakeChangedInput() {
  MappedInputs& inputs = Inputs();
  const std::uintptr_t at = inputs.changed_at;
  if (at == 0) return std::nullopt;
  std::string message = ChangedMessage(inputs, at);
  const std::lock_guard hold(inputs.lock);
  inputs.changed_at = 0;
  inputs.changed_path.clear();
  return message;
}

}  // namespace sfx::host
