#include "ai_monitor/linux/desktop_activator.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gdesktopappinfo.h>

#include <cstring>
#include <string>

#include "ai_monitor/places.hpp"

namespace nimbalo::ai_monitor {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool class_matches(Display* dpy, Window w, const std::string& key, const std::string& name) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint)) return false;
    bool match = false;
    for (const char* part : {hint.res_name, hint.res_class}) {
        if (!part) continue;
        std::string value = lower(part);
        if (value == key || value == name) match = true;
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

bool raise_window(const std::string& app) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const std::string key = app_key(app);
    const std::string name = lower(app);
    Window root = DefaultRootWindow(dpy);
    Atom client_list = XInternAtom(dpy, "_NET_CLIENT_LIST", True);
    Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    bool raised = false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (client_list != None &&
        XGetWindowProperty(dpy, root, client_list, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        auto* windows = reinterpret_cast<Window*>(data);
        for (unsigned long i = count; i-- > 0 && !raised;) {
            if (!class_matches(dpy, windows[i], key, name)) continue;
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = windows[i];
            ev.xclient.message_type = active;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = 2;  // from a pager-like tool: honoured by window managers
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
            XMapRaised(dpy, windows[i]);
            raised = true;
        }
    }
    if (data) XFree(data);
    XFlush(dpy);
    XCloseDisplay(dpy);
    return raised;
}

bool launch_entry(const std::string& app) {
    for (const std::string& id : {app_key(app) + ".desktop", app + ".desktop"}) {
        GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
        if (!info) continue;
        GError* error = nullptr;
        bool ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        if (error) g_error_free(error);
        g_object_unref(info);
        if (ok) return true;
    }
    return false;
}

class DesktopActivator final : public AppActivator {
  public:
    bool activate(const std::string& app_name) override {
        return raise_window(app_name) || launch_entry(app_name);
    }
};

}  // namespace

std::shared_ptr<AppActivator> make_desktop_app_activator() {
    return std::make_shared<DesktopActivator>();
}

}  // namespace nimbalo::ai_monitor
