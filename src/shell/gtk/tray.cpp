// The tray icon and its menu: libayatana-appindicator3 rendering the shell's menu model.
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>

#include <glib/gstdio.h>

#include "common/fs.hpp"
#include "shell/gtk/internal.hpp"

namespace nimbalo::shell::gtk {

namespace {

struct Activation {
    GtkBackend::Impl* impl;
    std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
    auto* a = static_cast<Activation*>(data);
    if (!a->impl->menu_handler) return;
    try {
        a->impl->menu_handler(a->id);
    } catch (...) {
        // a failing handler must not unwind through GTK
    }
}

void drop_activation(gpointer data, GClosure*) {
    delete static_cast<Activation*>(data);
}

// The entry's text beside its shortcut hint, the hint as written ("Ctrl+Shift+H", the form the
// rest of the program uses; an accelerator label would reorder it to "Shift+Ctrl+H"). The text
// label comes first, where indicator hosts look for an entry's text.
void set_label_with_hint(GtkWidget* item, const std::string& text, const std::string& hint) {
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(item))) gtk_container_remove(GTK_CONTAINER(item), old);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    GtkWidget* keys = gtk_label_new(hint.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(keys), "dim-label");
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(box), keys, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
}

// The label that holds an entry's text: the item's own, or the first of its hint box.
GtkLabel* text_label(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_LABEL(child)) return GTK_LABEL(child);
    if (!GTK_IS_BOX(child)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(child));
    GtkLabel* first = children && GTK_IS_LABEL(children->data) ? GTK_LABEL(children->data) : nullptr;
    g_list_free(children);
    return first;
}

// ---- the indicator where no indicator host answers ---------------------------------------------
// The indicator then shows a status icon in the tray (XEmbed). Its own fallback names that icon
// after the icon is embedded, which makes GTK re-create the icon's window between a resize
// request and its answer ("gdk_window_thaw_toplevel_updates: assertion ... failed" at every
// start). This fallback does the same without the renaming: the icon, shown while the indicator
// is not passive, its tooltip the indicator's title, and the menu on either click.

struct QuietIndicator {
    AppIndicator parent;
};
struct QuietIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(QuietIndicator, quiet_indicator, APP_INDICATOR_TYPE)

// The picture in the tray icon's window, drawn from the image file for the slot the tray gives
// it (`size` points) at the screen's scale: GTK would draw its picture at the nearest stock icon
// size instead, which on a doubled screen is larger than the slot, and the slot cuts it.
void draw_icon_for_slot(GtkStatusIcon* icon, const char* file, int size) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (size <= 0 || !gtk_status_icon_is_embedded(icon)) return;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, gtk_status_icon_get_x11_window_id(icon));
    G_GNUC_END_IGNORE_DEPRECATIONS
    gpointer widget = nullptr;
    if (window) gdk_window_get_user_data(window, &widget);
    if (!widget || !GTK_IS_BIN(widget)) return;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (!child || !GTK_IS_IMAGE(child)) return;
    int scale = std::max(gtk_widget_get_scale_factor(child), 1);
    GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_size(file, size * scale, size * scale, nullptr);
    if (!picture) return;
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(picture, scale, nullptr);
    gtk_image_set_from_surface(GTK_IMAGE(child), surface);
    cairo_surface_destroy(surface);
    g_object_unref(picture);
}

gboolean on_icon_size(GtkStatusIcon* icon, gint size, gpointer indicator) {
    const gchar* name = app_indicator_get_icon(APP_INDICATOR(indicator));
    if (!name || !g_path_is_absolute(name)) return FALSE;
    draw_icon_for_slot(icon, name, size);
    return TRUE;
}

// The three are shown apart: the title changes with every agent's state, and re-reading the
// picture's file each time would be wasted work.
void show_indicator_picture(AppIndicator* indicator, GtkStatusIcon* icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const gchar* name = app_indicator_get_icon(indicator);
    if (name && g_path_is_absolute(name) && g_file_test(name, G_FILE_TEST_EXISTS)) {
        gtk_status_icon_set_from_file(icon, name);
        draw_icon_for_slot(icon, name, gtk_status_icon_get_size(icon));
    } else if (name)
        gtk_status_icon_set_from_icon_name(icon, name);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void show_indicator_status(AppIndicator* indicator, GtkStatusIcon* icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon,
                                app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void show_indicator_title(AppIndicator* indicator, GtkStatusIcon* icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (const gchar* title = app_indicator_get_title(indicator)) {
        gtk_status_icon_set_title(icon, title);
        gtk_status_icon_set_tooltip_text(icon, title);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void on_indicator_changed(AppIndicator* indicator, gpointer icon) {
    show_indicator_picture(indicator, GTK_STATUS_ICON(icon));
}
void on_indicator_status(AppIndicator* indicator, const gchar*, gpointer icon) {
    show_indicator_status(indicator, GTK_STATUS_ICON(icon));
}
void on_indicator_title(GObject* indicator, GParamSpec*, gpointer icon) {
    show_indicator_title(APP_INDICATOR(indicator), GTK_STATUS_ICON(icon));
}

void pop_up_menu(GtkStatusIcon* icon, guint button, guint32 time, AppIndicator* indicator) {
    GtkMenu* menu = app_indicator_get_menu(indicator);
    if (!menu) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
}
void on_icon_activate(GtkStatusIcon* icon, gpointer indicator) {
    pop_up_menu(icon, 1, gtk_get_current_event_time(), APP_INDICATOR(indicator));
}
void on_icon_popup(GtkStatusIcon* icon, guint button, guint time, gpointer indicator) {
    pop_up_menu(icon, button, time, APP_INDICATOR(indicator));
}

GtkStatusIcon* quiet_fallback(AppIndicator* indicator) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = gtk_status_icon_new();
    G_GNUC_END_IGNORE_DEPRECATIONS
    show_indicator_picture(indicator, icon);
    show_indicator_status(indicator, icon);
    show_indicator_title(indicator, icon);
    for (const char* signal : {APP_INDICATOR_SIGNAL_NEW_ICON, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON})
        g_signal_connect(indicator, signal, G_CALLBACK(on_indicator_changed), icon);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_indicator_status), icon);
    g_signal_connect(indicator, "notify::title", G_CALLBACK(on_indicator_title), icon);
    g_signal_connect(icon, "activate", G_CALLBACK(on_icon_activate), indicator);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_icon_popup), indicator);
    g_signal_connect(icon, "size-changed", G_CALLBACK(on_icon_size), indicator);
    return icon;
}

void quiet_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    g_signal_handlers_disconnect_by_data(indicator, icon);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(icon);
}

void quiet_indicator_class_init(QuietIndicatorClass* klass) {
    AppIndicatorClass* base = APP_INDICATOR_CLASS(klass);
    base->fallback = quiet_fallback;
    base->unfallback = quiet_unfallback;
}

void quiet_indicator_init(QuietIndicator*) {}

// The image in PNG bytes, or none when it does not decode.
GdkPixbuf* decode_png(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                      bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

// The indicator takes its image from a file: the chosen PNG goes to a private folder of the
// user's runtime directory. The path, or empty when no image could be written.
std::string tray_image_file(const std::string& tray_id, const std::string& png) {
    const char* program = g_get_prgname();
    std::string folder = std::string(g_get_user_runtime_dir()) + "/" + (program ? program : "app");
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return {};
    std::string path = folder + "/" + tray_id + ".png";
    if (!atomic_write(path, png)) return {};
    return path;
}

}  // namespace

void GtkBackend::set_window_icons(const std::vector<std::string>& pngs) {
    if (!on_main_thread()) return post_to_main([this, pngs] { set_window_icons(pngs); });
    impl_->window_icons = pngs;
    GList* list = nullptr;
    for (const auto& png : pngs)
        if (GdkPixbuf* pixbuf = decode_png(png)) list = g_list_append(list, pixbuf);
    // Windows opened later take the default; those already open are given it here.
    gtk_window_set_default_icon_list(list);
    for (const auto& [label, w] : impl_->windows) gtk_window_set_icon_list(w->window, list);
    g_list_free_full(list, g_object_unref);
}

GtkWidget* GtkBackend::Impl::make_menu_item(const MenuItem& item) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
        case MenuItem::Kind::Separator:
            return gtk_separator_menu_item_new();
        case MenuItem::Kind::Check:
            widget = gtk_check_menu_item_new_with_label(item.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
            break;
        case MenuItem::Kind::Normal:
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            break;
        case MenuItem::Kind::Submenu: {
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            GtkWidget* submenu = gtk_menu_new();
            for (const auto& child : item.children)
                gtk_menu_shell_append(GTK_MENU_SHELL(submenu), make_menu_item(child));
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            break;
        }
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.accelerator.empty()) set_label_with_hint(widget, item.text, item.accelerator);
    if (!item.id.empty()) {
        MenuEntry entry{widget, 0};
        if (item.kind != MenuItem::Kind::Submenu)
            entry.handler = g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate),
                                                  new Activation{this, item.id}, drop_activation,
                                                  GConnectFlags(0));
        menu_items[item.id] = entry;
    }
    return widget;
}

void GtkBackend::set_tray(const TrayDef& tray) {
    if (!on_main_thread()) return post_to_main([this, tray] { set_tray(tray); });
    Impl& impl = *impl_;
    impl.menu_items.clear();
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : tray.menu)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), impl.make_menu_item(item));
    gtk_widget_show_all(menu);
    // The tray's own image; when it does not decode, the smallest window icon.
    std::string image = tray.icon_png;
    if (GdkPixbuf* decoded = decode_png(image)) g_object_unref(decoded);
    else image = impl.window_icons.empty() ? std::string() : impl.window_icons.front();
    std::string image_path = image.empty() ? std::string() : tray_image_file(tray.id, image);
    const char* icon = image_path.empty() ? "input-keyboard" : image_path.c_str();
    if (!impl.indicator) {
        impl.indicator = APP_INDICATOR(g_object_new(quiet_indicator_get_type(), "id",
                                                    tray.id.c_str(), "category",
                                                    "ApplicationStatus", "icon-name", icon, nullptr));
        app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
    }
    // The image goes by its absolute path, which the fallback icon (used where no tray host
    // answers) loads as it is.
    if (!image_path.empty())
        app_indicator_set_icon_full(impl.indicator, image_path.c_str(), tray.tooltip.c_str());
    app_indicator_set_menu(impl.indicator, GTK_MENU(menu));
    if (impl.menu) gtk_widget_destroy(impl.menu);
    impl.menu = menu;
    app_indicator_set_title(impl.indicator, tray.tooltip.c_str());
    app_indicator_set_label(impl.indicator, tray.title.c_str(), tray.title.c_str());
}

void GtkBackend::set_tray_title(const std::string& title) {
    if (!on_main_thread()) return post_to_main([this, title] { set_tray_title(title); });
    if (impl_->indicator) app_indicator_set_label(impl_->indicator, title.c_str(), title.c_str());
}

void GtkBackend::set_tray_tooltip(const std::string& tooltip) {
    if (!on_main_thread()) return post_to_main([this, tooltip] { set_tray_tooltip(tooltip); });
    if (impl_->indicator) app_indicator_set_title(impl_->indicator, tooltip.c_str());
}

void GtkBackend::set_menu_item_text(std::string_view id, const std::string& text) {
    if (!on_main_thread())
        return post_to_main([this, id = std::string(id), text] { set_menu_item_text(id, text); });
    auto it = impl_->menu_items.find(id);
    if (it == impl_->menu_items.end()) return;
    if (GtkLabel* label = text_label(it->second.widget)) gtk_label_set_text(label, text.c_str());
}

void GtkBackend::set_menu_item_checked(std::string_view id, bool checked) {
    if (!on_main_thread())
        return post_to_main(
            [this, id = std::string(id), checked] { set_menu_item_checked(id, checked); });
    auto it = impl_->menu_items.find(id);
    if (it == impl_->menu_items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second.widget)) return;
    // Setting the mark activates the item: keep that from reaching the menu handler.
    if (it->second.handler) g_signal_handler_block(it->second.widget, it->second.handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second.widget), checked);
    if (it->second.handler) g_signal_handler_unblock(it->second.widget, it->second.handler);
}

void GtkBackend::set_menu_item_enabled(std::string_view id, bool enabled) {
    if (!on_main_thread())
        return post_to_main(
            [this, id = std::string(id), enabled] { set_menu_item_enabled(id, enabled); });
    auto it = impl_->menu_items.find(id);
    if (it != impl_->menu_items.end()) gtk_widget_set_sensitive(it->second.widget, enabled);
}

}  // namespace nimbalo::shell::gtk
