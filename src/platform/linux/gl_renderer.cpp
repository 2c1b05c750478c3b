#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gl_renderer.hpp"

namespace nimbalo {

std::expected<std::string, std::string> probe_gl_renderer() {
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) return std::unexpected("no EGL display");
    if (!eglInitialize(display, nullptr, nullptr)) return std::unexpected("EGL did not initialise");
    std::expected<std::string, std::string> result = std::unexpected("no GLES context");
    const EGLint config_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_ES2_BIT, EGL_NONE};
    const EGLint surface_attrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    const EGLint context_attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglBindAPI(EGL_OPENGL_ES_API) &&
        eglChooseConfig(display, config_attrs, &config, 1, &count) && count > 0) {
        EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attrs);
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attrs);
        if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
            eglMakeCurrent(display, surface, surface, context)) {
            const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            if (name) result = std::string(name);
            else result = std::unexpected("the context names no renderer");
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    }
    eglTerminate(display);
    return result;
}

bool software_gl_rendering() {
    static const bool answer = [] {
        const char* asked = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        if (asks_for_software_gl(asked)) return true;
        auto renderer = probe_gl_renderer();
        for (int i = 0; !renderer && i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            renderer = probe_gl_renderer();
        }
        if (!renderer)
            std::fprintf(stderr, "[nimbalo] GL renderer unknown (%s): drawn as in software\n",
                         renderer.error().c_str());
        return draws_in_software(asked, renderer);
    }();
    return answer;
}

}  // namespace nimbalo
