#pragma once

namespace nimbalo {

// Process entry: "--mcp" anywhere on the command line runs the MCP stdio server, otherwise the
// desktop application.
int app_main(int argc, char** argv);

}  // namespace nimbalo
