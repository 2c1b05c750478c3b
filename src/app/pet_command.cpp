#include "app/pet_command.hpp"

namespace nimbalo::app {

void emit_pet_command(shell::App& app, std::string_view command) {
    app.emit("pet-command", shell::Json(std::string(command)));
}

}  // namespace nimbalo::app
