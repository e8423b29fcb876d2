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
    if (!picture || picture->width != uint32_t(request.rect.width()) ||
        picture->height != uint32_t(request.rect.height())) {
      continue;
    }
    if (!gpu.write_texture(request.texture, std::span<const uint8_t>(picture->pixels))) continue;
    if (!request.first) refreshed = true;
    request.first = false;
    if (request.keep) *request.keep = picture->pixels;
  }
  if (refreshed) state.last_refresh_s = now_s;
}

}  // namespace bw
