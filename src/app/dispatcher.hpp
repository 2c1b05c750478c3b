#pragma once
// The application's page commands: the bodies the core carries itself and every owner's, each
// registered through the page-command catalogue (shell/page_commands.hpp).
#include "config/app_context.hpp"
#include "shell/app.hpp"

namespace nimbalo::app {

// The bodies the core carries itself: quit_app, switch_pet_skin, get_app_version,
// get_zoma_card_payload.
void register_core_commands(shell::App& app, const config::AppContext& context);

// Every owner's commands, as the application registers them before it runs.
void register_page_commands(shell::App& app, const config::AppContext& context);

}  // namespace nimbalo::app
