#pragma once
// What the tests ask of the X server directly: atoms, and the close a window manager sends.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace orb {

inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

// The close the window manager asks for: on an X server the WM_DELETE_WINDOW message that
// openbox sends when its close button is clicked, through the server; elsewhere the close event
// the platform delivers.
inline void WindowManagerClose(QWidget& w) {
  if (!w.windowHandle()) return;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) {
    QCoreApplication::postEvent(w.windowHandle(), new QCloseEvent());
    return;
  }
  xcb_connection_t* c = x11->connection();
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(w.winId());
  event.type = InternAtom(c, "WM_PROTOCOLS");
  event.data.data32[0] = InternAtom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

}  // namespace orb
