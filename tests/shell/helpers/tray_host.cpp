// A bare system tray for Xvfb, which has no desktop panel: it owns the
// freedesktop tray selection and embeds each icon that asks to dock (XEmbed) in a
// 32x32 cell at the bottom-right corner of the screen. Prints "ready" once it
// owns the selection and "docked" for each icon; runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <memory>

namespace {

// Side in pixels of the square tray window and of each docked icon.
constexpr int kCell = 32;
// Value of data.l[1] in a tray opcode message that asks to dock an icon.
constexpr long kRequestDock = 0;
// XEmbed message number telling an icon it has been embedded.
constexpr long kEmbeddedNotify = 0;

// Sends a format-32 client message carrying five longs to window `to`, without propagation,
// selected by `mask`.
void send_client_message(Display* display, Window to, Atom type, long mask, long l0, long l1,
                         long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = to;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  long data[] = {l0, l1, l2, l3, l4};
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, to, False, mask, &event);
}

}  // namespace

int main() {
  std::unique_ptr<Display, decltype(&XCloseDisplay)> owned(XOpenDisplay(nullptr), XCloseDisplay);
  Display* display = owned.get();
  if (!display) {
    std::fprintf(stderr, "tray_host: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const int screen = DefaultScreen(display);
  const Window tray =
      XCreateSimpleWindow(display, root, DisplayWidth(display, screen) - kCell,
                          DisplayHeight(display, screen) - kCell, kCell, kCell, 0, 0, 0xdddddd);
  XMapWindow(display, tray);

  const long horizontal = 0;
  // Advertises a horizontal orientation as a single 32-bit cardinal on the tray window.
  XChangeProperty(display, tray, XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False),
                  XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&horizontal), 1);
  const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(display, selection, tray, CurrentTime);
  // Reading the owner back is how the tray learns whether it actually won the selection.
  if (XGetSelectionOwner(display, selection) != tray) {
    std::fprintf(stderr, "tray_host: another tray owns the selection\n");
    return 1;
  }
  // Announces the new owner on the root window so waiting icons can dock; the data carries the
  // time, the selection atom and the tray window.
  send_client_message(display, root, XInternAtom(display, "MANAGER", False), StructureNotifyMask,
                      CurrentTime, static_cast<long>(selection), static_cast<long>(tray), 0, 0);
  XFlush(display);
  std::printf("ready\n");
  std::fflush(stdout);

  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(display, "_XEMBED", False);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    // Only dock requests sent with the tray opcode are handled; every other event is skipped.
    if (event.type != ClientMessage || event.xclient.message_type != opcode ||
        event.xclient.data.l[1] != kRequestDock) {
      continue;
    }
    // The dock request names the icon window in data.l[2].
    const Window icon = static_cast<Window>(event.xclient.data.l[2]);
    XReparentWindow(display, icon, tray, 0, 0);
    XResizeWindow(display, icon, kCell, kCell);
    // The tray window goes in data.l[3] as the embedder.
    send_client_message(display, icon, xembed, NoEventMask, CurrentTime, kEmbeddedNotify, 0,
                        static_cast<long>(tray), 0);
    // The icon is mapped only after it sits inside the tray at cell size.
    XMapWindow(display, icon);
    XFlush(display);
    std::printf("docked\n");
    std::fflush(stdout);
  }
}
