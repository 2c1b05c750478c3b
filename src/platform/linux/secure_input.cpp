#include "platform/linux/secure_input.hpp"

#include <atspi/atspi.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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

}  // namespace

SecureInputWatch::SecureInputWatch() {
    if (!session_bus_available()) return;
    std::thread([flag = &password_focused_] {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        if (atspi_init() > 1) return;  // 1: already initialised elsewhere
        atspi_set_main_context(context);
        AtspiEventListener* listener = atspi_event_listener_new(on_focus, flag, nullptr);
        if (!atspi_event_listener_register(listener, "object:state-changed:focused", nullptr))
            return;
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    }).detach();
}

}  // namespace nimbalo
