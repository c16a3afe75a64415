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

}  // namespace sfx::pack
