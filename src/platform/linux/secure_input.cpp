#include "platform/linux/secure_input.hpp"

#include <atspi/atspi.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nimbalo {

namespace {

bool session_bus_available() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime != nullptr && std::filesystem::exists(std::string(runtime) + "/bus", ec);
}

void on_focus(AtspiEvent* event, void* data) {
    auto* flag = static_cast<std::atomic<bool>*>(data);
    if (event == nullptr || event->source == nullptr) return;
    if (event->detail1 == 0) {
        // Focus left this object; the next focus event tells what has it now.
        if (atspi_accessible_get_role(event->source, nullptr) == ATSPI_ROLE_PASSWORD_TEXT)
            flag->store(false);
        return;
    }
    flag->store(atspi_accessible_get_role(event->source, nullptr) == ATSPI_ROLE_PASSWORD_TEXT);
}

// libatspi keeps process-wide state without locks, and GTK's accessibility bridge uses it on the
// main thread: the listener is set up there too and its events arrive on the main loop.
gboolean start_watch(gpointer data) {
    if (atspi_init() > 1) return G_SOURCE_REMOVE;  // 1: already initialised by the bridge
    AtspiEventListener* listener = atspi_event_listener_new(on_focus, data, nullptr);
    if (!atspi_event_listener_register(listener, "object:state-changed:focused", nullptr))
        g_object_unref(listener);
    return G_SOURCE_REMOVE;
}

}  // namespace

SecureInputWatch::SecureInputWatch() {
    if (!session_bus_available()) return;
    // Runs at once when called on the thread that runs the default main context, else there.
    g_main_context_invoke(nullptr, start_watch, &password_focused_);
}

}  // namespace nimbalo
