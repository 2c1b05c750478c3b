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

// Whether the pages are drawn in software, from LIBGL_ALWAYS_SOFTWARE and the probe's renderer
// (or why there is none). A renderer the probe could not name counts as software: the pages
// cannot see the renderer themselves, and their high tier on a software rasteriser brings the
// web process down again and again, where the low tier draws on any renderer.
bool draws_in_software(const char* libgl_always_software,
                       const std::expected<std::string, std::string>& renderer);

// Desktop build only. The GL_RENDERER string of a GLES context on the default EGL display, or why
// there is none.
std::expected<std::string, std::string> probe_gl_renderer();

// Desktop build only. `draws_in_software` for this process's environment and driver; a probe that
// fails is tried again a few times, as a loaded X server can refuse a display that has just
// answered. Asked once; later calls give the first answer.
bool software_gl_rendering();

}  // namespace nimbalo
