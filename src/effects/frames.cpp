#include "effects/frames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/file_change.h"
#include "base/text.h"
#include "effects/effect.h"
#include "render/png.h"
#include "render/shader_cache.h"
#include "render/vulkan_device.h"
#include "settings/catalog_lookup.h"
#include "settings/folders.h"

namespace bw {
namespace {

// Frames larger than the largest texture are refused before anything is allocated for them.
constexpr int64_t MAX_FRAME_SIDE = 16384;

bool parse_unsigned(std::string_view text, uint64_t max, uint64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = uint64_t(c - '0');
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  out = v;
  return true;
}

bool parse_decimal(std::string_view text, double& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::general);
  return ec == std::errc() && ptr == end;
}

// Splits at every separator; each trimmed piece must be a number.
Result<std::vector<double>> parse_numbers(const std::string& value, char separator) {
  std::vector<double> numbers;
  size_t start = 0;
  for (;;) {
    const size_t end = value.find(separator, start);
    const std::string_view piece = trim_unicode(std::string_view(value).substr(
        start, end == std::string::npos ? std::string::npos : end - start));
    double number = 0;
    if (!parse_decimal(piece, number)) return Err("无法解析数字：" + value);
    numbers.push_back(number);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return numbers;
}

// Nearest with halves away from zero, saturating; NaN gives 0.
int64_t round_saturating(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= double(std::numeric_limits<int64_t>::min())) return std::numeric_limits<int64_t>::min();
  if (r >= double(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
  return int64_t(r);
}

// Owns the play's scope and output binding on the device for the length of one run.
struct RunScope {
  VulkanDevice& device;
  uint32_t scope;
  std::unique_ptr<EffectRenderer> renderer;
  ~RunScope() {
    device.clear_output();
    renderer.reset();
    device.release_scope(scope);
  }
};

}  // namespace

std::string render_frames_usage() {
  return "用法：brindlewick --render-frames <输出目录> --effect <id> [--style <id>] "
         "[--snapshot window.png] [--backdrop desktop.png] [--seed 42] [--stage 800x500] "
         "[--screen 1440x900] [--window 140,74,520,352] [--scale 2] [--fps 30] [--warp] "
         "[--follow x,y[,x2,y2]]";
}

Result<RenderFramesOptions> parse_render_frames_args(const std::vector<std::string>& args) {
  if (args.empty()) return Err(render_frames_usage());
  RenderFramesOptions o;
  o.output_folder = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--warp") {
      o.warp = true;
      continue;
    }
    static constexpr const char* VALUE_OPTIONS[] = {
        "--effect", "--style",  "--snapshot", "--backdrop", "--seed",  "--stage",
        "--screen", "--window", "--scale",    "--fps",      "--follow"};
    if (std::none_of(std::begin(VALUE_OPTIONS), std::end(VALUE_OPTIONS),
                     [&](const char* known) { return option == known; })) {
      return Err("未知参数 " + option + "\n" + render_frames_usage());
    }
    if (i + 1 >= args.size()) return Err(option + " 缺少参数");
    const std::string& value = args[++i];
    if (option == "--effect") {
      std::optional<EffectKind> kind = parse_effect_id(value);
      if (!kind) return Err("未知特效");
      o.kind = *kind;
    } else if (option == "--style") {
      o.style = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (option == "--snapshot") {
      o.snapshot_path = value;
    } else if (option == "--backdrop") {
      o.backdrop_path = value;
    } else if (option == "--seed") {
      if (!parse_unsigned(value, std::numeric_limits<uint64_t>::max(), o.seed)) {
        return Err("种子必须是非负整数");
      }
    } else if (option == "--fps") {
      uint64_t fps = 0;
      if (!parse_unsigned(value, std::numeric_limits<uint32_t>::max(), fps)) {
        return Err("帧率无效");
      }
      o.fps = uint32_t(fps);
    } else if (option == "--scale") {
      if (!parse_decimal(value, o.scale)) return Err("像素倍数无效");
    } else {
      const bool by_x = option == "--stage" || option == "--screen";
      Result<std::vector<double>> numbers = parse_numbers(value, by_x ? 'x' : ',');
      if (!numbers) return Err(numbers.error());
      const std::vector<double>& n = *numbers;
      if (option == "--stage") {
        if (n.size() < 2) return Err(render_frames_usage());
        o.stage_width = n[0];
        o.stage_height = n[1];
      } else if (option == "--screen") {
        if (n.size() < 2) return Err(render_frames_usage());
        o.screen = {n[0], n[1]};
      } else if (option == "--window") {
        if (n.size() != 4) return Err(render_frames_usage());
        std::copy(n.begin(), n.end(), o.window.begin());
      } else {
        if (n.size() == 2) {
          o.follow = std::array<double, 4>{n[0], n[1], n[0], n[1]};
        } else if (n.size() == 4) {
          o.follow = std::array<double, 4>{n[0], n[1], n[2], n[3]};
        } else {
          return Err(render_frames_usage());
        }
      }
    }
  }
  if (o.fps == 0 || !(o.scale > 0)) return Err(render_frames_usage());
  return o;
}

uint32_t render_frame_count(double duration_ms, uint32_t fps) {
  double frames = std::ceil(duration_ms / 1000.0 * fps);
  if (std::isnan(frames) || frames < 0) frames = 0;
  // The count is 32-bit; it stays at its largest value rather than wrapping to no frames.
  frames = std::min(frames, 4294967294.0);
  return uint32_t(frames) + 1;
}

Result<std::string> render_frames(const RenderFramesOptions& o) {
  if (auto made = create_dir_all(o.output_folder); !made) {
    return Err("建不了目录 " + o.output_folder.string() + "：" + made.error());
  }

  Result<std::unique_ptr<VulkanDevice>> created = create_gpu_device(GpuQuality::High, o.warp);
  if (!created) return Err(created.error());
  VulkanDevice& device = **created;

  const CatalogStyle& style =
      find_style(o.kind, o.style ? std::optional<std::string_view>(*o.style) : std::nullopt);
  const EffectDescriptor* descriptor = effect_descriptor(o.kind);
  if (!descriptor) return Err("特效 " + std::string(effect_id(o.kind)) + " 在此版本中不可用");

  RectF monitor{0, 0, float(o.stage_width), float(o.stage_height)};
  if (o.screen) {
    monitor = {float((o.stage_width - o.screen->first) / 2),
               float((o.stage_height - o.screen->second) / 2), float(o.screen->first),
               float(o.screen->second)};
  }
  const RectF window{float(o.window[0]), float(o.window[1]), float(o.window[2]),
                     float(o.window[3])};
  const RectF rect = descriptor->bounds(o.kind, style, {window, monitor, o.follow.has_value()});

  const double s = o.scale;
  const int64_t x0 = round_saturating(rect.x * s);
  const int64_t y0 = round_saturating(rect.y * s);
  const int64_t overlay_w = std::max<int64_t>(round_saturating((rect.x + rect.width) * s) - x0, 1);
  const int64_t overlay_h = std::max<int64_t>(round_saturating((rect.y + rect.height) * s) - y0, 1);
  const int64_t stage_w = round_saturating(o.stage_width * s);
  const int64_t stage_h = round_saturating(o.stage_height * s);
  if (stage_w < 1 || stage_h < 1 || stage_w > MAX_FRAME_SIDE || stage_h > MAX_FRAME_SIDE ||
      overlay_w > MAX_FRAME_SIDE || overlay_h > MAX_FRAME_SIDE) {
    return Err("画面尺寸无效：舞台 " + std::to_string(stage_w) + "x" + std::to_string(stage_h) +
               " 像素，悬浮层 " + std::to_string(overlay_w) + "x" + std::to_string(overlay_h) +
               " 像素（每边 1 到 " + std::to_string(MAX_FRAME_SIDE) + "）");
  }
  const auto W = uint32_t(overlay_w), H = uint32_t(overlay_h);
  const auto SW = uint32_t(stage_w), SH = uint32_t(stage_h);

  std::optional<WindowSnapshot> snapshot;
  if (o.snapshot_path) {
    Result<DecodedImage> image = read_png_file(*o.snapshot_path);
    if (!image) return Err(image.error());
    snapshot = WindowSnapshot{std::move(image->pixels), image->width, image->height};
  }

  RunScope run{device, device.begin_scope(), nullptr};
  Result<uint32_t> output =
      device.create_texture({W, H, TextureFormat::Bgra8, false, true}, std::nullopt);
  if (!output) return Err(output.error());

  std::optional<uint32_t> backdrop;
  if (o.backdrop_path) {
    Result<DecodedImage> image = read_png_file(*o.backdrop_path);
    if (!image) return Err(image.error());
    std::vector<uint8_t> cut(size_t(W) * H * 4, 0);
    for (uint32_t r = 0; r < H; ++r) {
      const int64_t iy = y0 + r;
      if (iy < 0 || iy >= int64_t(image->height)) continue;
      for (uint32_t c = 0; c < W; ++c) {
        const int64_t ix = x0 + c;
        if (ix < 0 || ix >= int64_t(image->width)) continue;
        std::memcpy(&cut[(size_t(r) * W + c) * 4],
                    &image->pixels[(size_t(iy) * image->width + size_t(ix)) * 4], 4);
      }
    }
    Result<uint32_t> texture =
        device.create_texture({W, H, TextureFormat::Bgra8, false, false}, std::span(cut));
    if (!texture) return Err(texture.error());
    backdrop = *texture;
  }

  EffectParams params;
  params.overlay_rect = {0, 0, rect.width, rect.height};
  params.window_rect = {window.x - rect.x, window.y - rect.y, window.width, window.height};
  params.snapshot = snapshot ? &*snapshot : nullptr;
  params.seed = o.seed;
  params.style = &style;
  params.render_scale = float(double(W) / std::max(double(rect.width), 1.0));
  params.raymarch_steps = device.description.raymarch_steps;
  if (o.follow)
    params.cursor = PointF{float((*o.follow)[0] - rect.x), float((*o.follow)[1] - rect.y)};
  params.kind = o.kind;
  params.deterministic = true;
  params.follow = o.follow.has_value();
  params.preview = true;

  Result<std::unique_ptr<EffectRenderer>> prepared = descriptor->prepare(device, params);
  if (!prepared) return Err(prepared.error());
  run.renderer = std::move(*prepared);
  const double duration = run.renderer->duration_ms();
  const uint32_t frame_count = render_frame_count(duration, o.fps);
  if (Result<void> bound = device.set_output_texture(*output); !bound) return Err(bound.error());

  std::vector<uint8_t> frame;
  for (uint32_t i = 0; i < frame_count; ++i) {
    const double t = double(i) * 1000.0 / o.fps + 0.25;
    FrameInput input;
    if (o.follow) {
      const auto& f = *o.follow;
      const double p = std::min(t / std::max(duration, 1.0), 1.0);
      input.cursor = PointF{float(f[0] + p * (f[2] - f[0]) - rect.x),
                            float(f[1] + p * (f[3] - f[1]) - rect.y)};
    }
    if (backdrop) {
      input.has_backdrop = true;
      input.backdrop_texture = *backdrop;
    }
    input.time_ms = float(t);
    if (Result<void> drawn = run.renderer->draw(device, input); !drawn) return Err(drawn.error());
    Result<std::vector<uint8_t>> pixels = device.read_back_texture(*output);
    if (!pixels) return Err(pixels.error());

    frame.assign(size_t(SW) * SH * 4, 0);
    for (uint32_t r = 0; r < H; ++r) {
      const int64_t sy = y0 + r;
      if (sy < 0 || sy >= int64_t(SH)) continue;
      for (uint32_t c = 0; c < W; ++c) {
        const int64_t sx = x0 + c;
        if (sx < 0 || sx >= int64_t(SW)) continue;
        std::memcpy(&frame[(size_t(sy) * SW + size_t(sx)) * 4], &(*pixels)[(size_t(r) * W + c) * 4],
                    4);
      }
    }
    unpremultiply_rgba(frame);
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04u.png", i);
    if (Result<void> written =
            write_png_file({o.output_folder, name}, SW, SH, frame, OwnProof::chosen_by_user());
        !written) {
      return Err(written.error());
    }
  }

  char line_tail[64];
  std::snprintf(line_tail, sizeof(line_tail), "%ux%u", W, H);
  return std::string(effect_id(o.kind)) + "/" + std::string(style.id) + "：" +
         std::to_string(frame_count) + " 帧，" + std::to_string(o.fps) + " 帧/秒，种子 " +
         std::to_string(o.seed) + "，悬浮层 " + line_tail + " 像素，" +
         (device.description.is_warp ? "WARP" : "硬件") + "，GPU " +
         device.description.adapter_name + " → " + o.output_folder.string();
}

int render_frames_command(const std::vector<std::string>& args) {
  Result<std::string> summary = [&]() -> Result<std::string> {
    Result<RenderFramesOptions> options = parse_render_frames_args(args);
    if (!options) return Err(options.error());
    // This runs before the rest of start-up, so the shader cache is pointed at here.
    if (shader_cache_root().empty()) {
      (void)create_dir_all(cache_dir());  // the cache only makes its own folder
      set_shader_cache_root(cache_dir());
    }
    return render_frames(*options);
  }();
  if (!summary) {
    const std::string line = "逐帧渲染失败：" + summary.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  const std::string line = *summary + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

std::optional<int> render_frames_from_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--render-frames") == 0) {
      return render_frames_command(std::vector<std::string>(argv + i + 1, argv + argc));
    }
  }
  return std::nullopt;
}

}  // namespace bw
