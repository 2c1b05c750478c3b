#include "app/linux/desktop_backend.hpp"

#include "config/app_context.hpp"
#include "platform/gl_renderer.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace nimbalo::app {

std::unique_ptr<shell::Backend> make_desktop_backend() {
    auto context = config::build_app_context();
    // The configuration is compiled in; should it ever fail, run() reports it, so the package
    // name stands in for the identifier here.
    std::string identifier = context ? context->identity.identifier : "nimbalo";
    if (!shell::gtk::GtkBackend::wait_for_display()) return nullptr;
    return shell::gtk::GtkBackend::create(identifier, software_gl_rendering());
}

}  // namespace nimbalo::app
