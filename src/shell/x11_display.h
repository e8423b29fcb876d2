#pragma once
// The program's own connection to the X server (the tray host window, window events), and the
// start of GTK, which keeps a connection of its own for the tray icon and the pages.

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace bw {

class X11Display {
 public:
  // Connects to $DISPLAY; the error text says what to do when there is none.
  static Result<std::unique_ptr<X11Display>> connect();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  xcb_connection_t* conn() const { return conn_; }
  xcb_window_t root() const { return root_; }
  // Desktop scale from Xft.dpi (96 = 1.0), never below 1.
  double dpi_scale() const { return dpi_scale_; }
  bool broken() const;
  xcb_atom_t intern_atom(std::string_view name) const;

 private:
  X11Display(xcb_connection_t* conn, xcb_window_t root) : conn_(conn), root_(root) {}
  xcb_connection_t* conn_;
  xcb_window_t root_;
  double dpi_scale_ = 1.0;
};

// The atom of `name`, created when missing; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t intern_atom(xcb_connection_t* conn, std::string_view name);

// The scale for an Xft.dpi text (none when the resource is missing): dpi / 96, at least 1.
double dpi_scale_from_xft_dpi(const std::optional<std::string>& value);

// gtk_init_check; an error when GTK cannot open the display.
Result<void> init_gtk();

// "The five window-event hooks": SubstructureNotify and PropertyChange on the root window.
Result<void> select_window_events(const X11Display& display);
void unselect_window_events(const X11Display& display);

}  // namespace bw
