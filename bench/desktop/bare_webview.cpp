// A bare WebKitGTK window for the desktop CPU benchmark's floor: one transparent, undecorated
// window of a given size holding one web view that loads one address, with WebGL on, as the
// pet's window is made. Usage: bare_webview WIDTH HEIGHT URL [X Y] (the window's place on screen)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT URL [X Y]\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "bad size %s x %s\n", argv[1], argv[2]);
        return 2;
    }
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    if (argc == 6) gtk_window_move(GTK_WINDOW(window), std::atoi(argv[4]), std::atoi(argv[5]));
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_webgl(settings, TRUE);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_settings(settings));
    g_object_unref(settings);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, argv[3]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
