// The twelve songs of the demo archive, composed from code: a bass line in
// the low register (the player lights up with the bass), chords on a
// chorused pad, a melody, drums and arpeggios, each song in its own key,
// tempo and sounds. Written as XM modules with synthesized looped samples;
// every song plays once and ends by itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct Song {
    std::string member;        // archive member name
    std::string title;         // the module's own title
    double seconds = 0;        // planned playing time
    std::vector<uint8_t> xm;
};

// In the disk's bank order. `quick` makes songs of a few seconds (tests).
std::vector<Song> MakeSongs(bool quick);

}  // namespace demo
