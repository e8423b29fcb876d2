#pragma once
// The installer's window on GTK: an undecorated window of a fixed size in DIPs, kept above other
// windows and centred on the work area under the pointer, drawn by its owner with Cairo on a drawing area, with the owner's
// input, a 16 ms timer, a menu of choices and the folder dialog. What is drawn and what input
// means belongs to the owner (src/setup/).

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace bw {

enum class DrawnWindowKey { Tab, Enter, Space, Escape, Other };

struct DrawnWindowEvents {
  // The context is scaled to DIPs.
  std::function<void(cairo_t*)> draw;
  // Coordinates in DIPs.
  std::function<void(double x, double y)> motion;
  std::function<void()> leave;
  // The left button went down; false moves the window with the pointer.
  std::function<bool(double x, double y)> press;
  std::function<void(double x, double y)> release;
  // False leaves the key to GTK.
  std::function<bool(DrawnWindowKey key, bool shift)> key;
  // The window manager asks to close; the owner destroys the window if it agrees.
  std::function<void()> close_request;
  std::function<void()> tick;
};

class DrawnWindow {
 public:
  // The window of `width` x `height` DIPs; an error when GTK cannot open the display.
  static Result<std::unique_ptr<DrawnWindow>> create(const std::string& title, const char* wm_class,
                                                     double width, double height,
                                                     std::string_view icon_png,
                                                     DrawnWindowEvents events);
  ~DrawnWindow();
  DrawnWindow(const DrawnWindow&) = delete;
  DrawnWindow& operator=(const DrawnWindow&) = delete;

  // Shows the window and runs GTK until the window is destroyed or the display is lost.
  void run();

  void queue_redraw();
  void destroy();
  void minimize();
  void set_title(const std::string& title);
  void set_hand_cursor(bool hand);
  // A menu of `items` under the control at `under` (DIPs from the window's origin), `checked`
  // marked, laid out and aligned right to left when `rtl`; `chosen` gets the index of the item
  // picked, nothing when the menu is dismissed.
  struct Anchor {
    double left, top, right, bottom;
  };
  void popup_menu(const std::vector<std::string>& items, std::optional<size_t> checked,
                  Anchor under, bool rtl, std::function<void(size_t)> chosen);
  // The desktop's folder chooser, modal, GTK's texts in `language` (an interface code); the
  // chosen local folder, nullopt when cancelled.
  std::optional<std::string> pick_folder(const std::string& title, std::string_view language);

  // DIPs to GDK's pixels: the screen's resolution over 96, never below 1.
  double scale() const;

  struct Impl;

 private:
  explicit DrawnWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bw
