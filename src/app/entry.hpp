#pragma once

namespace nimbalo {

// Process entry: "--mcp" anywhere on the command line runs the MCP stdio server; "--help" and
// "--version" print and return, any other option but "--autostart" is refused with status 2;
// otherwise the desktop application runs.
int app_main(int argc, char** argv);

}  // namespace nimbalo
