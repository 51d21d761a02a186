// Window messages as the window procedure sees them: the platform layer turns
// the window system's events into these.
#pragma once

#include <cstdint>

namespace app {

enum class MessageType : uint32_t {
    None,
    Quit,          // ends the main loop
    Destroy,       // the window system closed the window
    Size,          // wParam: kSizeRestored / kSizeMinimized / kSizeMaxHide
    KeyDown,       // wParam: virtual-key code; lParam: kKeyWasDown for an auto-repeat
    KeyUp,
    SysKeyDown,    // keys pressed with Alt (and Alt, F10 themselves)
    SysKeyUp,
    MouseMove,     // lParam: x in the low 16 bits, y in the high 16 bits
    LButtonDown,
    LButtonUp,
    Other,         // anything the program does not act on
};

inline constexpr uint32_t kSizeRestored = 0;
inline constexpr uint32_t kSizeMinimized = 1;
inline constexpr uint32_t kSizeMaxHide = 4;

inline constexpr uint8_t kVkReturn = 0x0D;
inline constexpr uint8_t kVkF11 = 0x7A;

// Key messages' lParam bit: the key was already down (an auto-repeat).
inline constexpr uint32_t kKeyWasDown = 1u << 30;

struct Message {
    MessageType message = MessageType::None;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
};

inline uint32_t MakeMousePosition(uint32_t x, uint32_t y) { return (x & 0xFFFFu) | ((y & 0xFFFFu) << 16); }

}  // namespace app
