#pragma once
// The pages embedded in the executable, looked up by name as the shell and the bridge serve
// them.
#include <optional>
#include <string>
#include <string_view>

namespace nimbalo::shell {

// The asset's bytes, decompressed: one trailing "/" dropped, percent-decoded, one leading "/"
// dropped, "index.html" for an empty name; then the name, name + ".html", name + "/index.html"
// and finally "index.html", the first that exists.
std::optional<std::string> resolve_embedded_asset(std::string_view name);

}  // namespace nimbalo::shell
