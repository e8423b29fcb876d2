#pragma once
// The page windows' WebKitGTK code is a module of its own, loaded when the first page is needed:
// a program that runs all day with no page open never maps WebKit, JavaScriptCore, GStreamer and
// what they bring. The module takes the program's own code from the executable, which exports it.

#include <filesystem>
#include <memory>
#include <vector>

#include "ui/page_platform.h"

namespace bw {

// Where the module is looked for, in order: beside the program, then in ../lib/brindlewick/ as
// installed.
std::vector<std::filesystem::path> page_module_paths(const std::filesystem::path& exe);

// The page platform of the module, which is loaded when the first window (or the monitor it goes
// on) is asked for and stays loaded. When it cannot be loaded, the reason is printed once and every
// window's creation fails with it, while the rest of the program runs on.
std::unique_ptr<PagePlatform> make_module_page_platform();

}  // namespace bw

// The module's entry points: a new platform that the caller owns, and the program version the
// module was built with (the program loads only its own).
extern "C" bw::PagePlatform* bw_pages_make_platform();
extern "C" const char* bw_pages_version();
