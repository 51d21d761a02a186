// The four panel buttons over the player screen: stop, play, previous, next.
#include "presentation/drawing.h"
#include "presentation/show.h"

namespace presentation {

// Held over its box, a button shows its pressed image and clicks at most
// every 0.2 s; the click time is shared, so one click a frame at most. The
// click is a one-frame flag that the next PlayerFrame hands to the transport.
void Show::UpdateButtons(const FrameInput& in) {
    const float t = elapsed_;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        Button& b = buttons_[i];
        const bool over = b.left <= in.mouseX && in.mouseX <= b.right && b.top <= in.mouseY && in.mouseY <= b.bottom;
        if (!over || !in.mouseDown) {
            b.clicked = false;
            continue;
        }
        DrawAt(assets_.Pressed(i), b.left, b.top);
        if (t - lastClickTime_ >= 0.2f) {
            b.clicked = true;
            lastClickTime_ = t;
        } else {
            b.clicked = false;
        }
    }
}

}  // namespace presentation
