#pragma once
// One overlay surface: a see-through, click-through window of the program (OverlayWindow) and
// the GPU textures a play draws into. The render target is sized by the device's render scale;
// presenting stretches it to the window on the GPU before the pixels are read back and copied
// into the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "overlay/overlay_device.h"
#include "overlay/overlay_window.h"

namespace bw {

inline constexpr uint32_t SURFACE_MIN_BUFFER = 64;
inline constexpr uint32_t SURFACE_MAX_BUFFER = 8192;

struct BufferSize {
  uint32_t width = SURFACE_MIN_BUFFER;
  uint32_t height = SURFACE_MIN_BUFFER;
  bool operator==(const BufferSize&) const = default;
};

// Each side raised to 64 when below 65 and lowered to 8192 when above.
BufferSize clamp_buffer_size(uint32_t width, uint32_t height);
// The buffers for a placement: the rectangle's size times the render scale, rounded half away
// from zero (negative sizes count as 0), then clamped.
BufferSize surface_buffer_for(ScreenRect rect, float render_scale);

// How much the buffers are stretched to fill the window (window size / buffer size per axis).
struct SurfaceScale {
  float x = 1, y = 1;
};
SurfaceScale surface_stretch(ScreenRect placed, BufferSize buffer);

using OverlayWindowFactory = std::function<Result<std::unique_ptr<OverlayWindow>>()>;

struct OverlaySurface {
  std::unique_ptr<OverlayWindow> window;
  BufferSize buffer;
  // The render target (device scope `scope`); 0 while it could not be made.
  uint32_t scope = 0;
  uint32_t target = 0;
  // The window-sized picture of the last present, when the target had to be stretched or
  // composed (own scope, kept while its size fits).
  uint32_t present_scope = 0;
  uint32_t present_texture = 0;
  uint32_t present_width = 0, present_height = 0;
  ScreenRect placed_rect{0, 0, 0, 0};
  // The first frame, drawn before the window is shown and copied in right after.
  std::vector<uint8_t> waiting_picture;
  uint32_t waiting_width = 0, waiting_height = 0;
};

// A hidden 64 x 64 window with its render target.
Result<OverlaySurface> create_overlay_surface(OverlayDevice& device,
                                              const OverlayWindowFactory& make_window);
// Makes (again) the render target at the buffer size.
Result<void> create_surface_target(OverlayDevice& device, OverlaySurface& surface);
// Clamps the size; nothing happens when the buffers already have it.
Result<void> resize_surface_buffers(OverlayDevice& device, OverlaySurface& surface, uint32_t width,
                                    uint32_t height);
// Moves the window over the rectangle without touching the device (a window's picture can be
// shown in it before its buffers are sized); a hidden window stays hidden.
void place_surface_window(OverlaySurface& surface, ScreenRect rect);
// Sizes the buffers for the rectangle and moves the window over it; a hidden window stays
// hidden. On error nothing else changes.
Result<void> place_surface(OverlayDevice& device, OverlaySurface& surface, ScreenRect rect,
                           float render_scale);
void show_surface(OverlaySurface& surface);
// Releases the surface's textures; the window goes with the surface.
void release_surface_textures(OverlayDevice& device, OverlaySurface& surface);

}  // namespace bw
