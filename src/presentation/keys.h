// The keys the show answers to, by their virtual-key codes (the codes the
// platform layer translates the window system's keys into), and what the
// player makes of them.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace presentation {

// Any phase: Escape ends the player with the outro, X ends the process.
inline constexpr uint8_t kVkEscape = 0x1B;
inline constexpr uint8_t kVkX = 0x58;
// The player's own keys.
inline constexpr uint8_t kVkSpace = 0x20;
inline constexpr uint8_t kVkLeft = 0x25;
inline constexpr uint8_t kVkUp = 0x26;
inline constexpr uint8_t kVkRight = 0x27;
inline constexpr uint8_t kVkDown = 0x28;
inline constexpr uint8_t kVkN = 0x4E;
inline constexpr uint8_t kVkP = 0x50;
inline constexpr uint8_t kVkMediaNext = 0xB0;
inline constexpr uint8_t kVkMediaPrevious = 0xB1;
inline constexpr uint8_t kVkMediaStop = 0xB2;
inline constexpr uint8_t kVkMediaPlayPause = 0xB3;

// What the keyboard and the desktop's media controls may ask of the player.
// PlayPause stops what plays and plays what does not; Play and Pause act
// only when they change something; Stop is the stop button's move.
enum class PlayerRequest : uint8_t { PlayPause, Play, Pause, Stop, Next, Previous, VolumeUp, VolumeDown, Count };
using PlayerRequests = std::bitset<size_t(PlayerRequest::Count)>;

// The requests the keys pressed stand for.
PlayerRequests RequestsOfKeys(const std::bitset<256>& pressed);

}  // namespace presentation
