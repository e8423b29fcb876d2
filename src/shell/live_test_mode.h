#pragma once
// "--test" and "--benchmark" on the real overlay engine: run on the calling thread with an X
// connection of their own, the effect's shaders compiled before its play, and the sound engine
// for the test's one sound.

#include <memory>

#include "base/result.h"
#include "settings/gpu_quality.h"
#include "shell/launch_options.h"
#include "shell/test_modes.h"

namespace bw {

struct AppSettings;
struct AudioEngine;
class X11Connection;

// The overlay engine on `conn` as the test modes drive it.
Result<std::unique_ptr<TestOverlayEngine>> create_x11_test_engine(
    std::unique_ptr<X11Connection> conn, GpuQuality quality);

// Runs the mode the options select over $DISPLAY, its sound through `audio` when there is one;
// the process's exit code.
int run_live_test_mode(const LaunchOptions& options, const AppSettings& settings,
                       std::shared_ptr<AudioEngine> audio);

}  // namespace bw
