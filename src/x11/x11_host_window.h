#pragma once
// The tray host window: never mapped, found by other processes through its WM_CLASS, and the
// address of APP_COMMAND_MESSAGE client messages.

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "x11/x11_connection.h"

namespace bw {

class HostWindow {
 public:
  static Result<std::unique_ptr<HostWindow>> create(X11Connection& display);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  xcb_window_t id() const { return window_; }
  xcb_atom_t command_atom() const { return command_atom_; }

 private:
  HostWindow(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t atom)
      : conn_(conn), window_(window), command_atom_(atom) {}
  xcb_connection_t* conn_;
  xcb_window_t window_;
  xcb_atom_t command_atom_;
};

// The code of an APP_COMMAND_MESSAGE addressed to `window`, none for any other event.
std::optional<uint32_t> app_command_code(const xcb_generic_event_t* event, xcb_window_t window,
                                         xcb_atom_t command_atom);

// Reads every pending event of the connection the host window lives on: the codes of the
// APP_COMMAND_MESSAGEs to it are appended in order, other events are dropped. Anything that
// comes through the X server may have come from another client.
void take_host_commands(X11Connection& conn, const HostWindow* host, std::vector<uint32_t>& codes);

// Top-level windows whose WM_CLASS class is the tray host's.
std::vector<xcb_window_t> find_tray_host_windows(xcb_connection_t* conn, xcb_window_t root);

// Sends APP_COMMAND_MESSAGE with `code` to `window`, as the installer does to ask for a quit.
Result<void> send_app_command_message(xcb_connection_t* conn, xcb_window_t window, uint32_t code);

}  // namespace bw
