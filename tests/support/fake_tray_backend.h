#pragma once
// A tray backend that records what the tray shows, for tests without a desktop.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/tray.h"

namespace bw::testing {

// Records what the tray shows; its handler lets a test play the desktop's part.
class FakeTrayBackend final : public TrayBackend {
 public:
  struct State {
    std::vector<std::pair<std::filesystem::path, int>> icons;
    std::vector<std::string> tooltips;
    std::vector<TrayMenuItem> menu;
    int popups = 0;
    std::optional<TrayIconRect> rect;
    int panel_size = 0;
    TrayInputHandler handler;
  };
  explicit FakeTrayBackend(State& state) : s_(state) {}
  void set_icon(const std::filesystem::path& path, int size) override {
    s_.icons.emplace_back(path, size);
  }
  void set_tooltip(const std::string& text) override { s_.tooltips.push_back(text); }
  void set_menu(const std::vector<TrayMenuItem>& items) override { s_.menu = items; }
  void popup_menu() override { ++s_.popups; }
  std::optional<TrayIconRect> icon_rect() const override { return s_.rect; }
  int panel_icon_size() const override { return s_.panel_size; }

 private:
  State& s_;
};

inline TrayBackendFactory fake_factory(FakeTrayBackend::State& state) {
  return [&state](TrayInputHandler handler) -> Result<std::unique_ptr<TrayBackend>> {
    state.handler = std::move(handler);
    return std::unique_ptr<TrayBackend>(std::make_unique<FakeTrayBackend>(state));
  };
}

}  // namespace bw::testing
