#include "app/entry.hpp"

#ifdef NIMBALO_HAVE_DESKTOP
#include "app/backend.hpp"
#include "app/linux/desktop_backend.hpp"
#endif

int main(int argc, char** argv) {
#ifdef NIMBALO_HAVE_DESKTOP
    nimbalo::app::set_desktop_backend(&nimbalo::app::make_desktop_backend);
#endif
    return nimbalo::app_main(argc, argv);
}
