#pragma once
// The stand-in on X11 (overlay/stand_in.h): an override-redirect window of the root's depth,
// stacked directly below the watched window's top-level window (its window manager's frame, or
// the client itself) at the same place, with no input, whose background pixmap is a copy of that
// window's contents made by the X server itself (Composite's pixmap of the window, copied within
// the server). Without a compositor the server paints that background the moment the window above
// is unmapped; with one, the window is simply the next one down.
//
// It must show only where the window closed, never where the window manager took it away
// (minimize, another workspace, shading, showing the desktop): those changes are announced
// around the window manager's unmap of the frame (a pager's or the client's request on the root,
// the client's state properties, the current desktop, showing the desktop), and each hides the
// picture until the window has stood still again; the frame's own unmap hides it too, in case
// nothing announced it. A move of the frame takes the picture along in the batch that reported
// it; a resize takes it down until the window stands still at its new size. A close is told by the client going, while its frame still stands (or,
// without a window manager, by the client itself going): then the picture stays until the play
// takes it, or the close is known to play none.
//
// Each batch of events is judged whole before anything is done, and the picture's place is only
// ever the one the frame's ConfigureNotify reported: a window manager's burst for one change
// (a close that also reconfigures the frame, showing the desktop that is announced after the
// windows went) reads as that change, whatever order its events come in.
//
// X11StandIn is one window's picture on one connection, driven by the caller's loop (events,
// then what is due); X11StandInPool keeps several of them on one connection, for the front window
// and those in front before it; X11StandInThread runs a pool on a thread and a connection of its
// own.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/screen_rect.h"
#include "overlay/auto_reset_event.h"
#include "overlay/stand_in.h"
#include "x11/x11_connection.h"

namespace bw {

class X11Connection;

inline constexpr char STAND_IN_WINDOW_CLASS[] = "BrindlewickStandIn";

// The life of one window's picture. A picture belongs to one life of its window, from a map to
// the window's going: a window mapped again (shown from the tray, or a new window given a closed
// one's id) starts a new life, whatever became of the last one's picture.
enum class PictureState : uint8_t {
  None,     // no window to stand for
  Taking,   // a window is stood for; its picture is taken and put up once it is there and still
  Standing, // the picture stands beneath the window
  Left,     // the window closed: the picture shows where it was, for its play
  Going,    // the window's close is done (played, or none plays): no picture until it maps again
};

// What happens to a picture's window, or is told of it.
enum class PictureEvent : uint8_t {
  Named,      // named in front: stood for from now on
  Shown,      // its picture was put up beneath it
  Disturbed,  // moved, reshaped, or taken away without a close (announced, or done)
  Closed,     // it went as a close: its client first, or a client without a frame
  Played,     // its close's play took the picture down, or its close plays none
  Expired,    // a picture left LEFT_AT_MOST with no play to take it
  Mapped,     // it (or a window under its id) mapped after it went: a new life
  Forgotten,  // another window named in its place, or no picture may stand
};

struct PictureStep {
  PictureState from;
  PictureEvent event;
  PictureState to;
};

// Every way a picture moves; an event with no row here leaves the state as it is. Forgotten
// moves every state to None.
inline constexpr PictureStep PICTURE_STEPS[] = {
    {PictureState::None, PictureEvent::Named, PictureState::Taking},
    {PictureState::Taking, PictureEvent::Shown, PictureState::Standing},
    {PictureState::Standing, PictureEvent::Disturbed, PictureState::Taking},
    {PictureState::Standing, PictureEvent::Closed, PictureState::Left},
    // Closed with no picture up: nothing stays, and none is taken of it.
    {PictureState::Taking, PictureEvent::Closed, PictureState::Going},
    // The word of the close may come before its window is seen going: the picture goes, and
    // none is put up again for that life.
    {PictureState::Taking, PictureEvent::Played, PictureState::Going},
    {PictureState::Standing, PictureEvent::Played, PictureState::Going},
    {PictureState::Left, PictureEvent::Played, PictureState::Going},
    // The desktop shown or the workspace switched under it: no play would show over it.
    {PictureState::Left, PictureEvent::Disturbed, PictureState::Going},
    {PictureState::Left, PictureEvent::Expired, PictureState::Going},
    {PictureState::Left, PictureEvent::Mapped, PictureState::Taking},
    {PictureState::Going, PictureEvent::Mapped, PictureState::Taking},
};

// Where `event` takes a picture in state `from`.
constexpr PictureState picture_after(PictureState from, PictureEvent event) {
  if (event == PictureEvent::Forgotten) return PictureState::None;
  for (const PictureStep& step : PICTURE_STEPS) {
    if (step.from == from && step.event == event) return step.to;
  }
  return from;
}

class X11StandIn final : public StandIn {
 public:
  // A window shown again (mapped, or back from where its window manager took it) is pictured
  // again and shown once it has been still for this long.
  static constexpr std::chrono::milliseconds STILL_FOR{300};
  // A window whose contents change is pictured again at most this often.
  static constexpr std::chrono::milliseconds RETAKE_EVERY{60};
  // The picture of a window that closed stays until its play's first frame, which a busy machine
  // may take seconds to draw, or until the close is known to play none; nothing it misses keeps
  // it longer than this.
  static constexpr std::chrono::milliseconds LEFT_AT_MOST{8000};

  // What came in on the connection since it was last read; a pool shares each event among its
  // stand-ins.
  using EventReader = std::function<std::vector<XcbEvent>()>;

  // `reader`: where the events come from that the stand-in reads in itself while it waits for
  // the server; none: the connection, which is then the stand-in's alone. `clock`: what its
  // waits are measured with.
  explicit X11StandIn(X11Connection& conn, EventReader reader = {},
                      const Clock& clock = system_clock());
  ~X11StandIn() override;
  X11StandIn(const X11StandIn&) = delete;
  X11StandIn& operator=(const X11StandIn&) = delete;

  void stand_for(WindowHandle window) override;
  bool shows_for(WindowHandle window) override;
  void take_down(WindowHandle window) override;
  void stand_down() override;
  // Standing for one window only, it stands for none.
  void no_picture_of(WindowHandle) override { stand_for(0); }

  // Makes the stand-in's window now, unmapped, long before it first shows: a compositing manager
  // that takes a window in only after its first map may miss the picture painted at that map.
  void prepare() { (void)make_window(); }
  // One event of the connection; false when it is none of the stand-in's.
  bool handle_event(const xcb_generic_event_t* ev);
  // The events that came in together, judged as one (with the rest of a burst of the frame's
  // changes read in first), those that announce the window's going acted on first.
  void handle_events(const std::vector<XcbEvent>& events);
  // Does what is due now (a picture to take again, a picture to show, one left too long) and
  // says in how many milliseconds the next thing is due (-1: nothing is).
  int run_due();

  // The stand-in's window (0 before it is made), whether it is mapped and for which client.
  xcb_window_t window() const { return window_; }
  bool mapped() const { return mapped_; }
  WindowHandle client() const { return client_; }
  // Where its picture's life is.
  PictureState state() const { return state_; }
  // Whether it shows the picture of a window that closed, waiting for its play.
  bool left() const { return state_ == PictureState::Left; }
  // Whether it has a window to stand for: one still there, or one whose picture waits for its
  // play.
  bool standing() const {
    return left() || (state_ != PictureState::None && state_ != PictureState::Going &&
                      client_ != 0 && top_ != 0 && !client_gone_);
  }
  // What its pictures take of the X server's memory.
  uint64_t picture_bytes() const;

 private:
  struct Place {
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;  // outer: the border included
    uint8_t depth = 0;
    bool operator==(const Place&) const = default;
  };

  void forget_target();
  // Frees the pictures, for the memory they take in the X server.
  void release_pictures();
  std::vector<XcbEvent> read_events();
  bool make_window();
  // A compositing manager that starts while the stand-in's window is mapped never draws that
  // window (xfwm4 replacing itself does not): the window is made anew, and the picture put up in
  // it once the window is still.
  void remake_window();
  void select_on_target(bool on);
  // Hides the picture and waits for the window to stand still before showing it again.
  void hide_until_still();
  bool taking_or_standing() const {
    return state_ == PictureState::Taking || state_ == PictureState::Standing;
  }
  // Takes the stand-in's window off the screen.
  void unmap_picture();
  void show();
  void restack();
  // Copies the window's contents into the spare pixmap and, once the server has done so before
  // the client went, shows it; false when no picture came of it.
  bool take_picture();
  bool copy_argb(xcb_pixmap_t from, xcb_pixmap_t to);
  // The window's own bounding shape on the stand-in (within the opaque part already set there).
  void shape_like_top(bool opaque_shape_set);
  bool ensure_pictures(uint32_t width, uint32_t height);
  // Reads what came in while the server copied (the client may have gone meanwhile).
  void take_pending_events();
  // Moves the picture's life on; what leaving a state takes (the picture off the screen) is done
  // here.
  void step(PictureEvent event);
  // The picture left where a window closed goes (`event`: its play came, or none came in
  // time); the window named meanwhile is stood for.
  void end_left(PictureEvent event);
  // The window went and came back (a new life): stood for as one just named.
  void new_life();
  // Whether the client's changed property says its window manager is taking it away (minimized,
  // shaded, on another workspace); a round trip.
  bool window_going_away(xcb_atom_t property);
  // Whether the event announces that the window manager takes the window away, as the event
  // alone tells (a request through the root, the current desktop, showing the desktop).
  bool announces_going(const xcb_generic_event_t* ev) const;
  // Whether the event tells the client going: its own unmap or destruction (a framed client's),
  // or its top-level's (a client without a frame).
  bool tells_client_going(const xcb_generic_event_t* ev) const;
  // Whether the event was sent before the window was named: it is of an earlier window under its
  // id (the server hands ids out again), or already in what was read of it.
  bool before_named(const xcb_generic_event_t* ev) const { return ev->full_sequence < named_at_; }
  // Whether the event unmaps the top-level window.
  bool unmaps_top(const xcb_generic_event_t* ev) const;
  // Whether the frame went in these events: first, while its client stayed (the window manager
  // took the window away), or after its client went (a close).
  enum class FrameWent : uint8_t { No, First, AfterItsClient };
  FrameWent frame_went(const std::vector<const xcb_generic_event_t*>& events) const;
  // Takes out of `events` the unmaps of a client that stood alone and is reparented into a frame
  // later in them (a window manager starting, or restarting in place): the server unmaps a window
  // it moves, in the request that moves it; the client did not go.
  void drop_unmaps_for_framing(std::vector<const xcb_generic_event_t*>& events) const;
  // The client's _NET_WM_STATE, read with a round trip during which the events that come in are
  // watched for the frame's going and kept for after the batch being handled.
  std::vector<xcb_atom_t> read_states();
  // The top-level window's place changed: the picture goes with it.
  void moved_to(const Place& place);
  // Puts the stand-in's window at `place_`, directly beneath the top-level window; false when
  // the server refused (the window went meanwhile).
  bool place_beneath_top();

  X11Connection& conn_;
  const EventReader reader_;
  const Clock& clock_;
  const xcb_atom_t showing_desktop_;
  uint8_t damage_event_ = 0;  // the DAMAGE extension's first event; 0 without it
  uint8_t shape_event_ = 0;   // the SHAPE extension's; 0 without it
  uint8_t xfixes_event_ = 0;  // the XFIXES extension's; 0 without it
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t pictures_[2] = {0, 0};
  uint32_t pictures_width_ = 0, pictures_height_ = 0;
  int shown_picture_ = -1;  // which of pictures_ is the window's background; -1: none yet

  WindowHandle client_ = 0;
  uint32_t named_at_ = 0;  // the sequence number of the request that first read the named window
  xcb_window_t top_ = 0;  // the client's top-level window: its frame, or the client itself
  xcb_damage_damage_t damage_ = 0;
  Place place_;               // of top_, as last reported
  uint32_t reported_at_ = 0;  // the sequence number of the frame's last report taken as place_
  bool top_viewable_ = false;
  bool client_gone_ = false;    // the client unmapped or went while its frame stood
  bool picture_fresh_ = false;  // a picture of top_ at `place_` is the window's background
  bool changed_ = false;        // top_'s contents changed since the picture
  bool mapped_ = false;
  PictureState state_ = PictureState::None;
  bool batch_closes_ = false;  // the batch being handled tells the client going
  std::vector<XcbEvent> held_;  // came in while a state was read, judged after the batch
  bool client_went_ = false;   // while forgetting: the client unmapped or went
  // The window named while a closed window's picture waited for its play (0 when none was).
  std::optional<WindowHandle> named_while_left_;
  Instant still_from_{};
  Instant taken_at_{};
  Instant left_at_{};
};

// Stand-ins on one connection for the front window and for those in front before it that are
// still there, the most recently named first, as many as MOST_WINDOWS and MOST_BYTES allow (the
// front window's always). Two windows closed a few milliseconds apart, or a window closed while
// another stands in front of it, each find their picture. Every stand-in judges each batch of
// events for its own window; those a stand-in reads in itself while it waits for the server reach
// the others too, in the order they came. Each picture costs the X server about twice the
// window's size (two pixmaps of the screen's depth: 1280x800 takes 8 MB); a pictured window whose
// contents keep changing is copied again within the server at most every RETAKE_EVERY.
class X11StandInPool final : public StandIn {
 public:
  static constexpr size_t MOST_WINDOWS = 3;
  // The pictures of all but the front window stay within this much of the X server's memory.
  static constexpr uint64_t MOST_BYTES = uint64_t(64) << 20;

  explicit X11StandInPool(X11Connection& conn, const Clock& clock = system_clock());
  X11StandInPool(const X11StandInPool&) = delete;
  X11StandInPool& operator=(const X11StandInPool&) = delete;

  void stand_for(WindowHandle window) override;
  bool shows_for(WindowHandle window) override;
  void take_down(WindowHandle window) override;
  void stand_down() override;
  void no_picture_of(WindowHandle window) override;

  // Makes every stand-in's window now (see X11StandIn::prepare).
  void prepare();
  // The events that came in together, judged by every stand-in.
  void handle_events(const std::vector<XcbEvent>& events);
  // What is due for each stand-in; in how many milliseconds the next thing is (-1: nothing is).
  int run_due();

  // The windows whose pictures are on the desktop.
  std::vector<WindowHandle> shown() const;
  // Each stand-in, the most recently named first.
  std::vector<const X11StandIn*> stand_ins() const;
  // What all the pictures take of the X server's memory.
  uint64_t picture_bytes() const;

 private:
  struct Member {
    std::unique_ptr<X11StandIn> stand_in;
    std::deque<XcbEvent> inbox;  // read but not yet judged by this stand-in
    uint64_t named = 0;          // when its window was last named front (a count)
  };
  // Reads what came in into every stand-in's inbox and hands `member` its own.
  std::vector<XcbEvent> read_for(Member& member);
  // Puts a copy of each event into every stand-in's inbox.
  void take_in(const std::vector<XcbEvent>& events);
  // Every stand-in judges what waits in its inbox, until none waits.
  void deliver();
  // Gives the named window a stand-in once one is free, and keeps the pictures within budget.
  void settle();

  X11Connection& conn_;
  std::vector<std::unique_ptr<Member>> members_;
  uint64_t naming_ = 0;
  WindowHandle front_ = 0;
  // The front window, while every stand-in's picture waits for a play.
  WindowHandle waiting_ = 0;
};

// The stand-in on a thread ("bw-stand-in") and a connection of its own: the window manager's
// announcement of a minimize or a workspace comes milliseconds before it takes the window away,
// and the overlay thread may then be busy for longer (a play's frames, the device's warm-up, its
// pipeline cache). The overlay thread only tells it which window is in front, when a play has
// taken a picture and when none will play; the thread is raised only where the process may raise
// it itself.
class X11StandInThread final : public StandIn {
 public:
  // None when the display cannot be reached.
  static std::unique_ptr<X11StandInThread> start(const std::string& display);
  // Takes the picture down and ends the thread.
  ~X11StandInThread() override;
  X11StandInThread(const X11StandInThread&) = delete;
  X11StandInThread& operator=(const X11StandInThread&) = delete;

  void stand_for(WindowHandle window) override;
  bool shows_for(WindowHandle window) override;
  void take_down(WindowHandle window) override;
  void stand_down() override;
  void no_picture_of(WindowHandle window) override;

 private:
  struct Order {
    enum Kind { StandFor, NoPicture, TakeDown, StandDown } kind = StandFor;
    WindowHandle window = 0;
  };
  explicit X11StandInThread(std::unique_ptr<X11Connection> conn);
  void run(const std::stop_token& stop);

  std::unique_ptr<X11Connection> conn_;
  AutoResetEvent wake_;
  std::mutex mutex_;
  std::vector<Order> orders_;        // under mutex_, in the order given
  std::vector<WindowHandle> shows_;  // under mutex_: whose pictures are on the desktop
  std::jthread thread_;              // last: it uses the members above until it is joined
};

}  // namespace bw
