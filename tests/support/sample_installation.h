// The installation most installer tests run: a machine with C:\TEMP, and a package that asks
// "Install MyApp?" under "MyApp 2.1" and runs setup.exe. Each test adds the package's files.
#pragma once

#include <cstdint>
#include <string>

#include "package/format.h"
#include "support/fake_platform.h"

namespace sfx::test {

// Where the stub extracts a package named pkg.exe on that machine.
inline const std::string kDir = "C:\\TEMP\\~pkg.exe";
// A time stamp for the files.
inline constexpr std::uint64_t kStamp = 0x01D9000000000000ull;

inline void AddMachineAndTexts(FakePlatform& platform) {
  platform.AddFolder("C:");
  platform.AddFolder("C:\\TEMP");
  platform.AddText(kPromptId, "Install MyApp?");
  platform.AddText(kCaptionId, "MyApp 2.1");
  platform.AddText(kSetupNameId, "setup.exe");
}

}  // namespace sfx::test
