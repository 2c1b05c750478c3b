#include "platform/gl_renderer.hpp"

#include <gtest/gtest.h>

namespace nimbalo {
namespace {

TEST(GlRenderer, SoftwareRasterisersAreRecognisedByTheirRendererString) {
    struct Row {
        const char* renderer;
        bool software;
    };
    for (Row r : {Row{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Row{"softpipe", true},
                  Row{"Mesa X11 swrast", true}, Row{"Software Rasterizer", true},
                  Row{"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)))", true},
                  Row{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                  Row{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", false},
                  Row{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false}, Row{"", false}})
        EXPECT_EQ(is_software_renderer(r.renderer), r.software) << r.renderer;
}

TEST(GlRenderer, LibglAlwaysSoftwareAsksForSoftwareUnlessEmptyOrOff) {
    struct Row {
        const char* value;
        bool software;
    };
    for (Row r : {Row{nullptr, false}, Row{"", false}, Row{"0", false}, Row{"false", false},
                  Row{"FALSE", false}, Row{"1", true}, Row{"true", true}})
        EXPECT_EQ(asks_for_software_gl(r.value), r.software) << (r.value ? r.value : "(unset)");
}

// A probe that could not name the renderer counts as software: the pages would otherwise take
// their high tier, which a software rasteriser cannot keep alive.
TEST(GlRenderer, AnUnnamedRendererIsDrawnAsInSoftware) {
    using Probe = std::expected<std::string, std::string>;
    struct Row {
        const char* libgl_always_software;
        Probe renderer;
        bool software;
    };
    const Row rows[] = {
        {nullptr, Probe("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), false},
        {nullptr, Probe("llvmpipe (LLVM 15.0.6, 256 bits)"), true},
        {nullptr, std::unexpected("EGL did not initialise"), true},
        {"0", std::unexpected("no EGL display"), true},
        {"1", Probe("NVIDIA GeForce RTX 3060/PCIe/SSE2"), true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(draws_in_software(r.libgl_always_software, r.renderer), r.software)
            << (r.renderer ? *r.renderer : r.renderer.error());
}

}  // namespace
}  // namespace nimbalo
