#include "app/web/frame_cost.h"

namespace app::web {

void FrameCost::WaitStarts(double nowUs) {
    if (!lastReadUs_) return;   // the first wait: no frame before it
    totalUs_ += nowUs - *lastReadUs_;
    ++frames_;
    lastReadUs_.reset();
}

}  // namespace app::web
