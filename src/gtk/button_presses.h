#pragma once
// Presses of the pointer's buttons wherever they land, seen without taking them from the window
// they go to (the X server's raw input events). A popup learns of a click outside it even where
// nothing takes its focus away: a window manager that leaves the focus where it was on a click on
// the bare desktop, or no window manager at all.

#include <functional>
#include <memory>

#include "base/result.h"

namespace bw {

class ButtonPressWatch {
 public:
  // Runs on the main loop for each press of a button that clicks (not the wheel's steps).
  using Handler = std::function<void()>;

  // Watches until the watch is dropped. Fails without a display or where the X server lacks
  // XInput 2; GTK must be initialised.
  static Result<std::unique_ptr<ButtonPressWatch>> start(Handler on_press);
  virtual ~ButtonPressWatch() = default;

 protected:
  ButtonPressWatch() = default;
};

}  // namespace bw
