#pragma once
// Whether the pages are drawn by a software rasteriser: the web view does not tell its pages the
// real GL renderer, so the native side asks the driver itself and the pet page is told through
// its address.
#include <expected>
#include <string>
#include <string_view>

namespace nimbalo {

// Whether a GL_RENDERER string names a software rasteriser (Mesa's llvmpipe, softpipe and
// swrast, SwiftShader, "Software Rasterizer").
bool is_software_renderer(std::string_view renderer);

// Whether a LIBGL_ALWAYS_SOFTWARE value asks Mesa for software rendering (set and neither empty,
// "0" nor "false").
bool asks_for_software_gl(const char* libgl_always_software);

// Desktop build only. The GL_RENDERER string of a GLES context on the default EGL display, or why
// there is none.
std::expected<std::string, std::string> probe_gl_renderer();

// Desktop build only. LIBGL_ALWAYS_SOFTWARE, else the probe's renderer; a failed probe counts as
// not software. Asked once; later calls give the first answer.
bool software_gl_rendering();

}  // namespace nimbalo
