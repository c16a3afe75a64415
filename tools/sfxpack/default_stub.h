// Where sfxpack finds the stub when it is not named.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sfx::pack {

inline constexpr std::string_view kStubName = "sfxstub.exe";

// The folders, relative to the running sfxpack's own, where the stub is looked for, in order: its
// own folder, where an installation puts the stub, and the stub's build tree beside the tree the
// tool was built in.
std::span<const std::string_view> StubFolders();

// The first sfxstub.exe of StubFolders; raises, naming every place it looked, when there is none.
std::string DefaultStub();

}  // namespace sfx::pack
