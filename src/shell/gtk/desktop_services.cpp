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
    g_object_unref(dialog);
    answer(call->done, std::move(chosen));
}

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<std::function<void(ClipboardText)>> done(
        static_cast<std::function<void(ClipboardText)>*>(data));
    answer(*done, ClipboardText(std::string(text ? text : "")));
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
