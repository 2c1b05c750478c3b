// The web side of the GTK backend: the shared web context and data store, the app scheme, the
// page API script, page commands in and events out, and the navigation rules.
#include <JavaScriptCore/JSBase.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string_view>

#include "common/json.hpp"
#include "shell/assets.hpp"
#include "shell/gtk/internal.hpp"

namespace nimbalo::shell::gtk {

namespace {

constexpr const char* kHandler = "nimbalo";

// Injected at document start into every app page. Pages reach it only through web/shell.js.
// Events arrive through __nimbalo_deliver__(event, payloadJson); the payload is data, parsed here.
constexpr std::string_view kPageApi = R"JS((() => {
  if (location.protocol !== 'nimbalo:') return;
  const handler = window.webkit.messageHandlers.nimbalo;
  const label = __LABEL__;
  async function call(cmd, args) {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer
        ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message = JSON.stringify({ cmd, bytes: Array.from(bytes) });
    } else {
      message = JSON.stringify({ cmd, args: args === undefined ? {} : args });
    }
    const answer = JSON.parse(await handler.postMessage(message));
    if ('err' in answer) throw answer.err;
    return answer.ok;
  }
  const listeners = new Map();
  function deliver(event, payloadJson) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    const payload = JSON.parse(payloadJson);
    for (const fn of [...handlers]) {
      try { fn({ event, payload }); } catch (err) { console.error(err); }
    }
  }
  async function listen(event, handler) {
    let handlers = listeners.get(event);
    const first = !handlers;
    if (first) { handlers = new Set(); listeners.set(event, handlers); }
    handlers.add(handler);
    if (first) {
      try {
        await call('plugin:event|listen', { event });
      } catch (err) {
        handlers.delete(handler);
        if (handlers.size === 0 && listeners.get(event) === handlers) listeners.delete(event);
        throw err;
      }
    }
    return () => {
      if (!handlers.delete(handler) || handlers.size > 0) return;
      if (listeners.get(event) !== handlers) return;
      listeners.delete(event);
      call('plugin:event|unlisten', { event }).catch(() => {});
    };
  }
  const api = Object.freeze({
    label,
    invoke: (cmd, args = {}) => call(cmd, args),
    listen,
    emit: (event, payload = null) => call('plugin:event|emit', { event, payload }),
    emitTo: (target, event, payload = null) =>
      call('plugin:event|emit_to', { target, event, payload }),
  });
  Object.defineProperty(globalThis, '__nimbalo_deliver__', { value: deliver });
  Object.defineProperty(globalThis, '__NIMBALO__', { value: api, enumerable: true });
})();
)JS";

bool is_app_uri(std::string_view uri) {
    return uri.starts_with(kAppRoot);
}

// Same-document and empty documents stay allowed; every other address is refused.
bool navigation_allowed(std::string_view uri) {
    return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        if (!uri || !navigation_allowed(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// A page whose web process died is reloaded after a pause that doubles with each death in a row,
// up to kMaxReloads; a page that stayed up for kSettled starts the count again. The page gets
// its state back from storage and from the native side, as at any start.
constexpr int kMaxReloads = 5;
constexpr gint64 kFirstPauseMs = 500;
constexpr gint64 kSettledUs = 60 * G_USEC_PER_SEC;

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "崩溃";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "超出内存上限";
        default:
            return "被终止";
    }
}

gboolean reload_page(gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->reload_source = 0;
    w->reloaded_at = g_get_monotonic_time();
    webkit_web_view_reload(w->view);
    return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->listening.clear();
    if (w->reload_source) return;  // a reload is already on its way
    if (w->reloaded_at != 0 && g_get_monotonic_time() - w->reloaded_at >= kSettledUs)
        w->reloads = 0;
    if (w->reloads >= kMaxReloads) {
        std::fprintf(stderr, "[nimbalo] 窗口 %s 的网页进程%s，已连续重载 %d 次，不再重试\n",
                     w->label.c_str(), termination_reason(reason), w->reloads);
        return;
    }
    gint64 pause = kFirstPauseMs << w->reloads;
    ++w->reloads;
    std::fprintf(stderr, "[nimbalo] 窗口 %s 的网页进程%s，%lld 毫秒后重新载入（第 %d 次）\n",
                 w->label.c_str(), termination_reason(reason), static_cast<long long>(pause),
                 w->reloads);
    w->reload_source = g_timeout_add(static_cast<guint>(pause), reload_page, w);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    // A new document starts without listeners.
    if (event == WEBKIT_LOAD_COMMITTED) w->listening.clear();
    // Also after a failed load: the window shows what the engine put there.
    if (event == WEBKIT_LOAD_FINISHED) w->owner->page_ready(*w);
}

// The pages' `title` hints would open GTK tooltip windows over the items next to them; the
// pages draw their own hints.
gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) {
    g_signal_stop_emission_by_name(widget, "query-tooltip");
    return FALSE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->handle_message(*w, message, reply);
    return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkBackend::Impl*>(data)->serve(request);
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error))
        g_object_unref(value);
    if (error) g_error_free(error);
}

// Turns one WebKit feature off in every given settings object; a WebKit without it is told
// of once, with what that costs.
void disable_feature(std::initializer_list<WebKitSettings*> all, std::string_view identifier,
                     const char* without_it) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (webkit_feature_get_identifier(feature) != identifier) continue;
        found = true;
        for (WebKitSettings* settings : all)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
    if (!found)
        std::fprintf(stderr, "[nimbalo] WebKit has no feature %s: %s\n",
                     std::string(identifier).c_str(), without_it);
}

// The pages' old script objects hold far more memory outside the script heap than in it (the
// engine sees a heap of about 14 MB). WebKit puts off its timed full collections while a page has
// an animation frame requested, which the pet has all the time while it moves; and the engine's
// full-collection timer can stop after a young collection (in a working day it stopped for about
// 25 minutes at a time, while the young-generation timer went on): old objects were then
// collected only when the heap limit forced it, and the web process grew by some 200 MB before
// it fell back. Here every collection is a full one (also the young-generation timer's, which goes
// on where the full timer stopped), the full timer runs undeferred and about ten times as eager,
// the young one rarely; a full collection of this heap takes a few milliseconds. Values the user
// set stay.
void collect_old_objects_on_timer(std::initializer_list<WebKitSettings*> all) {
    setenv("JSC_percentCPUPerMBForFullTimer", "0.003", 0);
    setenv("JSC_percentCPUPerMBForEdenTimer", "0.0001", 0);
    setenv("JSC_useGenerationalGC", "false", 0);
    disable_feature(all, "OpportunisticSweepingAndGarbageCollection", "full collections may lag");
}

// The engines draw their texts (key legends, the key badge) into 2D canvases and upload them to
// WebGL. Accelerated, every such canvas is drawn through GL: on a software rasteriser that
// compiles the GL painter's own shaders and keeps its atlases, about 15 MB of the pet's web
// process, and each upload reads the pixels back. On the CPU they are plain pixel buffers.
void draw_canvases_on_cpu(std::initializer_list<WebKitSettings*> all) {
    disable_feature(all, "CanvasUsesAcceleratedDrawing", "2D canvases are drawn through GL");
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

std::optional<std::string> read_test_page(const std::string& root, const std::string& path) {
    if (!path.starts_with('/') || path.find("..") != std::string::npos) return std::nullopt;
    std::ifstream in(root + path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The page messages and their answers are script values of one context in this process, shared
// by every view, in which no script runs. The engine collects a context's garbage when it
// allocates enough, which there it hardly ever does: the texts of a day of agents and polls
// piled up by about 2 MB an hour. After every 256 KB of such texts the engine is told they are
// garbage, and it collects them a few minutes later.
constexpr std::size_t kMessageGarbageLimit = 256 * 1024;
std::size_t message_garbage = 0;  // main thread only

void collect_message_garbage(WebKitWebView* view) {
    if (message_garbage < kMessageGarbageLimit) return;
    message_garbage = 0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // the shared context; JSCContext has no other way to it
    JSGlobalContextRef shared = webkit_web_view_get_javascript_global_context(view);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (shared) JSGarbageCollect(shared);
}

// One page-command answer, given once, on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    void answer(const Json& body) {
        std::string text = dump(body);
        message_garbage += text.size();
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

}  // namespace

void GtkBackend::Impl::init_web(const std::string& identifier, bool software_rendering) {
    test_pages = std::getenv("NIMBALO_TEST_PAGES") ? std::getenv("NIMBALO_TEST_PAGES") : "";
    std::string data = app_data_dir(identifier);
    std::string cache = app_cache_dir(identifier);
    WebKitWebsiteDataManager* store = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // WebKit measures its web processes against the machine's memory, so on a desktop they never
    // give anything back. The app's pages are small: past 100 MB the web process returns its
    // garbage, the fonts no page shows any more and its caches, every 10 s; past 300 MB it also
    // drops compiled scripts. It is never killed for its size.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 400);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.25);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 10);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                              store, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(store);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(kScheme).c_str());

    settings = webkit_settings_new();
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (!test_pages.empty())
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    software_settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(software_settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(software_settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(software_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(software_settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(software_settings, FALSE);
    if (!test_pages.empty())
        webkit_settings_set_enable_write_console_messages_to_stdout(software_settings, TRUE);
    collect_old_objects_on_timer({settings, software_settings});
    if (software_rendering) draw_canvases_on_cpu({settings, software_settings});
}

WebKitWebView* GtkBackend::Impl::make_view(WebWindow& w, const WindowDef& def) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script(kPageApi);
    script.replace(script.find("__LABEL__"), 9, dump(Json(w.label)));
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::nimbalo", G_CALLBACK(on_message),
                     &w);

    // Every window shows pages of the one app origin: they share one web process rather than
    // each starting its own, except the windows that ask for a process of their own.
    WebKitSettings* chosen = def.gpu ? settings : software_settings;
    WebKitWebView* related = nullptr;
    if (!def.own_process)
        for (const auto& [label, other] : windows)
            if (other.get() != &w && other->view && !other->own_process) {
                related = other->view;
                break;
            }
    auto* view = WEBKIT_WEB_VIEW(
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                               "user-content-manager", content, "settings", chosen, nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                               content, "settings", chosen, nullptr));
    g_object_unref(content);
    if (def.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &w);
    // The pages handle right clicks themselves; the browser's own menu (reload, inspect) and
    // its keyboard grab never appear.
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
    return view;
}

void GtkBackend::Impl::load(WebWindow& w, const std::string& url) {
    std::string_view path = url;
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string uri = std::string(kAppRoot) + std::string(path);
    webkit_web_view_load_uri(w.view, uri.c_str());
}

void GtkBackend::Impl::serve(WebKitURISchemeRequest* request) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_uri(uri)) return finish_not_found(request, "unknown host");
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string_view path = raw ? raw : "/";

    std::optional<Asset> asset;
    if (!test_pages.empty()) {
        gchar* decoded = g_uri_unescape_string(std::string(path).c_str(), nullptr);
        std::string name = decoded ? decoded : "";
        g_free(decoded);
        if (auto page = read_test_page(test_pages, name))
            asset = Asset{name, std::move(*page), std::string(asset_mime_type(name))};
    }
    if (!asset) asset = resolve_embedded_asset(path);
    if (!asset) return finish_not_found(request, "no page " + std::string(path));

    std::string type = asset->mime_type;
    if (type.starts_with("text/")) type += "; charset=utf-8";  // every text asset is UTF-8
    auto* held = new std::string(std::move(asset->bytes));
    GBytes* data = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

void GtkBackend::Impl::handle_message(WebWindow& w, JSCValue* message,
                                      WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));

    const char* page = webkit_web_view_get_uri(w.view);
    gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    if (text) message_garbage += std::strlen(text);
    collect_message_garbage(w.view);
    Json request = text ? nimbalo::parse_json(text).value_or(Json()) : Json();
    g_free(text);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return pending->answer(Json{{"err", "invalid page command message"}});
    std::string command = request["cmd"].get<std::string>();
    if (!page || !is_app_uri(page))
        return pending->answer(Json{{"err", "Command " + command + " not allowed by origin"}});
    if (!app) return pending->answer(Json{{"err", "the application is not ready"}});

    Invoke invoke;
    invoke.command = command;
    invoke.window = w.label;
    if (request.contains("bytes")) {
        invoke.bytes_payload = true;
        invoke.args = request["bytes"];
    } else {
        invoke.args = request.contains("args") ? request["args"] : Json::object();
    }
    // A granted listen/unlisten tells which events this page wants delivered.
    std::string listen_event;
    if ((command == "plugin:event|listen" || command == "plugin:event|unlisten") &&
        invoke.args.is_object() && invoke.args.contains("event") &&
        invoke.args["event"].is_string())
        listen_event = invoke.args["event"].get<std::string>();

    invoke.respond = [this, pending, label = w.label, command, listen_event](Reply result) {
        queue_on_main([this, pending, label, command, listen_event, result = std::move(result)] {
            if (result && !listen_event.empty())
                if (WebWindow* target = find(label)) {
                    if (command == "plugin:event|listen")
                        target->listening.insert(listen_event);
                    else
                        target->listening.erase(listen_event);
                }
            pending->answer(result ? Json{{"ok", *result}} : Json{{"err", result.error()}});
        });
    };
    try {
        app->handle_invoke(std::move(invoke));
    } catch (...) {
        // handle_invoke answers through `respond`; nothing may unwind through WebKit
    }
}

void GtkBackend::Impl::emit_to_window(WebWindow& w, std::string_view event, const Json& payload) {
    if (!w.listening.contains(event)) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    std::string name(event);
    std::string data = dump(payload);
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(data.c_str()));
    static constexpr const char kBody[] = "__nimbalo_deliver__(event, payload);";
    // WebKit reads the arguments during the call and leaves the floating reference alone: held
    // here and dropped after, else every event left its arguments behind.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(w.view, kBody, -1, arguments, nullptr, nullptr,
                                                   nullptr, on_script_done, nullptr);
    g_variant_unref(arguments);
}

}  // namespace nimbalo::shell::gtk
