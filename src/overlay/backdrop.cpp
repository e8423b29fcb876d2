#include "overlay/backdrop.h"

#include <span>

namespace bw {

void capture_backdrop(BackdropCapture& state, GpuDevice& gpu, DesktopCapture& capture,
                      std::vector<CaptureRequest>& requests, bool overlay_shown, double now_s) {
  const bool refresh_due = !overlay_shown && (!state.last_refresh_s ||
                                              now_s - *state.last_refresh_s >= BACKDROP_REFRESH_S);
  bool refreshed = false;
  // Requests of one play share its rectangle: the screen is read once for them.
  std::optional<ScreenRect> read_rect;
  std::optional<BgraPicture> picture;
  for (CaptureRequest& request : requests) {
    if (!request.first && !refresh_due) continue;
    if (request.texture == 0 || request.rect.empty()) continue;
    if (!read_rect || *read_rect != request.rect) {
      read_rect = request.rect;
      picture = capture.capture_screen_rect(request.rect);
    }
    const bool first = request.first;
    if (!picture || !fill_capture(gpu, *picture, request)) continue;
    if (!first) refreshed = true;
  }
  if (refreshed) state.last_refresh_s = now_s;
}

bool fill_capture(GpuDevice& gpu, const BgraPicture& picture, CaptureRequest& request) {
  if (request.texture == 0 || picture.width != uint32_t(request.rect.width()) ||
      picture.height != uint32_t(request.rect.height())) {
    return false;
  }
  if (!gpu.write_texture(request.texture, std::span<const uint8_t>(picture.pixels))) return false;
  request.first = false;
  if (request.keep) *request.keep = picture.pixels;
  return true;
}

}  // namespace bw
