#include "config/app_context.hpp"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/embedded.hpp"

namespace nimbalo::config {
namespace {

using Result = std::expected<void, std::string>;

std::string bad(std::string_view file, std::string_view what) {
    return std::string(file) + ": " + std::string(what);
}

// Typed member readers: a missing member or one of the wrong type is an error naming it.
template <class T>
std::expected<T, std::string> member(const OrderedJson& object, std::string_view file,
                                     const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        return std::unexpected(bad(file, std::string("missing \"") + key + "\""));
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) return it->template get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (it->is_number()) return it->template get<double>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) return it->template get<std::string>();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (it->is_array() &&
            std::all_of(it->begin(), it->end(), [](const OrderedJson& v) { return v.is_string(); }))
            return it->template get<std::vector<std::string>>();
    } else if constexpr (std::is_same_v<T, OrderedJson>) {
        if (it->is_object()) return *it;
    }
    return std::unexpected(bad(file, std::string("wrong type of \"") + key + "\""));
}

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
    if (s.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view part =
            s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (part.empty()) return false;
        for (char c : part)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-'))
                return false;
        if (numeric_without_leading_zero && is_digits(part) && part.size() > 1 && part[0] == '0')
            return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::expected<AppContext, std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

Result read_window(const OrderedJson& w, AppContext& ctx) {
    static const std::set<std::string> known = {
        "label",   "url",         "title",       "width",          "height",         "create",
        "visible", "transparent", "alwaysOnTop", "alwaysOnBottom", "skipTaskbar",    "decorations",
        "shadow",  "resizable",   "focus",       "center",         "dragDropEnabled"};
    for (const auto& [k, v] : w.items())
        if (!known.contains(k))
            return std::unexpected(bad("app.json", "unknown window key \"" + k + "\""));
    shell::WindowDef& def = ctx.main_window;
    auto s = [&](const char* key, std::string& out) -> Result {
        auto v = member<std::string>(w, "app.json", key);
        if (!v) return std::unexpected(v.error());
        out = *v;
        return {};
    };
    auto b = [&](const char* key, bool& out) -> Result {
        auto v = member<bool>(w, "app.json", key);
        if (!v) return std::unexpected(v.error());
        out = *v;
        return {};
    };
    auto d = [&](const char* key, double& out) -> Result {
        auto v = member<double>(w, "app.json", key);
        if (!v) return std::unexpected(v.error());
        out = *v;
        return {};
    };
    for (Result r :
         {s("label", def.label), s("url", def.url), s("title", def.title), d("width", def.width),
          d("height", def.height), b("create", ctx.create_main_at_start), b("visible", def.visible),
          b("transparent", def.transparent), b("alwaysOnTop", def.always_on_top),
          b("alwaysOnBottom", def.always_on_bottom), b("skipTaskbar", def.skip_taskbar),
          b("decorations", def.decorations), b("shadow", def.shadow), b("resizable", def.resizable),
          b("focus", def.focus), b("center", def.center),
          b("dragDropEnabled", ctx.main_drag_drop_enabled)})
        if (!r) return r;
    if (def.label != "main")
        return std::unexpected(bad("app.json", "the configured window must be \"main\""));
    if (!(def.width > 0 && def.height > 0))
        return std::unexpected(bad("app.json", "window size must be positive"));
    return {};
}

Result read_updater(const OrderedJson& u, UpdaterSettings& out) {
    constexpr std::string_view file = "app.json";
    auto active = member<bool>(u, file, "active");
    auto official = member<std::string>(u, file, "officialOrigin");
    auto github = member<std::string>(u, file, "githubOrigin");
    auto repo = member<std::string>(u, file, "releaseRepo");
    auto mirrors = member<std::vector<std::string>>(u, file, "mirrorPrefixes");
    auto pubkey = member<std::string>(u, file, "pubkey");
    auto windows = member<OrderedJson>(u, file, "windows");
    for (const std::string* err :
         {active ? nullptr : &active.error(), official ? nullptr : &official.error(),
          github ? nullptr : &github.error(), repo ? nullptr : &repo.error(),
          mirrors ? nullptr : &mirrors.error(), pubkey ? nullptr : &pubkey.error(),
          windows ? nullptr : &windows.error()})
        if (err) return std::unexpected(*err);
    auto mode = member<std::string>(*windows, file, "installMode");
    if (!mode) return std::unexpected(mode.error());

    auto https_host_only = [](std::string_view url) {
        return url.starts_with("https://") && url.size() > 8 &&
               url.find('/', 8) == std::string_view::npos;
    };
    auto https_prefix = [](std::string_view url) {
        return url.starts_with("https://") && url.size() > 9 && url.ends_with('/') &&
               url.find('/', 8) == url.size() - 1;
    };
    if (!https_host_only(*official))
        return std::unexpected(bad(file, "officialOrigin must be https://host"));
    if (!https_prefix(*github))
        return std::unexpected(bad(file, "githubOrigin must be https://host/"));
    for (const std::string& m : *mirrors)
        if (!https_prefix(m))
            return std::unexpected(bad(file, "mirror prefix must be https://host/: " + m));
    if (std::count(repo->begin(), repo->end(), '/') != 1 || repo->front() == '/' ||
        repo->back() == '/')
        return std::unexpected(bad(file, "releaseRepo must be owner/name"));

    out.active = *active;
    out.official_origin = *official;
    out.github_origin = *github;
    out.release_repo = *repo;
    out.mirror_prefixes = *mirrors;
    out.pubkey = *pubkey;
    out.install_mode = *mode;
    return {};
}

Result read_grants(std::string_view text, GrantTable& table) {
    constexpr std::string_view file = "grants.json";
    auto doc = parse_json_strict(text);
    if (!doc) return std::unexpected(bad(file, doc.error()));
    if (!doc->is_object()) return std::unexpected(bad(file, "not an object"));
    auto windows = member<std::vector<std::string>>(*doc, file, "windows");
    if (!windows) return std::unexpected(windows.error());
    auto plugins = member<OrderedJson>(*doc, file, "plugins");
    if (!plugins) return std::unexpected(plugins.error());

    table.windows.insert(windows->begin(), windows->end());
    std::vector<std::string> sorted_windows(table.windows.begin(), table.windows.end());
    for (const auto& [plugin, entry] : plugins->items()) {
        if (!entry.is_object())
            return std::unexpected(bad(file, "plugin " + plugin + " is not an object"));
        auto granted = member<std::vector<std::string>>(entry, file, "granted");
        auto not_granted = member<std::vector<std::string>>(entry, file, "notGranted");
        if (!granted) return std::unexpected(granted.error());
        if (!not_granted) return std::unexpected(not_granted.error());
        std::set<std::string>& known = table.known[plugin];
        for (const std::string& c : *granted) {
            if (!known.insert(c).second)
                return std::unexpected(bad(file, "repeated command " + plugin + "|" + c));
            std::string key = "plugin:" + plugin + "|" + c;
            table.granted_keys.insert(key);
            table.entries.push_back({key, sorted_windows});
        }
        for (const std::string& c : *not_granted)
            if (!known.insert(c).second)
                return std::unexpected(bad(file, "repeated command " + plugin + "|" + c));
    }
    std::sort(table.entries.begin(), table.entries.end(),
              [](const Grant& a, const Grant& b) { return a.key < b.key; });
    return {};
}

}  // namespace

std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    auto invalid = [&] { return std::unexpected("invalid version \"" + std::string(text) + "\""); };
    SemVer v;
    std::string_view rest = text;
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return invalid();
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(rest.substr(dash + 1));
        if (!valid_identifiers(v.pre_release, true)) return invalid();
        rest = rest.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return invalid();
        std::string_view num = rest.substr(0, dot);
        if (!is_digits(num) || (num.size() > 1 && num[0] == '0')) return invalid();
        auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), *parts[i]);
        if (ec != std::errc() || end != num.data() + num.size()) return invalid();
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    return v;
}

std::string UpdaterSettings::official_manifest_url() const {
    return official_origin + "/latest/latest.json";
}

std::string UpdaterSettings::github_manifest_url() const {
    return github_origin + release_repo + "/releases/latest/download/latest.json";
}

std::vector<std::string> UpdaterSettings::endpoints() const {
    std::vector<std::string> out{official_manifest_url()};
    for (const std::string& prefix : mirror_prefixes) out.push_back(prefix + github_manifest_url());
    out.push_back(github_manifest_url());
    return out;
}

OrderedJson UpdaterSettings::plugin_config() const {
    OrderedJson entry = OrderedJson::object();
    entry["active"] = active;
    entry["endpoints"] = endpoints();
    entry["pubkey"] = pubkey;
    entry["windows"] = {{"installMode", install_mode}};
    return entry;
}

std::expected<AppContext, std::string> build_app_context_from(std::string_view app_json,
                                                              std::string_view grants_json) {
    constexpr std::string_view file = "app.json";
    auto doc = parse_json_strict(app_json);
    if (!doc) return fail(bad(file, doc.error()));
    if (!doc->is_object()) return fail(bad(file, "not an object"));

    AppContext ctx;
    Identity& id = ctx.identity;
    auto product = member<std::string>(*doc, file, "productName");
    auto version = member<std::string>(*doc, file, "version");
    auto identifier = member<std::string>(*doc, file, "identifier");
    auto package = member<std::string>(*doc, file, "packageName");
    auto description = member<std::string>(*doc, file, "description");
    auto authors = member<std::vector<std::string>>(*doc, file, "authors");
    for (const std::string* err :
         {product ? nullptr : &product.error(), version ? nullptr : &version.error(),
          identifier ? nullptr : &identifier.error(), package ? nullptr : &package.error(),
          description ? nullptr : &description.error(), authors ? nullptr : &authors.error()})
        if (err) return fail(*err);
    auto semver = parse_semver(*version);
    if (!semver) return fail(bad(file, semver.error()));
    id.product_name = *product;
    id.version_text = *version;
    id.version = *semver;
    id.identifier = *identifier;
    id.package_name = *package;
    id.description = *description;
    id.authors = *authors;

    auto windows = doc->find("windows");
    if (windows == doc->end() || !windows->is_array() || windows->size() != 1 ||
        !(*windows)[0].is_object())
        return fail(bad(file, "\"windows\" must hold exactly the main window"));
    if (auto r = read_window((*windows)[0], ctx); !r) return fail(r.error());

    auto security = member<OrderedJson>(*doc, file, "security");
    if (!security) return fail(security.error());
    auto csp = security->find("csp");
    if (csp == security->end() || !(csp->is_null() || csp->is_string()))
        return fail(bad(file, "\"security.csp\" must be null or a text"));
    if (csp->is_string()) ctx.security.content_security_policy = csp->get<std::string>();
    auto asset = member<OrderedJson>(*security, file, "assetProtocol");
    if (!asset) return fail(asset.error());
    auto enable = member<bool>(*asset, file, "enable");
    if (!enable) return fail(enable.error());
    ctx.security.asset_protocol = *enable;

    auto updater = member<OrderedJson>(*doc, file, "updater");
    if (!updater) return fail(updater.error());
    if (auto r = read_updater(*updater, ctx.updater); !r) return fail(r.error());

    auto bundle = member<OrderedJson>(*doc, file, "bundle");
    if (!bundle) return fail(bundle.error());
    auto icons = member<std::vector<std::string>>(*bundle, file, "icon");
    if (!icons) return fail(icons.error());
    if (icons->empty()) return fail(bad(file, "\"bundle.icon\" names no icon"));
    ctx.icon_files = *icons;

    if (auto r = read_grants(grants_json, ctx.grants); !r) return fail(r.error());
    return ctx;
}

std::expected<AppContext, std::string> build_app_context() {
    EmbeddedTable table = embedded_config_table();
    auto text_of = [&](std::string_view key) -> std::expected<std::string, std::string> {
        const EmbeddedFile* f = find_embedded(table, key);
        if (f == nullptr) return std::unexpected("configuration file missing: " + std::string(key));
        return embedded_bytes(table, *f);
    };
    auto app = text_of("/app.json");
    if (!app) return fail(app.error());
    auto grants = text_of("/grants.json");
    if (!grants) return fail(grants.error());
    auto ctx = build_app_context_from(*app, *grants);
    if (!ctx) return ctx;
    for (const auto& name : ctx->icon_files) {
        auto png = text_of("/" + name);
        if (!png) return fail(png.error());
        ctx->window_icons.push_back(std::move(*png));
    }
    auto tray = text_of("/icons/tray.png");
    if (!tray) return fail(tray.error());
    ctx->tray_icon = std::move(*tray);
    return ctx;
}

namespace {

struct ThreadResult {
    std::optional<std::expected<AppContext, std::string>> context;
};

// The body of the configuration thread.
void* app_context_thread(void* arg) {
    auto* result = static_cast<ThreadResult*>(arg);
    try {
        result->context = build_app_context();
    } catch (const std::exception& e) {
        result->context = std::unexpected(std::string("configuration failed: ") + e.what());
    }
    return nullptr;
}

}  // namespace

std::expected<AppContext, std::string> build_app_context_on_thread() {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    const std::string start_failure = "unable to create thread with 8MiB stack";
    ThreadResult result;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return std::unexpected(start_failure);
    pthread_t thread;
    int rc = pthread_attr_setstacksize(&attr, kStack);
    if (rc == 0) rc = pthread_create(&thread, &attr, app_context_thread, &result);
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(start_failure);
    pthread_join(thread, nullptr);
    if (!result.context)
        return std::unexpected(std::string("configuration thread ended without a result"));
    return std::move(*result.context);
}

std::expected<void, std::string> check_plugin_command(const AppContext& context,
                                                      std::string_view window_label,
                                                      std::string_view key) {
    constexpr std::string_view prefix = "plugin:";
    if (!key.starts_with(prefix)) return {};
    std::string_view rest = key.substr(prefix.size());
    std::size_t bar = rest.find('|');
    std::string_view plugin = rest.substr(0, bar);
    std::string_view command =
        bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    auto known = context.grants.known.find(plugin);
    if (known == context.grants.known.end())
        return std::unexpected("plugin " + std::string(plugin) + " not found");
    if (!known->second.contains(std::string(command)))
        return std::unexpected("Command " + std::string(command) + " not found");
    if (!context.grants.granted_keys.contains(key) ||
        !context.grants.windows.contains(std::string(window_label)))
        return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
    return {};
}

}  // namespace nimbalo::config
