#pragma once
// Fakes for the overlay engine's tests: a GPU device that tracks texture sizes and scopes, an
// overlay window that records what it was asked, a settable clock and effect descriptors whose
// shader readiness the test decides.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "overlay/overlay_engine.h"
#include "settings/catalog_lookup.h"

namespace bw::test {

class FakeGpu final : public GpuDevice {
 public:
  struct Texture {
    uint32_t width = 0, height = 0, scope = 0;
  };
  std::map<uint32_t, Texture> textures;
  std::set<std::string> missing_pipelines;  // names whose creation fails
  std::vector<std::string> drawn_pipelines;
  int draws = 0;
  uint32_t scope = 0;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    if (missing_pipelines.contains(std::string(d.name))) {
      ++misses_;
      return Err("着色器仍在后台编译：x");
    }
    auto [it, added] =
        pipeline_ids_.try_emplace(std::string(d.name), uint32_t(pipeline_ids_.size() + 1));
    return it->second;
  }
  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>>) override {
    textures[++ids_] = {d.width, d.height, scope};
    return ids_;
  }
  Result<uint32_t> create_texture_array(const TextureArrayDesc& d,
                                        std::span<const uint8_t>) override {
    textures[++ids_] = {d.width, d.height, scope};
    return ids_;
  }
  // Plays on this device never read pixels: shared ones are not painted.
  Result<uint32_t> shared_texture(std::string_view, const TextureDesc& d,
                                  const std::function<std::span<const uint8_t>()>&) override {
    return create_texture(d, std::nullopt);
  }
  Result<void> write_texture(uint32_t id, std::span<const uint8_t>) override {
    ++writes[id];
    return {};
  }
  Result<uint32_t> create_buffer(uint32_t, uint32_t) override { return ++ids_; }
  Result<void> write_buffer(uint32_t, std::span<const uint8_t>) override { return {}; }
  uint32_t null_texture() override { return 0; }
  void begin_pass(PassTarget, std::optional<ClearColor>) override {}
  void draw(const DrawCall& call) override {
    ++draws;
    for (auto& [name, id] : pipeline_ids_)
      if (id == call.pipeline) drawn_pipelines.push_back(name);
  }
  Result<uint32_t> create_compute_pipeline(const ComputePipelineDesc&) override { return 1; }
  Result<uint32_t> create_rw_buffer(uint32_t, uint32_t) override { return ++ids_; }
  void dispatch(const DispatchCall&) override {}
  std::pair<uint32_t, uint32_t> target_size() override { return {64, 64}; }
  uint32_t begin_scope() override { return scope = ++scopes_; }
  void set_scope(uint32_t s) override { scope = s; }
  void release_scope(uint32_t s) override {
    if (s == 0) return;
    std::erase_if(textures, [s](const auto& t) { return t.second.scope == s; });
    if (scope == s) scope = 0;
  }

  std::map<uint32_t, int> writes;
  uint64_t shader_misses() const override { return misses_; }

 private:
  std::map<std::string, uint32_t> pipeline_ids_;
  uint32_t ids_ = 1;
  uint32_t scopes_ = 0;
  uint64_t misses_ = 0;
};

class FakeOverlayDevice final : public OverlayDevice {
 public:
  explicit FakeOverlayDevice(GpuDescription info) : info_(std::move(info)) {}
  FakeGpu fake;
  bool lost = false;
  bool compile = false;
  uint32_t output = 0;

  GpuDevice& gpu() override { return fake; }
  const GpuDescription& info() const override { return info_; }
  Result<void> set_output_texture(uint32_t id) override {
    if (!fake.textures.contains(id)) return Err("输出纹理不存在");
    output = id;
    return {};
  }
  void clear_output() override { output = 0; }
  Result<std::vector<uint8_t>> read_back_texture(uint32_t id) override {
    if (lost) return Err("VK_ERROR_DEVICE_LOST (0xFFFFFFFC)");
    auto it = fake.textures.find(id);
    if (it == fake.textures.end()) return Err("纹理不存在");
    return std::vector<uint8_t>(size_t(it->second.width) * it->second.height * 4, 0);
  }
  bool device_lost() const override { return lost; }
  std::string lost_reason() const override { return lost ? "VK_ERROR_DEVICE_LOST" : ""; }
  bool compile_now() const override { return compile; }
  void set_compile_now(bool on) override { compile = on; }

  // With `hold_read_backs` a started read-back stays running until its ticket is at most
  // `finished_through` (or is waited for), as on a device that draws in parallel.
  bool hold_read_backs = false;
  uint64_t finished_through = 0;
  std::map<uint64_t, Result<std::vector<uint8_t>>> held;
  Result<uint64_t> start_read_back(uint32_t id) override {
    if (!hold_read_backs) return OverlayDevice::start_read_back(id);
    held.emplace(++held_tickets_, read_back_texture(id));
    return held_tickets_;
  }
  std::optional<Result<std::vector<uint8_t>>> take_read_back(uint64_t ticket, bool wait) override {
    if (!hold_read_backs) return OverlayDevice::take_read_back(ticket, wait);
    auto it = held.find(ticket);
    if (it == held.end()) return Result<std::vector<uint8_t>>(Err("读回不存在"));
    if (wait) finished_through = std::max(finished_through, ticket);
    if (ticket > finished_through) return std::nullopt;
    Result<std::vector<uint8_t>> bytes = std::move(it->second);
    held.erase(it);
    return bytes;
  }
  void drop_read_back(uint64_t ticket) override {
    if (!hold_read_backs) return OverlayDevice::drop_read_back(ticket);
    held.erase(ticket);
  }
  size_t read_backs_in_flight() const override { return held.size(); }

 private:
  GpuDescription info_;
  uint64_t held_tickets_ = 0;
};

// What every fake window of one test did.
struct WindowLog {
  int created = 0;
  int destroyed = 0;
  int places = 0;
  int shows = 0;
  int hides = 0;
  int presents = 0;
  int hidden_presents = 0;  // copied into a hidden window: lost on X11
  uint32_t last_present_width = 0, last_present_height = 0;
  ScreenPoint last_present_at;
  bool keep_pictures = false;
  std::vector<uint8_t> last_picture;  // rows of last_present_width pixels, when kept
};

class FakeOverlayWindow final : public OverlayWindow {
 public:
  explicit FakeOverlayWindow(std::shared_ptr<WindowLog> log) : log_(std::move(log)) {
    ++log_->created;
  }
  ~FakeOverlayWindow() override { ++log_->destroyed; }
  void place(ScreenRect rect) override {
    ++log_->places;
    rect_ = rect;
  }
  ScreenRect placed_rect() const override { return rect_; }
  void show() override {
    ++log_->shows;
    visible_ = true;
  }
  void raise() override {}
  void hide() override {
    ++log_->hides;
    visible_ = false;
  }
  bool visible() const override { return visible_; }
  Result<void> present(const uint8_t* pixels, uint32_t width, uint32_t height,
                       size_t stride) override {
    return present_at({0, 0}, pixels, width, height, stride);
  }
  Result<void> present_at(ScreenPoint at, const uint8_t* pixels, uint32_t width, uint32_t height,
                          size_t stride) override {
    ++log_->presents;
    if (!visible_) ++log_->hidden_presents;
    log_->last_present_width = width;
    log_->last_present_height = height;
    log_->last_present_at = at;
    if (log_->keep_pictures) {
      log_->last_picture.clear();
      for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + y * stride;
        log_->last_picture.insert(log_->last_picture.end(), row, row + size_t(width) * 4);
      }
    }
    return {};
  }

 private:
  std::shared_ptr<WindowLog> log_;
  ScreenRect rect_{0, 0, 64, 64};
  bool visible_ = false;
};

class FakeRenderer final : public EffectRenderer {
 public:
  FakeRenderer(float duration, bool backdrop, int* draws)
      : duration_(duration), backdrop_(backdrop), draws_(draws) {}
  float duration_ms() const override { return duration_; }
  bool needs_backdrop() const override { return backdrop_; }
  Result<void> draw(GpuDevice&, const FrameInput& frame) override {
    ++*draws_;
    last_time = frame.time_ms;
    return {};
  }
  float last_time = 0;

 private:
  float duration_;
  bool backdrop_;
  int* draws_;
};

// Descriptor functions are plain pointers, so the fake effect keeps its knobs in one global.
struct FakeEffectState {
  float duration_ms = 1000;
  bool needs_backdrop = false;
  float margin = 0;  // the overlay reaches this far beyond the window on every side
  std::function<void()> on_prepare;
  int draws = 0;
  int prepares = 0;
  int inputs_made = 0;
  std::optional<EffectParams> last_params;
};
inline FakeEffectState& fake_effect() {
  static FakeEffectState state;
  return state;
}

inline RectF fake_bounds(EffectKind, const CatalogStyle&, const BoundsInput& in) {
  const float m = fake_effect().margin;
  return {in.window.x - m, in.window.y - m, in.window.width + 2 * m, in.window.height + 2 * m};
}
inline float fake_lead(EffectKind, const CatalogStyle&) { return 20.0f; }
inline float fake_sound_lead(EffectKind, const CatalogStyle&) { return 12.0f; }
inline Result<std::unique_ptr<EffectRenderer>> fake_prepare(GpuDevice& gpu,
                                                            const EffectParams& params) {
  ++fake_effect().prepares;
  fake_effect().last_params = params;
  if (fake_effect().on_prepare) fake_effect().on_prepare();
  (void)gpu.create_texture({8, 8, TextureFormat::Bgra8, false, false}, std::nullopt);
  return std::unique_ptr<EffectRenderer>(std::make_unique<FakeRenderer>(
      fake_effect().duration_ms, fake_effect().needs_backdrop, &fake_effect().draws));
}
inline std::shared_ptr<const PlayRandomInputs> fake_random_inputs(const EffectParams&) {
  ++fake_effect().inputs_made;
  return std::make_shared<PlayRandomInputs>();
}
inline bool fake_reads_backdrop(EffectKind, const CatalogStyle&, bool) {
  return fake_effect().needs_backdrop;
}
inline const EffectDescriptor FAKE_EFFECT{fake_bounds,  fake_lead,          fake_sound_lead,
                                          fake_prepare, fake_random_inputs, fake_reads_backdrop};

// A screen of one colour.
class FakeCapture final : public DesktopCapture {
 public:
  int reads = 0;
  std::optional<BgraPicture> take_window_snapshot(WindowHandle,
                                                  std::optional<ScreenRect>) override {
    return std::nullopt;
  }
  std::optional<BgraPicture> capture_screen_rect(ScreenRect rect) override {
    ++reads;
    BgraPicture p;
    p.width = uint32_t(rect.width());
    p.height = uint32_t(rect.height());
    p.pixels.assign(size_t(p.width) * p.height * 4, 0x80);
    return p;
  }
};

// The engine with fakes around it; the test moves the clock and decides which kinds are ready.
struct FakeOverlay {
  double clock = 100.0;
  std::shared_ptr<WindowLog> windows = std::make_shared<WindowLog>();
  std::set<EffectKind> ready{EffectKind::Tv};
  std::vector<std::vector<ShaderJob>> queued;
  // What each wait for compiles makes ready (one entry a wait, first first); a wait with none
  // left runs out of time at once. `waits` counts them.
  std::vector<std::set<EffectKind>> compiled_while_waiting;
  int waits = 0;
  std::vector<std::string> out, err;
  bool animations = true;
  bool compositor = true;
  // Devices the factory hands out after the first: each entry is (is_warp, fails).
  std::vector<std::pair<bool, bool>> next_devices;
  int devices_made = 0;
  FakeCapture capture;
  std::unique_ptr<OverlayEngine> engine;

  FakeOverlay() {
    fake_effect() = {};
    OverlayEnv env;
    env.create_device = [this](GpuQuality) -> Result<std::unique_ptr<OverlayDevice>> {
      GpuDescription info{"Fake GPU", 4096, 1.0f, 92, true, GpuQuality::High, false};
      if (devices_made++ > 0) {
        if (next_devices.empty()) return Err("没有可用的显卡");
        auto [warp, fails] = next_devices.front();
        next_devices.erase(next_devices.begin());
        if (fails) return Err("没有可用的显卡");
        info.is_warp = warp;
        info.adapter_name = warp ? "llvmpipe" : "Fake GPU";
      }
      return std::unique_ptr<OverlayDevice>(std::make_unique<FakeOverlayDevice>(info));
    };
    env.create_window = [this]() -> Result<std::unique_ptr<OverlayWindow>> {
      return std::unique_ptr<OverlayWindow>(std::make_unique<FakeOverlayWindow>(windows));
    };
    env.capture = &capture;
    env.monitor_for_rect = [](ScreenRect) { return MonitorInfo{{0, 0, 1920, 1080}, 1.0f}; };
    env.cursor_position = [] { return std::optional<ScreenPoint>(ScreenPoint{10, 10}); };
    env.animations_enabled = [this] { return animations; };
    env.compositor_running = [this] { return compositor; };
    env.clock_s = [this] { return clock; };
    env.effects.descriptor = [](EffectKind k) -> const EffectDescriptor* {
      return k == EffectKind::Tv || k == EffectKind::Bloom ? &FAKE_EFFECT : nullptr;
    };
    env.effects.shader_jobs = [](EffectKind k, uint32_t) {
      return std::vector<ShaderJob>{{effect_id(k), "main", "ps_5_0"}};
    };
    env.effects.job_ready = [this](const ShaderJob& job) {
      std::optional<EffectKind> k = parse_effect_id(job.source);
      return k && ready.contains(*k);
    };
    env.effects.queue_compiles = [this](const std::vector<ShaderJob>& jobs) {
      queued.push_back(jobs);
    };
    env.effects.wait_for_compiles = [this](std::chrono::milliseconds) {
      ++waits;
      if (compiled_while_waiting.empty()) return false;
      ready.insert(compiled_while_waiting.front().begin(), compiled_while_waiting.front().end());
      compiled_while_waiting.erase(compiled_while_waiting.begin());
      return true;
    };
    env.print_out = [this](const std::string& l) { out.push_back(l); };
    env.print_err = [this](const std::string& l) { err.push_back(l); };
    auto made = create_overlay_engine(GpuQuality::High, std::move(env));
    if (made) engine = std::move(made).value();
  }

  FakeOverlayDevice& device() { return static_cast<FakeOverlayDevice&>(*engine->device); }

  static PlayRequest request(EffectKind kind = EffectKind::Tv,
                             ScreenRect rect = {100, 100, 500, 400}) {
    PlayRequest r;
    r.kind = kind;
    r.window_rect = rect;
    r.cursor = {300, 250};
    return r;
  }
};

}  // namespace bw::test
