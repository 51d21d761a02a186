// The loads' stages, marked where each begins and ends, for the page built
// to measure itself (NIMBRA_WEB_BENCH): its sink stamps each mark with the
// browser's clock, and bench/web/ turns the marks into the time spent in
// each stage between Run and the first intro frame. Elsewhere no sink is
// set and a mark is one load of a pointer; nothing is logged, so a run's log
// stays the same with or without a sink.
#pragma once

namespace logging {

// Stages may nest (the decoder deciphers its packed input as it reads it):
// the figures count a stage's own time, without the stages inside it.
enum class Stage {
    ArchiveWalk,     // the one walk over the archive's headers
    Decode,          // unpacking a member (the decompressor, and the copies of stored members)
    Decipher,        // deciphering a member's packed bytes
    ModuleLoad,      // the module library reading a module
    HeapCount,       // the sound layer's count of the heap around a module's load
    PictureDecode,   // PNG or JPEG into pixels, with the conversion and the stretch
    TextureUpload,   // the pixels handed to the renderer
    FontLoad,        // a font face opened and sized
    Count
};

// The stage's name in the figures.
const char* StageName(Stage stage);

using StageSink = void (*)(Stage stage, bool begins);

// nullptr (the default): marks go nowhere.
void SetStageSink(StageSink sink);
void MarkStage(Stage stage, bool begins);

// Marks a stage's begin here and its end when the scope closes.
class StageScope {
public:
    explicit StageScope(Stage stage) : stage_(stage) { MarkStage(stage_, true); }
    ~StageScope() { MarkStage(stage_, false); }
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;

private:
    Stage stage_;
};

}  // namespace logging
