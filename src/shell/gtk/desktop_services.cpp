// The desktop's file dialog, clipboard and file manager as the backend offers them.
#include <filesystem>
#include <memory>

#include "common/process.hpp"
#include "shell/gtk/internal.hpp"

namespace nimbalo::shell::gtk {

namespace {

template <class T>
void answer(std::function<void(T)>& done, T value) {
    try {
        done(std::move(value));
    } catch (...) {
        // an answer must not unwind through GTK
    }
}

struct ChooserCall {
    std::function<void(ChosenFile)> done;
};

gboolean release_dialog(gpointer dialog) {
    g_object_unref(dialog);
    return G_SOURCE_REMOVE;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
    ChosenFile chosen = std::optional<std::string>();
    if (response == GTK_RESPONSE_ACCEPT) {
        // The file name in the file system's own bytes, whatever their encoding.
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::optional<std::string>(name);
            g_free(name);
        } else {
            chosen = std::unexpected(std::string("the chosen file is not on this computer"));
        }
    }
    // Released once the event that closed it (Enter, a click) has gone through the dialog's
    // widgets: released here, the rest of that event would reach a destroyed widget.
    g_idle_add_full(G_PRIORITY_DEFAULT, release_dialog, dialog, nullptr);
    answer(call->done, std::move(chosen));
}

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<std::function<void(ClipboardText)>> done(
        static_cast<std::function<void(ClipboardText)>*>(data));
    answer(*done, ClipboardText(std::string(text ? text : "")));
}

// The text this process offers on the clipboard, until another owner takes over.
void on_clipboard_get(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto* text = static_cast<const std::string*>(data);
    gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void on_clipboard_clear(GtkClipboard*, gpointer data) {
    delete static_cast<std::string*>(data);
}

// The folder that holds the item, opened by the desktop's default handler.
std::expected<void, std::string> open_folder(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = std::filesystem::path(path).root_path();
    return spawn_detached({std::string("xdg-open"), folder.string()});
}

void on_items_shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> path(static_cast<std::string*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    g_clear_error(&error);
    (void)open_folder(*path);  // no file manager service: the folder at least
}

}  // namespace

void GtkBackend::choose_file(const FileChooserDef& def, std::function<void(ChosenFile)> done) {
    GtkWindow* parent = nullptr;
    if (WebWindow* w = impl_->find(def.parent)) parent = w->window;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        def.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    for (const auto& f : def.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        for (const auto& type : f.mime_types) gtk_file_filter_add_mime_type(filter, type.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the filter
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response),
                     new ChooserCall{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkBackend::read_clipboard_text(std::function<void(ClipboardText)> done) {
    // Asked inside the loop: when this process owns the selection, GTK answers itself.
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_clipboard_text,
                               new std::function<void(ClipboardText)>(std::move(done)));
}

std::expected<void, std::string> GtkBackend::write_clipboard_text(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(G_MAXINT))
        return std::unexpected(std::string("the text is too long"));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* held = new std::string(text);
    // On success GTK owns `held` and frees it through on_clipboard_clear.
    gboolean taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                 on_clipboard_get, on_clipboard_clear, held);
    gtk_target_table_free(targets, count);
    if (!taken) {
        delete held;
        return std::unexpected(std::string("the clipboard could not be taken"));
    }
    return {};
}

std::expected<void, std::string> GtkBackend::write_clipboard_image(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::unexpected(std::string("no PNG loader"));
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                           png.size(), &error);
    g_clear_error(&error);
    bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    std::string reason = error ? error->message : "not a PNG image";
    g_clear_error(&error);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        g_object_unref(loader);
        return std::unexpected(reason);
    }
    // The clipboard keeps its own reference and offers the image in every format GTK knows.
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    g_object_unref(loader);
    return {};
}

std::expected<void, std::string> GtkBackend::open_url(const std::string& url) {
    return spawn_detached({std::string("xdg-open"), url});
}

std::expected<void, std::string> GtkBackend::reveal_item(const std::string& path) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!bus || !uri) {
        if (bus) g_object_unref(bus);
        g_free(uri);
        return open_folder(path);
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           10000, nullptr, on_items_shown, new std::string(path));
    g_free(uri);
    g_object_unref(bus);
    return {};
}

}  // namespace nimbalo::shell::gtk
