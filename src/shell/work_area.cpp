#include "shell/work_area.hpp"

#include <algorithm>

namespace nimbalo::shell {

namespace {

struct Span {
    int start, content;
};

// One axis: the frame's start and the content's length.
Span fit_axis(int start, int frame, int content, int lo, int room, int min_content, bool centre) {
    int border = std::max(frame - content, 0);
    int fitted = std::max(std::min(content, room - border), std::min(min_content, content));
    int outer = fitted + border;
    if (outer >= room) return {lo, fitted};
    if (centre) return {lo + (room - outer) / 2, fitted};
    return {std::clamp(start, lo, lo + room - outer), fitted};
}

}  // namespace

PixelRect fit_frame_in_work_area(PixelRect frame, int content_width, int content_height,
                                 PixelRect work, int min_width, int min_height, bool centre) {
    Span x = fit_axis(frame.x, frame.width, content_width, work.x, work.width, min_width, centre);
    Span y = fit_axis(frame.y, frame.height, content_height, work.y, work.height, min_height, centre);
    return {x.start, y.start, x.content, y.content};
}

}  // namespace nimbalo::shell
