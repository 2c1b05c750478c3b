#pragma once
// The page-command catalogue: the 66 names pages may call and where each one runs. Every owner
// registers its bodies with add_page_command; a name whose owner is not registered answers
// "Command {} not found".
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace nimbalo::shell {

struct CatalogueEntry {
    std::string_view name;
    RunsOn runs_on;
};

std::span<const CatalogueEntry> page_command_catalogue();
std::optional<RunsOn> catalogue_runs_on(std::string_view name);

// Registers `body` for a catalogue name, running where the catalogue says. Fails for a name that
// is not in the catalogue.
std::expected<void, std::string> add_page_command(App& app, std::string_view name,
                                                  std::function<Reply(CommandCall&)> body,
                                                  std::string abnormal_end = {});

}  // namespace nimbalo::shell
