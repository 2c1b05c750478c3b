#include "ai_monitor/places.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "ai_monitor/reading.hpp"
#include "common/home.hpp"
#include "common/process.hpp"

namespace nimbalo::ai_monitor {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    fs::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

bool regular_file_at(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path under_root(const fs::path& root, std::string_view absolute) {
    return root / fs::path(absolute).relative_path();
}

}  // namespace

std::string app_key(std::string_view app) {
    std::string key;
    for (char c : app) {
        if (c == ' ')
            key += '-';
        else if (c >= 'A' && c <= 'Z')
            key += static_cast<char>(c - 'A' + 'a');
        else
            key += c;
    }
    return key;
}

Places Places::from_environment(fs::path home, fs::path system_root) {
    Places p;
    p.home = std::move(home);
    p.config_home = nimbalo::config_home(p.home);
    p.data_home = absolute_env("XDG_DATA_HOME").value_or(p.home / ".local/share");
    p.system_root = std::move(system_root);
    return p;
}

std::vector<fs::path> Places::app_support_candidates(std::string_view app) const {
    return {config_home / app, home / "Library/Application Support" / app};
}

std::optional<fs::path> Places::app_support(std::string_view app) const {
    for (auto& candidate : app_support_candidates(app))
        if (path_exists(candidate)) return candidate;
    return std::nullopt;
}

bool Places::app_present(std::string_view app) const {
    const std::string key = app_key(app);
    const std::vector<fs::path> folders = {
        data_home / "applications",
        data_home / "flatpak/exports/share/applications",
        under_root(system_root, "/usr/local/share/applications"),
        under_root(system_root, "/usr/share/applications"),
        under_root(system_root, "/var/lib/flatpak/exports/share/applications"),
        under_root(system_root, "/var/lib/snapd/desktop/applications"),
    };
    for (const auto& folder : folders) {
        if (path_exists(folder / (std::string(app) + ".desktop")) ||
            path_exists(folder / (key + ".desktop")))
            return true;
    }
    if (system_root != "/") {
        for (std::string_view bin : {"/usr/local/bin", "/usr/bin", "/opt/bin"})
            if (regular_file_at(under_root(system_root, bin) / key)) return true;
        return false;
    }
    return find_on_path(key).has_value();
}

std::optional<fs::path> find_orca_cli(const Places& places) {
    if (auto command = absolute_env("ORCA_CLI_COMMAND"); command && regular_file_at(*command))
        return command;
    const std::vector<fs::path> fixed = {
        under_root(places.system_root, "/usr/local/bin/orca"),
        under_root(places.system_root, "/usr/bin/orca"),
        places.home / ".local/bin/orca",
    };
    for (const auto& candidate : fixed)
        if (regular_file_at(candidate)) return candidate;
    if (places.system_root != "/") return std::nullopt;
    if (auto found = find_on_path("orca"); found && regular_file_at(*found))
        return fs::path(*found);
    return std::nullopt;
}

bool tool_installed(std::string_view id, const Places& p) {
    auto support = [&](std::string_view app) { return p.app_support(app).has_value(); };
    auto home = [&](std::string_view rel) { return path_exists(p.home / rel); };
    if (id == "orca")
        return find_orca_cli(p) || support("orca") || home(".orca") || p.app_present("Orca");
    if (id == "antigravity") return home(".gemini/antigravity");
    if (id == "workbuddy") return home(".workbuddy");
    if (id == "claude") return home(".claude");
    if (id == "codex") return p.app_present("ChatGPT") || home(".codex");
    if (id == "trae")
        return support("Trae CN/ModularData/ai-agent") || support("Trae/ModularData/ai-agent") ||
               home(".trae-cn") || home(".trae");
    if (id == "devin") {
        if (support("Devin/User/acp-messages")) return true;
        if (auto xdg = absolute_env("XDG_DATA_HOME");
            xdg && path_exists(*xdg / "devin/cli/sessions.db"))
            return true;
        return home(".local/share/devin/cli/sessions.db") || home(".devin") ||
               p.app_present("Devin");
    }
    if (id == "deepseek_harness") {
        const char* dsh = std::getenv("DSH_HOME");
        bool dsh_home = dsh && *dsh ? path_exists(dsh) : home(".dsh");
        return dsh_home || p.app_present("DeepSeek Harness") || support("@deepseek-ai/dsh-desktop");
    }
    if (id == "doubao")
        return support("Doubao") || p.app_present("Doubao") || p.app_present("豆包");
    if (id == "doubao_work")
        return support("DoubaoWork") || p.app_present("DoubaoWork") || p.app_present("豆包工作");
    return false;
}

}  // namespace nimbalo::ai_monitor
