/*
 * Turns the pressed virtual-key codes into player requests by walking a fixed table; keys that
 * share a request set the same bit, so Right and N together still ask for one Next.
 */
#include "presentation/keys.h"

namespace presentation {

PlayerRequests RequestsOfKeys(const std::bitset<256>& pressed) {
    struct KeyRequest {
        // Eight bits keep the code below 256, so test() cannot throw.
        uint8_t vk;
        PlayerRequest request;
    };
    static constexpr KeyRequest kKeyRequests[] = {
        {kVkSpace, PlayerRequest::PlayPause},     {kVkMediaPlayPause, PlayerRequest::PlayPause},
        {kVkMediaStop, PlayerRequest::Stop},      {kVkRight, PlayerRequest::Next},
        {kVkN, PlayerRequest::Next},              {kVkMediaNext, PlayerRequest::Next},
        {kVkLeft, PlayerRequest::Previous},       {kVkP, PlayerRequest::Previous},
        {kVkMediaPrevious, PlayerRequest::Previous}, {kVkUp, PlayerRequest::VolumeUp},
        {kVkDown, PlayerRequest::VolumeDown},
    };
    // Opposites are both kept: TakeRequests cancels VolumeUp against VolumeDown.
    PlayerRequests requests;
    for (const KeyRequest& k : kKeyRequests)
        if (pressed.test(k.vk)) requests.set(size_t(k.request));
    return requests;
}

}  // namespace presentation
