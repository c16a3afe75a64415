// Options that several subcommands share, described once.
#pragma once

#include "tools/sfxpack/arguments.h"
#include "tools/sfxpack/codepage.h"
#include "tools/sfxpack/stream_options.h"

namespace sfx::pack {

static_assert(kDefaultCodePage == 1252, "the --codepage help names the default");
inline constexpr Option kCodePageOption = {
    "--codepage", "N|utf-8",
    "the code page of the package's texts and names: a single-byte Windows code page, or utf-8 (65001) for "
    "every character (default: 1252)"};

static_assert(StreamOptions{}.dictionary_size == 4096, "the --dict help names the default");
inline constexpr Option kDictOption = {"--dict", "",
                                       "the dictionary size of the compressed stream (default: 4096)",
                                       Complete::kChoice, kDictionarySizeNames};
inline constexpr Option kTextOption = {
    "--text", "", "code literal bytes for text, which suits text files (default: binary)"};
inline constexpr Option kBestOption = {"--best", "",
                                       "search longer for the smallest stream: slower, a little smaller"};

inline constexpr Option kFastOption = {"--fast", "",
                                       "a lazy parse for quick builds: faster, a little larger (not with --best)"};
inline constexpr Option kThreadsOption = {
    "--threads", "N", "the threads that share the work, 1 to 64 (default: the processors the tool may run on)"};

}  // namespace sfx::pack
