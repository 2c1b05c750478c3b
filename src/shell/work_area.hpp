#pragma once
// Keeping a framed window inside a monitor's work area (the monitor less its panels). Pure
// arithmetic on pixels, for the backends.

namespace nimbalo::shell {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where a window goes whose frame (title bar and borders included) is `frame` around content of
// `content_width` x `content_height`: the frame wholly inside `work`, moved as little as it needs,
// its content shrunk where the frame is larger than the work area (never below the content's
// `min_width` x `min_height`; a frame still too large keeps its top-left corner, title bar first,
// on the work area). With `centre`, the frame stands in the middle of the work area instead.
// Result: the frame's new top-left corner and the content's new size.
PixelRect fit_frame_in_work_area(PixelRect frame, int content_width, int content_height,
                                 PixelRect work, int min_width, int min_height, bool centre);

}  // namespace nimbalo::shell
