// Every command a page invokes exists natively, so a page-test fake can never stand in for a
// command the shell does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/dispatcher.hpp"
#include "build_paths.hpp"
#include "config/app_context.hpp"
#include "shell/process_plugin.hpp"
#include "shell/window_commands.hpp"
#include "support/running_app.hpp"

namespace nimbalo::app {
namespace {

// name -> the page files that invoke it
std::map<std::string, std::set<std::string>> page_invokes() {
    // invoke('x'), command('x'), call('x') and the window helper windowCall(label, 'x')
    const std::regex direct(
        R"re(\b(?:invoke|command|call)\(\s*['"`]([a-z_]+(?::[a-z]+\|[a-z_]+)?)['"`])re");
    const std::regex window(R"re(\bwindowCall\(\s*\w+,\s*'([a-z_]+)')re");
    std::map<std::string, std::set<std::string>> out;
    const auto web = std::filesystem::path(NIMBALO_SOURCE_DIR) / "web";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(web)) {
        const auto& path = entry.path();
        if (!entry.is_regular_file() || path.extension() != ".js") continue;
        if (path.parent_path().filename() == "vendor") continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        const std::string file = std::filesystem::relative(path, web).string();
        for (std::sregex_iterator it(source.begin(), source.end(), direct), end; it != end; ++it)
            out[(*it)[1].str()].insert(file);
        for (std::sregex_iterator it(source.begin(), source.end(), window), end; it != end; ++it)
            out["plugin:window|" + (*it)[1].str()].insert(file);
    }
    return out;
}

TEST(PageInvokes, EveryCommandAPageInvokesIsRegisteredNatively) {
    testing::RunningApp r;
    shell::add_process_plugin(r.app());
    shell::add_window_commands(r.app());
    shell::add_event_commands(r.app());
    auto context = config::build_app_context();
    ASSERT_TRUE(context.has_value());
    register_page_commands(r.app(), *context);
    const auto names = r.app().command_names();
    const std::set<std::string> registered(names.begin(), names.end());

    const auto invoked = page_invokes();
    // the scan sees the pages' own calls, the window helpers' and the control centre's
    for (const char* seen : {"get_app_version", "plugin:window|primary_monitor",
                             "plugin:window|outer_position", "dispatch_pet_menu_action"})
        EXPECT_TRUE(invoked.contains(seen)) << seen;
    for (const auto& [name, files] : invoked) {
        std::string where;
        for (const auto& f : files) where += " " + f;
        EXPECT_TRUE(registered.contains(name))
            << name << " is invoked by" << where << " but not registered natively";
    }
}

}  // namespace
}  // namespace nimbalo::app
