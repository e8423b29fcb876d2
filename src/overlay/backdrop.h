#pragma once
// Filling plays' backdrop (and close-ghost) textures with the screen under their overlay. X11
// cannot leave our own overlay windows out of a screen read, so the picture taken before a
// play's surface is shown is the one the play keeps; later refreshes happen only while no
// overlay of ours is mapped, and at most once per 32 ms.

#include <cstdint>
#include <optional>
#include <vector>

#include "overlay/desktop_capture.h"
#include "render/gpu_device.h"

namespace bw {

inline constexpr double BACKDROP_REFRESH_S = 0.032;

struct CaptureRequest {
  uint32_t texture = 0;  // Bgra8 of exactly the rectangle's size
  ScreenRect rect;       // its top-left maps to texel (0, 0)
  // The first capture of a play must be filled now; cleared whenever the texture is filled.
  bool first = false;
  // Receives the raw picture written (for the close ghost's hand-over); may be null.
  std::vector<uint8_t>* keep = nullptr;
};

struct BackdropCapture {
  std::optional<double> last_refresh_s;
};

// Fills what it can; a texture that is not filled keeps its content. `overlay_shown`: an overlay
// window of ours is mapped now.
void capture_backdrop(BackdropCapture& state, GpuDevice& gpu, DesktopCapture& capture,
                      std::vector<CaptureRequest>& requests, bool overlay_shown, double now_s);

// Fills the request's texture from a picture of the screen read earlier; false when the picture
// is not the rectangle's size or the texture cannot be written.
bool fill_capture(GpuDevice& gpu, const BgraPicture& picture, CaptureRequest& request);

}  // namespace bw
