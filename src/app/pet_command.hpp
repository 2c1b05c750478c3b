#pragma once
#include <string_view>

#include "shell/app.hpp"

namespace nimbalo::app {

// Sends `pet-command` with the command string ("skin:cat", "action:zoma-card") to every window.
void emit_pet_command(shell::App& app, std::string_view command);

}  // namespace nimbalo::app
