#include "app/entry.hpp"

#ifdef NIMBALO_HAVE_DESKTOP
#include "ai_monitor/linux/desktop_activator.hpp"
#include "app/backend.hpp"
#include "app/linux/desktop_backend.hpp"
#include "cursor_theme/linux/x11_registry.hpp"
#include "platform/gl_renderer.hpp"
#endif

int main(int argc, char** argv) {
#ifdef NIMBALO_HAVE_DESKTOP
    nimbalo::app::set_desktop_parts({&nimbalo::app::make_desktop_backend,
                                     &nimbalo::ai_monitor::make_desktop_app_activator,
                                     &nimbalo::make_input_platform,
                                     &nimbalo::software_gl_rendering,
                                     &nimbalo::cursor_theme::open_x11_cursor_registry});
#endif
    return nimbalo::app_main(argc, argv);
}
