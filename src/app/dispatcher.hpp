#pragma once
// The page-command catalogue: the 65 names pages may call and where each one runs. Owners
// register their bodies with add_page_command; a name whose owner is not registered answers
// "Command {} not found".
#include <optional>
#include <span>
#include <string_view>

#include "shell/app.hpp"

namespace nimbalo::app {

struct CatalogueEntry {
    std::string_view name;
    shell::RunsOn runs_on;
};

std::span<const CatalogueEntry> page_command_catalogue();
std::optional<shell::RunsOn> catalogue_runs_on(std::string_view name);

// Registers `body` for a catalogue name, running where the catalogue says. Fails for a name that
// is not in the catalogue.
std::expected<void, std::string> add_page_command(
    shell::App& app, std::string_view name, std::function<shell::Reply(shell::CommandCall&)> body,
    std::string abnormal_end = {});

// The bodies the core carries itself: quit_app, switch_pet_skin, get_app_version,
// get_zoma_card_payload.
void register_core_commands(shell::App& app);

// Every owner's commands, as the application registers them before it runs.
void register_page_commands(shell::App& app);

}  // namespace nimbalo::app
