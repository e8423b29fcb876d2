#pragma once
// The page windows' WebKitGTK code is a module of its own, loaded when the first page is needed:
// a program that runs all day with no page open never maps WebKit, JavaScriptCore, GStreamer and
// what they bring. The module travels inside the program's own file (one file to install, swap
// and remove), is copied into a sealed memory file when the first page opens and loaded from
// there; no module file is ever looked for on disk. It takes the program's own code from the
// executable, which exports it.

#include <memory>
#include <span>

#include "ui/page_platform.h"

namespace bw {

// The module's bytes as the program carries them; empty in a build that carries none (test
// programs, which link the page code directly or use fakes).
std::span<const unsigned char> embedded_page_module();

// The page platform of the module, which is loaded when the first window (or the monitor it goes
// on) is asked for and stays loaded. When it cannot be loaded, the reason is printed once and every
// window's creation fails with it, while the rest of the program runs on.
std::unique_ptr<PagePlatform> make_module_page_platform();

}  // namespace bw

// The module's entry point: a new platform that the caller owns.
extern "C" bw::PagePlatform* bw_pages_make_platform();
