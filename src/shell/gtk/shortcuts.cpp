// Global shortcuts: a key grab on the root window for every lock-modifier combination, so that
// Caps Lock, Num Lock or Scroll Lock do not hide the shortcut. Held keys repeat as extra presses;
// only the first press of a hold acts.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include "shell/gtk/internal.hpp"

namespace nimbalo::shell::gtk {

namespace {

unsigned modifier_mask_of(Display* dpy, KeySym sym) {
    unsigned mask = 0;
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    for (int mod = 0; mod < 8; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[mod * map->max_keypermod + k] == code) mask |= 1u << mod;
    XFreeModifiermap(map);
    return mask;
}

GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* impl = static_cast<GtkBackend::Impl*>(data);
    return impl->on_key_event(xevent) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace

bool GtkBackend::Impl::on_key_event(void* raw) {
    auto* e = static_cast<XEvent*>(raw);
    if (e->type != KeyPress && e->type != KeyRelease) return false;
    unsigned ignored = lock_masks[0] | lock_masks[1] | lock_masks[2];
    unsigned relevant = (ShiftMask | ControlMask | Mod1Mask | Mod4Mask) & ~ignored;
    for (auto& s : shortcuts) {
        if (e->xkey.keycode != s.keycode) continue;
        if (e->type == KeyRelease) {
            // The release ends the hold whatever modifiers are still down.
            bool was = s.held;
            s.held = false;
            if (was) return true;
            continue;
        }
        if ((e->xkey.state & relevant) != s.modifiers) continue;
        if (s.held) return true;  // auto-repeat
        s.held = true;
        try {
            if (s.on_press) s.on_press();
        } catch (...) {
            // a failing handler must not unwind through GDK
        }
        return true;
    }
    return false;
}

std::expected<void, std::string> GtkBackend::register_shortcut(const std::string& accelerator,
                                                               std::function<void()> on_press) {
    auto acc = parse_accelerator(accelerator);
    if (!acc) return std::unexpected(acc.error());
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display))
        return std::unexpected(std::string("global shortcuts need an X11 display"));
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    KeySym sym = XStringToKeysym(acc->key.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0)
        return std::unexpected("no key on this keyboard for the shortcut " + accelerator);

    Impl& impl = *impl_;
    impl.lock_masks[0] = LockMask;
    impl.lock_masks[1] = modifier_mask_of(dpy, XK_Num_Lock);
    impl.lock_masks[2] = modifier_mask_of(dpy, XK_Scroll_Lock);
    unsigned mods = 0;
    if (acc->modifiers & kModCtrl) mods |= ControlMask;
    if (acc->modifiers & kModShift) mods |= ShiftMask;
    if (acc->modifiers & kModAlt) mods |= Mod1Mask;
    if (acc->modifiers & kModSuper) mods |= Mod4Mask;
    mods &= ~(impl.lock_masks[1] | impl.lock_masks[2]);

    ::Window root = DefaultRootWindow(dpy);
    auto combos =
        lock_modifier_combinations(impl.lock_masks[0], impl.lock_masks[1], impl.lock_masks[2]);
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : combos)
        XGrabKey(dpy, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    int error = gdk_x11_display_error_trap_pop(display);
    if (error != 0) {
        gdk_x11_display_error_trap_push(display);
        for (unsigned lock : combos) XUngrabKey(dpy, code, mods | lock, root);
        XSync(dpy, False);
        gdk_x11_display_error_trap_pop_ignored(display);
        char text[256] = {0};
        XGetErrorText(dpy, error, text, sizeof text);
        std::string reason = error == BadAccess ? "the key combination is taken by another program"
                                                : std::string(text);
        return std::unexpected("could not grab " + accelerator + ": " + reason);
    }
    XkbSetDetectableAutoRepeat(dpy, True, nullptr);
    if (!impl.key_filter_installed) {
        gdk_window_add_filter(nullptr, key_filter, &impl);
        impl.key_filter_installed = true;
    }
    impl.shortcuts.push_back(Shortcut{accelerator, code, mods, std::move(on_press), false});
    return {};
}

}  // namespace nimbalo::shell::gtk
