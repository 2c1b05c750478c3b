// The tray icon and its menu: libayatana-appindicator3 rendering the shell's menu model.
#include <libayatana-appindicator/app-indicator.h>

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

void set_accelerator_hint(GtkWidget* item, const std::string& text) {
    if (text.empty()) return;
    auto acc = parse_accelerator(text);
    if (!acc) return;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (!GTK_IS_ACCEL_LABEL(child)) return;
    unsigned mods = 0;
    if (acc->modifiers & kModCtrl) mods |= GDK_CONTROL_MASK;
    if (acc->modifiers & kModShift) mods |= GDK_SHIFT_MASK;
    if (acc->modifiers & kModAlt) mods |= GDK_MOD1_MASK;
    if (acc->modifiers & kModSuper) mods |= GDK_SUPER_MASK;
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), gdk_keyval_from_name(acc->key.c_str()),
                              static_cast<GdkModifierType>(mods));
}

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
    set_accelerator_hint(widget, item.accelerator);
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
        impl.indicator = app_indicator_new(tray.id.c_str(), icon,
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
    }
    // The image goes by its absolute path. No icon theme path is set: the indicator's fallback
    // icon (used where no tray host answers) reads past the theme's search path when one is.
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
    if (it != impl_->menu_items.end())
        gtk_menu_item_set_label(GTK_MENU_ITEM(it->second.widget), text.c_str());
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
