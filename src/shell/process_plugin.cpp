#include "shell/process_plugin.hpp"

#include <limits>

#include "shell/commands.hpp"

namespace nimbalo::shell {

void add_process_plugin(App& app) {
    app.add_command({"plugin:process|exit",
                     RunsOn::Main,
                     [](CommandCall& call) -> Reply {
                         auto code = args::optional_integer(call, "code");
                         if (!code) return std::unexpected(Json(code.error()));
                         std::int64_t value = code->value_or(0);
                         if (value < std::numeric_limits<int>::min() ||
                             value > std::numeric_limits<int>::max())
                             return std::unexpected(Json("invalid args `code` for command `" +
                                                         call.name + "`: exit code out of range"));
                         call.app.exit(static_cast<int>(value));
                         return nullptr;
                     },
                     {}});
    app.add_command({"plugin:process|restart",
                     RunsOn::Main,
                     [](CommandCall& call) -> Reply {
                         call.app.restart();
                         return nullptr;
                     },
                     {}});
}

}  // namespace nimbalo::shell
