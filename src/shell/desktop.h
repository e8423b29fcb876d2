#pragma once
// The program's edges on an X11 desktop: the X connection and tray host window, GTK's main
// context for the tray and the pages, flock for the single instance, WebKitGTK for the pages,
// PulseAudio for sound and the overlay thread on an X connection of its own.

#include <memory>

#include "audio/audio_engine.h"
#include "shell/app.h"

namespace bw {

class X11Connection;
class HostWindow;

class DesktopPlatform final : public ShellPlatform {
 public:
  DesktopPlatform();
  ~DesktopPlatform() override;

  Result<void> connect_display() override;
  void take_quit_signals() override;
  Result<bool> acquire_single_instance(bool relaunch) override;
  void release_single_instance() override;
  std::optional<std::filesystem::path> executable_path() override;
  Result<double> create_host_window() override;
  void destroy_host_window() override;
  bool pump(const std::function<void(uint32_t, CodeSource)>& on_code) override;
  void sleep_turn(const TurnWait& wait) override;
  void print_out(const std::string& text) override;
  void print_err(const std::string& text) override;
  void open_uri(const std::string& uri) override;
  int run_test_mode(const LaunchOptions& options, const AppSettings& settings,
                    std::shared_ptr<AudioEngine> audio) override;

 private:
  std::unique_ptr<X11Connection> display_;
  std::unique_ptr<HostWindow> host_;
  std::vector<uint32_t> codes_;
};

// The sound engine on the desktop: its animation switch follows the desktop's unless set.
std::shared_ptr<AudioEngine> start_desktop_audio(AudioEngineOptions options = {});

// Every edge of the App on this desktop, over `platform`.
AppEdges desktop_edges(DesktopPlatform& platform);

}  // namespace bw
