#!/usr/bin/env bash
# Fault injection by hand (not part of CI): each entry of the table below is
# one small fault (a bound, a constant, a colour, an operator, the order of
# two calls) made in a copy of the committed tree, one at a time. The test
# binaries that cover the file are rebuilt and run; a fault that leaves them
# all passing "survived" and wants either a new test or a reason why it
# changes nothing. The real work tree is never touched.
#
# usage: scripts/mutants.sh [PATTERN]
#   PATTERN (optional, extended regex) runs only the entries whose file or
#   label matches it.
# Environment:
#   MUTANTS_DIR      where the copy and its build live (default /tmp/nb-mutants);
#                    kept between runs so that ccache and make rebuild little
#   MUTANTS_REV      the commit to copy (default HEAD)
#   MUTANTS_TIMEOUT  seconds a test binary may run per fault (default 300)
#   MUTANTS_JOBS     build jobs (default 2)
#   MUTANTS_WEB_CACHE    the web build's libraries (scripts/web-deps.sh's
#                        cache; needed by the entries whose test is "web")
#   MUTANTS_WEB_ENGINES  the engines the browser test runs in for them
#                        (default chromium)
#
# Each entry is: label ¦ file ¦ test binaries ¦ text ¦ replacement, where
# "\n" in the text stands for a line break. The text must occur exactly once
# in its file: the run stops at once when it does not, so that the table
# cannot silently stop applying after the code has moved on.
# The test "web" stands for the web build and its browser test: the copy's
# page is built with scripts/web.sh (its host tools from the copy's build)
# and tests/web/browser_test.mjs is run on it. A fault that scripts/web.sh
# itself refuses after building (its check of the site's files) counts as
# caught.
set -euo pipefail

# All in one function, so that bash reads the whole script before it runs:
# editing the table during a run cannot change that run.
main() {

root=$(cd "$(dirname "$0")/.." && pwd)
work=${MUTANTS_DIR:-/tmp/nb-mutants}
rev=${MUTANTS_REV:-HEAD}
limit=${MUTANTS_TIMEOUT:-300}
jobs=${MUTANTS_JOBS:-2}
only=${1:-}

read -r -d '' TABLE <<'EOF' || true
# --- archive: cipher
cipher initial key ¦ src/archive/cipher.cpp ¦ archive_tests ¦ 0xD3A3B879u ¦ 0xD3A3B878u
cipher rotation 11 ¦ src/archive/cipher.cpp ¦ archive_tests ¦ std::rotl(w.w3, 11) ¦ std::rotl(w.w3, 12)
cipher round count ¦ src/archive/cipher.cpp ¦ archive_tests ¦ for (int i = 0; i < 32; ++i) ¦ for (int i = 0; i < 31; ++i)
cipher key after plaintext ¦ src/archive/cipher.cpp ¦ archive_tests ¦ MixKeys(ciphertext); ¦ MixKeys(block);
cipher password cap 254 ¦ src/archive/cipher.cpp ¦ archive_tests ¦ if (length > 254) length = 254; ¦ if (length > 253) length = 253;
cipher swap step ¦ src/archive/cipher.cpp ¦ archive_tests ¦ (n1 + i + m) & 0xFF ¦ (n1 + i + m + 1) & 0xFF
crc polynomial ¦ src/archive/cipher.cpp ¦ archive_tests ¦ 0xEDB88320u ¦ 0xEDB88321u
# --- archive: decoder
decoder long-match minimum ¦ src/archive/format.h ¦ archive_tests ¦ kLongMatchMinLength = 3; ¦ kLongMatchMinLength = 4;
decoder recent bonus bound ¦ src/archive/format.h ¦ archive_tests ¦ kRecentBonusFrom = 0x101; ¦ kRecentBonusFrom = 0x100;
decoder far bonus bound ¦ src/archive/format.h ¦ archive_tests ¦ kFarBonusFrom = 0x2000; ¦ kFarBonusFrom = 0x2001;
decoder distance plus one ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ MakePayload(kDistanceBase[d] + 1, ¦ MakePayload(kDistanceBase[d] + 0,
decoder short-match base ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ kShortBase[slot] + 1u) ¦ kShortBase[slot] + 2u)
decoder recent slot order ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ (recentCount - (s - kRepeatLastMatch)) & 3 ¦ (recentCount + (s - kRepeatLastMatch)) & 3
decoder literal bound ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ void Decompressor::LzStep() {\n    const uint32_t entry = DecodeEntry(mainTable);\n    const uint32_t s = SymbolOf(entry);\n    if (s < kLiteralSymbols) { ¦ void Decompressor::LzStep() {\n    const uint32_t entry = DecodeEntry(mainTable);\n    const uint32_t s = SymbolOf(entry);\n    if (s <= kLiteralSymbols) {
decoder overlap copy ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ dest - src >= length ¦ dest - src > length
decoder repeat-length minimum ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ kLengthBase[slot] + kRecentMatchMinLength) ¦ kLengthBase[slot] + kRecentMatchMinLength + 1)
decoder ring word copy writes past the match ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ CopyMatchWords<Bounded>(win ¦ CopyMatchWords<true>(win
decoder ring word copy's last word ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ Store64(end - sizeof(uint64_t), Load64(end - sizeof(uint64_t) - distance)); ¦ Store64(end - sizeof(uint64_t), Load64(end - sizeof(uint64_t) - distance + 1));
decoder word copy at overlapping distances ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ if (distance >= sizeof(uint64_t)) { ¦ if (distance >= 4) {
decoder half-word copy's second half ¦ src/archive/decompressor.cpp ¦ archive_tests ¦ Store32(end - sizeof(uint32_t), Load32(end - sizeof(uint32_t) - distance)); ¦ Store32(end - sizeof(uint32_t), Load32(end - sizeof(uint32_t) - distance + 1));
tables root run per code ¦ src/archive/code_tables.cpp ¦ archive_tests ¦ const uint32_t run = 1u << (kRootBits - length); ¦ const uint32_t run = 1u << (kRootBits - length - 1);
tables sub-table width ¦ src/archive/code_tables.cpp ¦ archive_tests ¦ const uint32_t width = longest - kRootBits; ¦ const uint32_t width = longest - kRootBits - 1;
tables sub-table index ¦ src/archive/decompressor.h ¦ archive_tests ¦ & ((1u << width) - 1); ¦ & ((1u << width) - 2);
tables repeat-previous run ¦ src/archive/code_tables.cpp ¦ archive_tests ¦ run = 3 + ReadBits(2); ¦ run = 2 + ReadBits(2);
tables long zero run ¦ src/archive/code_tables.cpp ¦ archive_tests ¦ run = 11 + ReadBits(7); ¦ run = 11 + ReadBits(6);
tables delta lengths ¦ src/archive/code_tables.cpp ¦ archive_tests ¦ (s + (delta ? prevLengths[i] : 0)) & 15 ¦ (s - (delta ? prevLengths[i] : 0)) & 15
tables channel count ¦ src/archive/code_tables.cpp ¦ archive_tests ¦ int32_t((header >> 12) & 3) + 1 ¦ int32_t((header >> 12) & 3)
audio weight floor ¦ src/archive/audio_predictor.h ¦ archive_tests ¦ weight >= kAudioWeightFloor ¦ weight > kAudioWeightFloor
audio predictor shift ¦ src/archive/audio_predictor.h ¦ archive_tests ¦ w[4] * neighbourDelta) >> 3; ¦ w[4] * neighbourDelta) >> 2;
audio group size ¦ src/archive/audio_predictor.h ¦ archive_tests ¦ if (k == kAudioGroupBytes - 1) EndAudioGroup(c); ¦ if (k == kAudioGroupBytes - 2) EndAudioGroup(c);
audio adaptation tie ¦ src/archive/audio_predictor.h ¦ archive_tests ¦ if (e[i] < e[best]) best = i; ¦ if (e[i] <= e[best]) best = i;
audio lane sums across lanes ¦ src/archive/audio_predictor.h ¦ archive_tests ¦ (v, v, 4, 5, 6, 7, 0, 1, 2, 3) ¦ (v, v, 4, 5, 6, 6, 0, 1, 2, 3)
# --- archive: LZ slot tables, one entry each (the slot in the label)
slot length base 9 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 8,   10, ¦ 8,   11,
slot length base 19 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 48, 56, 64, ¦ 48, 57, 64,
slot length base 20 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 56, 64, 80, ¦ 56, 65, 80,
slot length base 22 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 80, 96, 112, ¦ 80, 97, 112,
slot length base 25 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 128, 160, 192, ¦ 128, 161, 192,
slot length base 26 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 160, 192, 224} ¦ 160, 193, 224}
slot length extra 19 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 3, 3, 3, 3, 4, ¦ 3, 3, 3, 2, 4,
slot length extra 20 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 3, 4, 4, 4, 4, 5 ¦ 3, 3, 4, 4, 4, 5
slot length extra 22 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 4, 4, 4, 4, 5, 5 ¦ 4, 4, 3, 4, 5, 5
slot length extra 25 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 4, 5, 5, 5, 5}; ¦ 4, 5, 4, 5, 5};
slot length extra 26 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 5, 5, 5, 5}; ¦ 5, 5, 6, 5};
slot distance base 12 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 64,     96, ¦ 65,     96,
slot distance base 31 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 49152, ¦ 49153,
slot distance base 40 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 524288, ¦ 524287,
slot distance base 32 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 65536, ¦ 65537,
slot distance base 33 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 98304, ¦ 98305,
slot distance base 34 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 131072, ¦ 131073,
slot distance base 35 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 196608, ¦ 196609,
slot distance base 36 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 262144, ¦ 262145,
slot distance base 37 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 327680, ¦ 327681,
slot distance base 38 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 393216, ¦ 393217,
slot distance base 39 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 458752, ¦ 458753,
slot distance base 41 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 589824, ¦ 589825,
slot distance base 42 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 655360, ¦ 655361,
slot distance base 43 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 720896, ¦ 720897,
slot distance base 44 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 786432, ¦ 786433,
slot distance base 45 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 851968, ¦ 851969,
slot distance base 46 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 917504, ¦ 917505,
slot distance base 47 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 983040} ¦ 983041}
slot distance extra 5 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 0,  0,  0,  0,  1,  1,  2, ¦ 0,  0,  0,  0,  1,  2,  2,
slot distance extra 33 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 14, 14, 15, 15, 16, ¦ 14, 14, 15, 14, 16,
slot distance extra 40 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 15, 15, 16, 16, 16, 16, 16, 16, 16, ¦ 15, 15, 16, 16, 16, 16, 16, 16, 15,
slot distance extra 44 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 16, 16, 16, 16}; ¦ 15, 16, 16, 16};
slot short base 3 ¦ src/archive/format.h ¦ archive_slot_tests ¦ {0, 4, 8, 16, ¦ {0, 4, 8, 17,
slot short base 7 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 128, 192}; ¦ 128, 191};
slot short extra 0 ¦ src/archive/format.h ¦ archive_slot_tests ¦ {2, 2, 3, 4, ¦ {3, 2, 3, 4,
slot short extra 7 ¦ src/archive/format.h ¦ archive_slot_tests ¦ 6, 6, 6}; ¦ 6, 6, 5};
# --- archive: the reader's input and nbtool extract of many members
reader sub-blocks passed over ¦ src/archive/reader.cpp ¦ archive_tests ¦ if (header.headType == kFileBlock) break;\n        archive.Seek(nextBlock); ¦ if (header.headType == kFileBlock) break;\n        if (header.headType == kSubBlock) return BlockSearch::End;\n        archive.Seek(nextBlock);
reader regular files only ¦ src/archive/reader.cpp ¦ archive_tests ¦ if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) { ¦ if (::fstat(fd, &info) != 0) {
reader whole archive path ¦ src/archive/reader.cpp ¦ archive_tests ¦ state->archive.OpenFile(archivePath);\n    return RunExtraction ¦ state->archive.OpenFile(std::string(archivePath).substr(0, kMaxPathLength).c_str());\n    return RunExtraction
tables cut header commits nothing ¦ src/archive/code_tables.cpp ¦ archive_tests ¦ if (InputOverrun()) return;   // a damaged stream: keep everything we had ¦ if (InputOverrun()) { audioMode = newAudioMode; channelCount = newChannelCount; return; }
extract tree refuses .. ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ if (part == "..") return ¦ if (part == "...") return
extract tree drive letter ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ name.size() >= 2 && name[1] == ':' ¦ name.size() >= 2 && name[1] == ';'
extract tree no link followed ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC ¦ O_RDONLY | O_DIRECTORY | O_CLOEXEC
extract tree keeps existing ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ options_.overwrite ? temporary_.CommitUnsynced(error) : temporary_.CommitUnsyncedKeepingTarget(error) ¦ temporary_.CommitUnsynced(error)
extract tree no special mode bits ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ mode_t(member.attributes & 0777) ¦ mode_t(member.attributes & 07777)
extract tree header time ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ if (std::optional<time_t> when = clock_.Seconds(member.fileTime)) { ¦ if (std::optional<time_t> when = std::nullopt) {
extract tree time per minute ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ if (!known_ || minute != minute_) { ¦ if (!known_) {
extract tree time seconds ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ return *minuteStart_ + seconds; ¦ return *minuteStart_;
extract tree header mode ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ unsigned(mode_t(member.attributes & 0777)) : 0666u ¦ 0666u : 0666u
extract tree open folder reused ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ if (openPath_.size() == depth && std::equal(openPath_.begin(), openPath_.end(), parts.begin())) ¦ if (openPath_.size() == depth)
extract tree exit code ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ return bad == 0 ? 0 : 1; ¦ return 0;
extract tree repeated names ¦ tools/archive/extract_tree.cpp ¦ archive_tests ¦ if (!seen_.insert(member.name).second) { ¦ if (false) {
reader read-ahead bound ¦ src/archive/reader.cpp ¦ archive_tests ¦ std::min(count - got, aheadLength_ - size_t(at)) ¦ std::min(count - got, aheadLength_)
reader long read keeps its place ¦ src/archive/reader.cpp ¦ archive_tests ¦ got += size_t(n);\n            position_ += n; ¦ got += size_t(n);
# --- archive: writer
writer unpack version ¦ src/archive/format.h ¦ archive_tests ¦ kUnpackVersion = 20; ¦ kUnpackVersion = 29;
writer header size ¦ src/archive/writer.cpp ¦ archive_tests ¦ AppendLe16(out, uint32_t(kFileHeaderSize + name.size())); ¦ AppendLe16(out, uint32_t(kFileHeaderSize - 1 + name.size()));
writer stored fallback ¦ src/archive/writer.cpp ¦ archive_tests ¦ packed_ >= block.unpackedSize ¦ packed_ > block.unpackedSize
writer best method byte ¦ src/archive/format.h ¦ archive_tests ¦ kMethodBest = 0x35; ¦ kMethodBest = 0x34;
writer zero run 11 ¦ src/archive/prefix_coder.cpp ¦ archive_tests ¦ if (run >= 11) { ¦ if (run >= 12) {
writer repeat run cap ¦ src/archive/prefix_coder.cpp ¦ archive_tests ¦ run < 6 && ¦ run < 7 &&
writer canonical codes ¦ src/archive/prefix_coder.cpp ¦ archive_tests ¦ code = (code + count[size_t(length - 1)]) << 1; ¦ code = (code + count[size_t(length - 1)]) << 2;
# --- sound: a platform's transport, and real time by the clock
transport tried first ¦ src/sound/output_device.cpp ¦ sound_tests ¦ if (OpenTransport(impl, deviceNumber, rate)) return true; ¦ if (false) return true;
transport for a named device ¦ src/sound/output_device.cpp ¦ sound_tests ¦ if (!impl.host.transport || deviceNumber > 0) return false; ¦ if (!impl.host.transport) return false;
transport released at close ¦ src/sound/output_device.cpp ¦ sound_tests ¦ impl.transport.reset();   // asks for no more of the mix from here on ¦ // asks for no more of the mix from here on
silent output keeps the mix rate ¦ src/sound/output_silent.cpp ¦ sound_tests ¦ std::this_thread::sleep_until(pace.DueAt(mixed)); ¦ std::this_thread::sleep_until(pace.DueAt(mixed * 9 / 10));
# --- web: the audio worklet's feed
worklet queue rounded up ¦ src/app/web/worklet_feed.cpp ¦ app_tests ¦ (frames + kWorkletBlockFrames - 1) / kWorkletBlockFrames ¦ frames / kWorkletBlockFrames
worklet queue two blocks at least ¦ src/app/web/worklet_feed.cpp ¦ app_tests ¦ std::max<uint64_t>(blocks, 2) ¦ std::max<uint64_t>(blocks, 1)
worklet refills what was played ¦ src/app/web/worklet_feed.cpp ¦ app_tests ¦ const uint64_t queued = sent_ - std::min(played, sent_); ¦ const uint64_t queued = sent_;
worklet new queue sent anew ¦ src/app/web/worklet_feed.cpp ¦ app_tests ¦ queue_ = queue;\n        sent_ = 0; ¦ queue_ = queue;
worklet clock starts when silent ¦ src/app/web/worklet_feed.cpp ¦ app_tests ¦ pace_ = sound::RealTimePace(rate_, now); ¦ pace_ = sound::RealTimePace(rate_, Clock::time_point{});
worklet catch-up bounded ¦ src/app/web/worklet_feed.cpp ¦ app_tests ¦ if (due > most) { ¦ if (false) {
worklet nothing by the clock while playing ¦ src/app/web/worklet_feed.cpp ¦ app_tests ¦ silent_ = false;\n        // A count ¦ // A count
# --- show
show title colour ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ kTitleColour = 0xFF80FF40; ¦ kTitleColour = 0xFF80FF41;
show title x ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ kTitleX = 360, ¦ kTitleX = 361,
show caption colour ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ kCaptionX, kCaptionY, kOpaqueWhite); ¦ kCaptionX, kCaptionY, kTitleColour);
show caption row 215 ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ {215, "For people ¦ {216, "For people
show caption start ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ t > kCaptions[0].from ¦ t >= kCaptions[0].from
show caption end ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ kCaptionsEnd = 255; ¦ kCaptionsEnd = 256;
show band y ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ kBandY = 263; ¦ kBandY = 264;
show strip turn ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ strip1X < -2545 ¦ strip1X <= -2545
show slide pause ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ t - motions_.lastSlideTime >= kSlidePause ¦ t - motions_.lastSlideTime > kSlidePause
show slide 2 end ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ slideY > 485 ¦ slideY > 486
show intro fade ¦ src/presentation/sequencer.cpp ¦ presentation_tests ¦ alpha = t * 51; ¦ alpha = t * 50;
show outro end ¦ src/presentation/sequencer.cpp ¦ presentation_tests ¦ if (u >= 20) return ¦ if (u > 20) return
show outro fade-out ¦ src/presentation/sequencer.cpp ¦ presentation_tests ¦ (u - 15) * 51 ¦ (u - 15) * 50
show low quality cut ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ if (in.lowQuality) return; ¦ if (in.lowQuality) {}
show click repeat bound ¦ src/presentation/buttons.cpp ¦ presentation_tests ¦ t - lastClickTime_ >= 0.2f ¦ t - lastClickTime_ > 0.2f
show transport after drawing ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ void Show::PlayerFrame(const FrameInput& in) {\n    if (in.sound) { ¦ void Show::PlayerFrame(const FrameInput& in) {\n    if (in.device) DrawPlayerScreen(in);\n    if (in.sound) {
show spectrum before drawing ¦ src/presentation/player_screen.cpp ¦ presentation_tests ¦ DrawPlayerScreen(in);\n    if (in.sound) in.sound->UpdateSpectrumLevel(elapsed_); ¦ if (in.sound) in.sound->UpdateSpectrumLevel(elapsed_);\n    DrawPlayerScreen(in);
show start volume ¦ src/app/core/application.cpp ¦ app_tests ¦ SetMasterVolume(kStartVolume);\n    Play(); ¦ Play();
# --- transport and spectrum
transport stop toggles ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ stopped_ = !stopped_; ¦ stopped_ = true;
transport play toggles ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ playing_ = !playing_; ¦ playing_ = true;
transport wrap at the end ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ currentTrack_ == kTrackCount - 1 ? 0 ¦ currentTrack_ == kTrackCount - 2 ? 0
transport wrap at the start ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ currentTrack_ == 0 ? kTrackCount - 1 ¦ currentTrack_ == 0 ? kTrackCount - 2
transport auto-advance rule ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ !active && playing_ && !stopped_ ¦ !active && (playing_ || !stopped_)
spectrum read bound ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ elapsed - lastSpectrumTime_ >= kSpectrumInterval ¦ elapsed - lastSpectrumTime_ > kSpectrumInterval
spectrum interval ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ kSpectrumInterval = 0.05f; ¦ kSpectrumInterval = 0.04f;
spectrum bins ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ for (int i = kBassBins - 1; i >= 0; --i) ¦ for (int i = kBassBins - 2; i >= 0; --i)
spectrum scale ¦ src/sound/sound_system.cpp ¦ sound_tests presentation_tests ¦ spectrumLevel_ = sum * 100.0f; ¦ spectrumLevel_ = sum * 99.0f;
# --- the bank's memory budget
bank budget checked ¦ src/sound/output.cpp ¦ sound_tests ¦ if (cost.bytes > allowance) { ¦ if (false) {
bank budget spent ¦ src/sound/sound_system.cpp ¦ sound_tests ¦ left -= cost.bytes; ¦ left -= 0;
bank budget pictures' share ¦ src/sound/sound_system.cpp ¦ sound_tests ¦ uint64_t left = bankBudget_ > resources::kPictureBankBytes ? bankBudget_ - resources::kPictureBankBytes : 0; ¦ uint64_t left = bankBudget_;
# --- frame limiter
limiter rate ¦ src/app/core/frame_limiter.cpp ¦ app_tests ¦ kMaxRate = 30.0; ¦ kMaxRate = 31.0;
limiter exact 30 ¦ src/app/core/frame_limiter.cpp ¦ app_tests ¦ if (!(rate > kMaxRate)) break;\n        const double leftUs = (double ¦ if (!(rate >= kMaxRate)) break;\n        const double leftUs = (double
limiter spin margin ¦ src/app/core/frame_limiter.cpp ¦ app_tests ¦ kSpinUs = 200.0; ¦ kSpinUs = 0.0;
limiter ticks target ¦ src/app/core/frame_limiter.cpp ¦ app_tests ¦ (34.0 - double(passed)) ¦ (33.0 - double(passed))
# --- setup dialog
setup default rate ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ kDefaultRateIndex = 1; ¦ kDefaultRateIndex = 2;
setup culling default ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ form.culling = true; ¦ form.culling = false;
setup typed rate low ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ rate < sound::kMinRate ¦ rate <= sound::kMinRate
setup eax needs probe ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ form.eax && form.eaxEnabled ¦ form.eax
setup T&L needs rasterisation ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ else if (devCaps & graphics::kDevCapsHwTransformAndLight) ¦ else if (devCaps & graphics::kDevCapsHwRasterization)
setup no refusal without caps ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ m->requiredCaps == 0 || ¦ m->requiredCaps == 1 ||
setup typed text ignores case ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ return LowerAscii(a) == LowerAscii(b); ¦ return a == b;
setup typed text keeps selection ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ soundDevice = EntryNamed(soundDevices, soundDeviceText); ¦ if (int i = EntryNamed(soundDevices, soundDeviceText); i >= 0) soundDevice = i;
# --- the recording's rules and options
record clock rounding ¦ src/app/core/recording.cpp ¦ app_tests ¦ return uint32_t((frame * 100 + 1) / 3); ¦ return uint32_t((frame * 100) / 3);
record outro on song N ¦ src/app/core/recording.cpp ¦ app_tests ¦ (int(starts_.size()) > songs_ || !anySong) ¦ (int(starts_.size()) >= songs_ || !anySong)
record outro without songs ¦ src/app/core/recording.cpp ¦ app_tests ¦ (int(starts_.size()) > songs_ || !anySong) ¦ (int(starts_.size()) > songs_)
record player's first frame ¦ src/app/core/recording.cpp ¦ app_tests ¦ playerFrame_ = frame + 1; ¦ playerFrame_ = frame;
record songs without a song ¦ src/app/core/recording.cpp ¦ app_tests ¦ if (trackHasSong) starts_.push_back ¦ starts_.push_back
record credits chapter ¦ src/app/core/recording.cpp ¦ app_tests ¦ starts_.size() > counted ? ¦ starts_.size() > counted + 1 ?
record expected outro ¦ src/app/core/recording.cpp ¦ app_tests ¦ return playerEnd + 1 + kOutroFrames; ¦ return playerEnd + kOutroFrames;
record percent cap ¦ src/app/core/recording.cpp ¦ app_tests ¦ std::clamp<int64_t>(percent, 0, 99) ¦ std::clamp<int64_t>(percent, 0, 100)
record songs range ¦ src/app/core/command_line.cpp ¦ app_tests ¦ NumberWithin(*text, kMinSongs, kMaxSongs) ¦ NumberWithin(*text, kMinSongs, kMaxSongs + 1)
record scale range ¦ src/app/core/command_line.cpp ¦ app_tests ¦ NumberWithin(*text, video::kMinScale, video::kMaxScale) ¦ NumberWithin(*text, 0, video::kMaxScale)
record options need record ¦ src/app/core/command_line.cpp ¦ app_tests ¦ if (songsOrScale && result.options.recordPath.empty() ¦ if (false && result.options.recordPath.empty()
record extension check ¦ src/app/video/video_file.h ¦ app_tests ¦ if (endsWith(".mp4")) return Container::Mp4; ¦ if (endsWith("mp4")) return Container::Mp4;
# --- the asset table
asset strip size ¦ src/resources/assets.h ¦ presentation_tests ¦ {"napis2.kvx", 112, 21}, ¦ {"napis2.kvx", 112, 22},
asset load order ¦ src/resources/assets.h ¦ presentation_tests ¦ {"pic1.kvx", 1024, 768},\n    {"pic3.kvx", 1024, 768}, ¦ {"pic3.kvx", 1024, 768},\n    {"pic1.kvx", 1024, 768},
asset fonts place ¦ src/resources/assets.h ¦ presentation_tests ¦ kFontsBefore = Picture::Cursor; ¦ kFontsBefore = Picture::StopPressed;
asset title font weight ¦ src/resources/assets.h ¦ presentation_tests ¦ {"Arial", 16, true}, ¦ {"Arial", 16, false},
# --- the sound choices' one home
sound choice lowest rate ¦ src/sound/choices.h ¦ app_tests sound_tests ¦ kMinRate = 8000; ¦ kMinRate = 8001;
sound choice highest rate ¦ src/sound/choices.h ¦ app_tests sound_tests ¦ kMaxRate = 192000; ¦ kMaxRate = 192001;
sound choice default rate ¦ src/sound/choices.h ¦ app_tests ¦ kDefaultMixRate = 44100; ¦ kDefaultMixRate = 48000;
sound choice reverb flag ¦ src/sound/choices.h ¦ app_tests sound_tests ¦ kDevice3D = 0x4; ¦ kDevice3D = 0x8;
setup choices sound device ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ choices.sound.device = form.soundDevice; ¦ choices.sound.device = form.soundDevice + 1;
setup T&L vertex processing ¦ src/app/dialogs/setup_dialog.cpp ¦ app_tests ¦ graphics::kCreateHardwareVertexProcessing, kTnlRefusal ¦ graphics::kCreateSoftwareVertexProcessing, kTnlRefusal
# --- the asset source: one open, one walk, a solid stream carried on
opened solid restart ¦ src/archive/opened_archive.cpp ¦ archive_tests ¦ if (streamBroken_ || decoded_ > index) { ¦ if (streamBroken_ || decoded_ > index + 1) {
opened solid member counted ¦ src/archive/opened_archive.cpp ¦ archive_tests ¦ ++decoded_;\n        if (result.refusal ¦ if (result.refusal
opened fresh decoder ¦ src/archive/opened_archive.cpp ¦ archive_tests ¦ if (!solid_) state_->ForgetDecoder(); ¦ (void)solid_;
opened first name wins ¦ src/archive/opened_archive.cpp ¦ archive_tests ¦ places_[index].name.c_str()) != 0) ++index; ¦ places_[index].name.c_str()) != 0 || index + 1 < places_.size()) ++index;
opened damaged walk ¦ src/archive/opened_archive.cpp ¦ archive_tests ¦ walkDamaged_ ? Refusal::DamagedBlock : Refusal::NoSuchMember ¦ Refusal::NoSuchMember
# --- the loads' stage marks (the page's figures)
stage mark read counted as a walk ¦ src/archive/opened_archive.cpp ¦ archive_tests ¦ const logging::StageScope stage(logging::Stage::Decode); ¦ const logging::StageScope stage(logging::Stage::ArchiveWalk);
stage mark deciphering unmarked ¦ src/archive/reader.cpp ¦ archive_tests ¦ const logging::StageScope stage(logging::Stage::Decipher); ¦ (void)0;
stage mark sink ignored ¦ src/log/log.cpp ¦ archive_tests ¦ if (StageSink sink = gStageSink.load(std::memory_order_relaxed)) sink(stage, begins); ¦ (void)stage;\n    (void)begins;
seek the current track ¦ src/sound/sound_system.cpp ¦ sound_tests app_tests ¦ output_.Seek(tracks_[currentTrack_].music, seconds) ¦ output_.Seek(tracks_[0].music, seconds)
asset set pressed pictures ¦ src/presentation/asset_set.cpp ¦ presentation_tests ¦ Role(size_t(Role::StopPressed) + button) ¦ Role(size_t(Role::StopPressed) + (button ^ 1))
asset set teardown order ¦ src/presentation/asset_set.cpp ¦ app_tests ¦ for (FontRole role : {FontRole::Small, FontRole::Caption, FontRole::Title}) fonts_[size_t(role)].reset();\n    pictures_[size_t(Role::Cursor)].reset(); ¦ pictures_[size_t(Role::Cursor)].reset();\n    for (FontRole role : {FontRole::Small, FontRole::Caption, FontRole::Title}) fonts_[size_t(role)].reset();
# --- the platform's traits and the notices
notice for a module not loaded ¦ src/sound/sound_system.cpp ¦ presentation_tests ¦ if (!tracks_[i].music) logging::Notice ¦ if (tracks_[i].music) logging::Notice
notice for a picture not loaded ¦ src/graphics/panel.cpp ¦ presentation_tests ¦ logging::Notice(logging::NoticeKind::MemberUnreadable, memberName); ¦ (void)memberName;
notice kind of the archive ¦ src/app/core/archive_check.cpp ¦ app_tests ¦ logging::Notice(logging::NoticeKind::ArchiveUnreadable, line.c_str()); ¦ logging::Notice(logging::NoticeKind::MemberUnreadable, line.c_str());
audio block of the platform ¦ src/sound/output.cpp ¦ sound_tests ¦ if (host.blockFrames != 0) return host.blockFrames; ¦ if (host.blockFrames > 2048) return host.blockFrames;
hand back only without threads ¦ src/sound/output_device.cpp ¦ sound_tests ¦ if (!host.threads && host.handBack) ¦ if (host.handBack)
# --- the web build: its site folder, and its sound in every engine
site folder is the build folder ¦ scripts/web.sh ¦ web ¦ site="$out/site" ¦ site="$out"
browser screenshots into the site ¦ tests/web/browser_test.mjs ¦ web ¦ path.join(here, '../../build-web/test-shots') ¦ path.join(webDir, 'test-shots')
sound context held after Run ¦ src/app/web/shell.html ¦ web ¦       context.resume();\n      return node; ¦       return node;
# --- the media face: artwork, its file, the screen saver, the page's seeks
artwork picks instead of averaging ¦ src/resources/artwork.cpp ¦ graphics_tests ¦ last = std::max(first + 1, int(int64_t(d + 1) * length / steps)); ¦ last = first + 1;
artwork not centred ¦ src/resources/artwork.cpp ¦ graphics_tests ¦ p.y = (side - p.h) / 2; ¦ p.y = 0;
artwork alpha ¦ src/resources/artwork.cpp ¦ graphics_tests ¦ * (full - alpha); ¦ * (full - alpha / 2);
artwork side bound ¦ src/resources/artwork.cpp ¦ graphics_tests ¦ side < 1 || side > kMaxArtworkSide) return {}; ¦ side < 1 || side > kMaxArtworkSide + 1) return {};
artwork picture bound ¦ src/resources/artwork.cpp ¦ graphics_tests ¦ uint32_t(width) <= kMaxPictureSide ¦ uint32_t(width) <= kMaxPictureSide + 1
artwork from the banner only ¦ src/app/core/application.cpp ¦ app_tests ¦ if (!pixels.empty()) return resources::MakeArtwork(pixels, logo.width, logo.height); ¦ (void)pixels;
artUrl without a file ¦ src/app/media_controls/media_controls.cpp ¦ app_tests ¦ if (!artUrl.empty()) m["mpris:artUrl"] ¦ m["mpris:artUrl"]
artwork folder follows a link ¦ src/app/media_controls/artwork_file.cpp ¦ app_tests ¦ O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC ¦ O_RDONLY | O_DIRECTORY | O_CLOEXEC
artwork written through the name ¦ src/app/media_controls/artwork_file.cpp ¦ app_tests ¦ renameat(folder.get(), temporary.data(), folder.get(), kArtworkFileName) != 0 ¦ (renameat(folder.get(), temporary.data(), folder.get(), "x") != 0 || openat(folder.get(), kArtworkFileName, O_WRONLY | O_TRUNC) < 0)
artwork folder left open ¦ src/app/media_controls/artwork_file.cpp ¦ app_tests ¦ if ((st.st_mode & 077) != 0 && fchmod ¦ if (false && fchmod
artwork folder of another user ¦ src/app/media_controls/artwork_file.cpp ¦ app_tests ¦ if (st.st_uid != geteuid()) { ¦ if (false) {
artwork relative cache home ¦ src/app/media_controls/artwork_file.cpp ¦ app_tests ¦ if (xdgCacheHome && xdgCacheHome[0] == '/') ¦ if (xdgCacheHome && xdgCacheHome[0] != 0)
artwork URL keeps a space ¦ src/app/media_controls/artwork_file.cpp ¦ app_tests ¦ byte == '~' || byte == '/'; ¦ byte == '~' || byte == '/' || byte == ' ';
artwork refusal logged each time ¦ src/app/media_controls/media_controls.cpp ¦ app_tests ¦ if (file.path.empty() && !impl_->artworkRefused) { ¦ if (file.path.empty()) {
screen saver held without music ¦ src/app/core/screen_saver.h ¦ app_tests ¦ phase != presentation::Phase::None && musicPlays && onScreen ¦ phase != presentation::Phase::None && onScreen
screen saver held while minimised ¦ src/app/core/screen_saver.h ¦ app_tests ¦ phase != presentation::Phase::None && musicPlays && onScreen ¦ phase != presentation::Phase::None && musicPlays
screen saver kept after the loop ¦ src/app/core/application.cpp ¦ app_tests ¦ if (screenSaverHeld) platform::HoldScreenSaver(false); ¦ (void)0;
screen saver SDL's from the start ¦ src/app/platform/platform.cpp ¦ app_tests ¦ SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1"); ¦ SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
page step ignores a bad offset ¦ src/app/web/media_session.cpp ¦ app_tests ¦ return us && *us > 0 ? *us : kSeekStepUs; ¦ return us ? *us : kSeekStepUs;
page seekbackward forward ¦ src/app/web/media_session.cpp ¦ app_tests ¦ SeekByRequest(shown, -StepOf(seconds)) ¦ SeekByRequest(shown, StepOf(seconds))
page position beyond the length ¦ src/app/web/media_session.cpp ¦ app_tests ¦ std::clamp(double(shown.positionUs) / kMicrosecondsPerSecond, 0.0, state.duration) ¦ double(shown.positionUs) / kMicrosecondsPerSecond
seekto past the end ¦ src/app/media_controls/media_requests.cpp ¦ app_tests ¦ positionUs > shown.lengthUs) return move; ¦ positionUs > shown.lengthUs + 1000000) return move;
EOF

export CCACHE_DIR=${CCACHE_DIR:-/tmp/ccache}
export CCACHE_BASEDIR=$work
export SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
# The media controls' artwork goes to a cache folder of the run's own.
export XDG_CACHE_HOME=$work/cache

# apply FILE N: replaces the one occurrence of entry N's text in FILE.
apply() {
  python3 - "$1" "$work/entries/$2" <<'PY'
import sys
path, entry = sys.argv[1], sys.argv[2]
old = open(entry + '.old', encoding='utf-8').read()
new = open(entry + '.new', encoding='utf-8').read()
text = open(path, encoding='utf-8').read()
if text.count(old) != 1:
    sys.exit(f"{path}: the text of {entry} occurs {text.count(old)} times, not once")
open(path, 'w', encoding='utf-8').write(text.replace(old, new, 1))
PY
}

# A suite's program is tests/NAME/NAME_tests; a second program of a folder
# (archive_slot_tests beside archive_tests) is found by its name.
binary_of() {
  local b="$work/build/tests/${1%_tests}/$1"
  [ -x "$b" ] || b=$(find "$work/build/tests" -type f -name "$1" -perm -u+x | head -n 1)
  echo "$b"
}

# The copy's page, built into the copy's build-web/site/.
build_web() {
  NIMBRA_WEB_CACHE=${MUTANTS_WEB_CACHE:?the entries whose test is web need MUTANTS_WEB_CACHE} \
    NIMBRA_HOST_BUILD="$work/build" bash "$work/src/scripts/web.sh"
}

# The browser test on the copy's page, with the work tree's node modules.
run_web() {
  ln -sfn "$root/tests/web/node_modules" "$work/src/tests/web/node_modules"
  (cd "$work/src/tests/web" && NIMBRA_WEB_ENGINES=${MUTANTS_WEB_ENGINES:-chromium} \
    timeout --kill-after=10 "$limit" node --test browser_test.mjs > "$work/last-web.log" 2>&1)
}

run_tests() {   # run_tests TARGET...: 0 when all pass
  local t
  for t in "$@"; do
    if [ "$t" = web ]; then
      build_web > "$work/build-web.log" 2>&1 && run_web || return 1
      continue
    fi
    (cd "$(dirname "$(binary_of "$t")")" && timeout --kill-after=10 "$limit" "$(binary_of "$t")" --gtest_brief=1 \
      > "$work/last-$t.log" 2>&1) || return 1
  done
}

# Every entry parsed first, and every text checked against the clean copy,
# before anything is built: entry N becomes the files N.label, N.file,
# N.targets, N.old and N.new under $work/entries.
echo "Copying $rev into $work/src"
rm -rf "$work/src" "$work/clean" "$work/entries"
mkdir -p "$work/src" "$work/build" "$work/entries"
# -m: the files take the time of extraction, so that objects left by an
# interrupted run are rebuilt rather than taken as up to date.
git -C "$root" archive "$rev" | tar -x -m -C "$work/src"
cp -a "$work/src" "$work/clean"
trap 'rm -rf "$work/clean"' EXIT

printf '%s\n' "$TABLE" > "$work/table.txt"
python3 - "$work" "$only" <<'PY' || exit 3
import os, re, sys
work, only = sys.argv[1], sys.argv[2]
n = 0
for line in open(os.path.join(work, 'table.txt'), encoding='utf-8').read().splitlines():
    if not line.strip() or line.startswith('#'):
        continue
    if only and not re.search(only, line):
        continue
    fields = [f.strip() for f in line.split(' ¦ ')]
    if len(fields) != 5:
        sys.exit(f"not five fields: {line}")
    label, path, targets, old, new = fields
    old, new = old.replace('\\n', '\n'), new.replace('\\n', '\n')
    text = open(os.path.join(work, 'clean', path), encoding='utf-8').read()
    if text.count(old) != 1:
        sys.exit(f"FAIL: '{label}' occurs {text.count(old)} times in {path}, not once; mend the table")
    n += 1
    for name, value in (('label', label), ('file', path), ('targets', targets), ('old', old), ('new', new)):
        with open(os.path.join(work, 'entries', f'{n:03d}.{name}'), 'w', encoding='utf-8') as f:
            f.write(value)
if n == 0:
    sys.exit("no entry matches")
PY
entries=$(cd "$work/entries" && ls *.label | sed 's/\.label$//')

all_targets=$(awk 1 "$work"/entries/*.targets | tr ' ' '\n' | sort -u | tr '\n' ' ')
# What CMake builds: the test programs, and for the web test the host tools
# that make its demo archive.
cmake_targets=$(printf '%s\n' $all_targets | sed 's/^web$/nbtool nbtool-media/' | tr '\n' ' ')

# ccache where it is installed; without it make alone keeps the rebuilds small.
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DNIMBRA_TESTS=ON -DNIMBRA_BENCH=OFF \
  -DNIMBRA_SHARED_DIR="$root/../shared" "${launcher[@]}" > "$work/configure.log"
echo "Baseline: building and running $all_targets"
cmake --build "$work/build" -j"$jobs" --target $cmake_targets > "$work/build.log" 2>&1 || { echo "the clean copy does not build: $work/build.log"; exit 1; }
# shellcheck disable=SC2086
run_tests $all_targets || { echo "the clean copy fails its tests: $work/last-*.log"; exit 1; }

start=$(date +%s)
caught=0; survived=0; broken=0
report="$work/report.txt"
printf '%-36s %-10s %s\n' "fault" "result" "seconds" | tee "$report"
for n in $entries; do
  label=$(<"$work/entries/$n.label"); file=$(<"$work/entries/$n.file"); targets=$(<"$work/entries/$n.targets")
  t0=$(date +%s)
  apply "$work/src/$file" "$n"
  # shellcheck disable=SC2086
  if [ "$targets" = web ]; then
    if ! build_web > "$work/build-mutant.log" 2>&1; then
      if grep -q "holds more than the page's files" "$work/build-mutant.log"; then
        result="caught"; caught=$((caught + 1))
      else
        result="no-build"; broken=$((broken + 1))
      fi
    elif run_web; then
      result="SURVIVED"; survived=$((survived + 1))
    else
      result="caught"; caught=$((caught + 1))
    fi
  elif ! cmake --build "$work/build" -j"$jobs" --target $targets > "$work/build-mutant.log" 2>&1; then
    result="no-build"; broken=$((broken + 1))
  elif run_tests $targets; then
    result="SURVIVED"; survived=$((survived + 1))
  else
    result="caught"; caught=$((caught + 1))
  fi
  cp "$work/clean/$file" "$work/src/$file"
  printf '%-36s %-10s %s\n' "$label" "$result" "$(( $(date +%s) - t0 ))" | tee -a "$report"
done
# Leave the build matching the clean copy for the next run.
cmake --build "$work/build" -j"$jobs" --target $cmake_targets > "$work/build.log" 2>&1 || true

total=$(echo $entries | wc -w)
echo
echo "caught $caught of $total, survived $survived, did not build $broken; $(( $(date +%s) - start )) s" | tee -a "$report"
echo "table: $report"
[ "$survived" -eq 0 ]
}

# On one line: bash reads no further in this file once main returns, so a
# file edited during the run cannot feed it stray text.
main "$@"; exit $?
