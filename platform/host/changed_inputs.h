// Mapped inputs whose file shrinks while a command reads them. A read past the file's new end
// would end the process (SIGBUS on POSIX, an in-page error on Win32) and leave its temporary
// files behind; instead the system layer gives the read zeros, notes where it happened, and the
// next CheckInterrupted raises "<path>: changed while it was read", so the command fails and
// cleans up like any other. The mappings of every InputFile are registered here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sfx::host {

void RegisterMapping(const void* begin, std::size_t size, const std::string& path);
void UnregisterMapping(const void* begin);
// The path of the registered mapping that holds address, if any. Takes a lock: never call it from
// a POSIX signal handler.
std::optional<std::string> MappedPath(std::uintptr_t address);

// Notes that a read at address found its file shorter than its mapping. Async-signal-safe.
void NoteChangedInput(std::uintptr_t address);
// Raises "<path>: changed while it was read" once a read was noted (CheckInterrupted calls it).
void CheckInputsUnchanged();
// That message, once, for the boundary where a command ends: a read noted after the last check
// still fails the command.
std::optional<std::string> TakeChangedInput();

}  // namespace sfx::host
