#include "overlay/overlay_surface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace bw {
namespace {

uint32_t round_to_u32(float v) {
  if (!(v > 0)) return 0;
  const float r = std::round(v);  // half away from zero
  if (r >= float(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return uint32_t(r);
}

uint32_t clamp_side(uint32_t v) { return std::clamp(v, SURFACE_MIN_BUFFER, SURFACE_MAX_BUFFER); }

}  // namespace

BufferSize clamp_buffer_size(uint32_t width, uint32_t height) {
  return {clamp_side(width), clamp_side(height)};
}

BufferSize surface_buffer_for(ScreenRect rect, float render_scale) {
  const float w = float(std::max<int64_t>(int64_t(rect.right) - rect.left, 0)) * render_scale;
  const float h = float(std::max<int64_t>(int64_t(rect.bottom) - rect.top, 0)) * render_scale;
  return clamp_buffer_size(round_to_u32(w), round_to_u32(h));
}

SurfaceScale surface_stretch(ScreenRect placed, BufferSize buffer) {
  const int64_t w = std::max<int64_t>(int64_t(placed.right) - placed.left, 1);
  const int64_t h = std::max<int64_t>(int64_t(placed.bottom) - placed.top, 1);
  return {float(w) / float(buffer.width), float(h) / float(buffer.height)};
}

Result<void> create_surface_target(OverlayDevice& device, OverlaySurface& surface) {
  GpuDevice& gpu = device.gpu();
  if (surface.scope != 0) gpu.release_scope(surface.scope);
  surface.target = 0;
  surface.scope = gpu.begin_scope();
  Result<uint32_t> target = gpu.create_texture(
      {surface.buffer.width, surface.buffer.height, TextureFormat::Bgra8, false, true},
      std::nullopt);
  if (!target) {
    gpu.release_scope(surface.scope);
    surface.scope = 0;
    return Err("ResizeBuffers(" + std::to_string(surface.buffer.width) + "x" +
               std::to_string(surface.buffer.height) + ") 失败: " + target.error());
  }
  surface.target = *target;
  return {};
}

Result<OverlaySurface> create_overlay_surface(OverlayDevice& device,
                                              const OverlayWindowFactory& make_window) {
  Result<std::unique_ptr<OverlayWindow>> window = make_window();
  if (!window) return Err(window.error());
  OverlaySurface surface;
  surface.window = std::move(window).value();
  if (Result<void> made = create_surface_target(device, surface); !made) return Err(made.error());
  return surface;
}

Result<void> resize_surface_buffers(OverlayDevice& device, OverlaySurface& surface, uint32_t width,
                                    uint32_t height) {
  const BufferSize size = clamp_buffer_size(width, height);
  if (size == surface.buffer && surface.target != 0) return {};
  device.clear_output();
  surface.buffer = size;
  return create_surface_target(device, surface);
}

Result<void> place_surface(OverlayDevice& device, OverlaySurface& surface, ScreenRect rect,
                           float render_scale) {
  const BufferSize size = surface_buffer_for(rect, render_scale);
  if (Result<void> resized = resize_surface_buffers(device, surface, size.width, size.height);
      !resized) {
    return resized;
  }
  place_surface_window(surface, rect);
  return {};
}

void place_surface_window(OverlaySurface& surface, ScreenRect rect) {
  surface.placed_rect = rect;
  ScreenRect window = rect;
  window.right = std::max(rect.right, rect.left + 1);
  window.bottom = std::max(rect.bottom, rect.top + 1);
  surface.window->place(window);
}

void show_surface(OverlaySurface& surface) {
  surface.window->show();
  surface.window->raise();
}

void release_surface_textures(OverlayDevice& device, OverlaySurface& surface) {
  GpuDevice& gpu = device.gpu();
  if (surface.scope != 0) gpu.release_scope(surface.scope);
  if (surface.present_scope != 0) gpu.release_scope(surface.present_scope);
  surface.scope = surface.present_scope = 0;
  surface.target = surface.present_texture = 0;
  surface.present_width = surface.present_height = 0;
}

}  // namespace bw
