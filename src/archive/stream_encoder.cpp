// The packed-stream coder: parses each member into LZ ops or audio bytes in
// chunks, groups chunks of one kind into blocks while one table header for
// them pays, and writes each block as a table header followed by its codes.
//
// Sections, in file order:
//   Block arithmetic     entropy, a block's bits under given lengths, joining blocks
//   Members and chunks   BeginMember, Feed, CodeChunks, SlideWindow, FinishMember
//   LZ parsing           candidate matches, greedy and optimal parses, cost updates
//   Audio                the channel stride, coding a chunk in audio mode, its bits
//   Blocks               a chunk's analysis, whether merging pays, the merge
//   Writing              table codes, the end pad, flushing, splitting, the ops' codes
#include "archive/stream_encoder.h"

#include <algorithm>
#include <cmath>

#include "archive/prefix_coder.h"

namespace archive::pack {
namespace {

constexpr size_t kMaxBlockOps = 1u << 20;   // bounds the memory a long uniform stretch holds
// Op buffers kept for reuse: enough for the trials of one chunk and the
// pending block's parts, so that steady coding allocates nothing.
constexpr size_t kSpareOpBuffers = 8;
// Bytes beyond a chunk that must be at hand before it is coded: the longest
// match, and the match finder's look at the bytes after a position.
constexpr uint32_t kLookahead = 512;
// The buffer is cut once the coded position is this far in, keeping the
// whole window before it, which is as far back as a match can reach. Cutting
// seldom keeps the copying cheap; the buffer stays within a few windows.
constexpr uint32_t kSlideAt = 4 * kWindowSize;
// Failed searches in a row before the greedy parse starts stepping over
// data: fewer would skip matches in text with short unmatched stretches.
constexpr uint32_t kMissesBeforeSkipping = 16;
// The optimal parse is priced first by the statistics of earlier chunks,
// then again by the code lengths its own result gives.
constexpr int kOptimalPasses = 2;
// A block is split where two table headers cost less than one; the places
// tried lie this many ops apart at least, and at most kSplitPlaces of them.
constexpr size_t kMinSplitOps = 256;
constexpr size_t kSplitPlaces = 32;
// Below kAudioMaybeRepeats bits per byte sound is so regular (runs, silence)
// that LZ may well do better, and it is tried all the same.
constexpr uint64_t kAudioMaybeRepeats = 2;
// Fewer bytes than this say too little about their differences to be taken
// for sound.
constexpr uint32_t kMinAudioSample = 64;

// ---- Block arithmetic --------------------------------------------------------

double Entropy(const std::array<uint32_t, 256>& counts, uint32_t total) {
    double bits = 0;
    for (uint32_t c : counts)
        if (c) bits -= c * std::log2(double(c) / total);
    return bits / total;
}

uint64_t BlockBits(const Block& block, const std::array<uint8_t, kMaxTableSize>& lengths) {
    uint32_t size = block.TableSize();
    std::span<const uint32_t> f(block.frequencies.data(), size);
    std::span<const uint8_t> l(lengths.data(), size);
    return CodedBits(f, l) + block.extraBits + MakeTableHeader(block.audio, block.channels, l, {}).bits;
}

uint64_t EstimateBits(const Block& block) { return BlockBits(block, BlockLengths(block)); }

// The statistics of two blocks of one kind sent as one (without their ops).
Block Joined(const Block& a, const Block& b) {
    Block joined;
    joined.audio = a.audio;
    joined.channels = a.channels;
    joined.extraBits = a.extraBits + b.extraBits;
    for (size_t i = 0; i < kMaxTableSize; ++i) joined.frequencies[i] = a.frequencies[i] + b.frequencies[i];
    return joined;
}

// Adds one op's symbols and extra bits to a block's statistics.
void CountOp(const Op& op, Block& block) {
    if (op.kind == Op::Audio) {
        ++block.frequencies[kAudioSymbols * op.second + op.main];
        return;
    }
    ++block.frequencies[op.main];
    if (op.kind == Op::Recent) ++block.frequencies[kRepeatOffset + op.second];
    if (op.kind == Op::Long) ++block.frequencies[kDistanceOffset + op.second];
    block.extraBits += op.lengthBits + op.distanceBits;
}

// The ops of a block and of the chunks merged into it, in order.
std::vector<std::span<const Op>> OpParts(const Block& block) {
    std::vector<std::span<const Op>> parts{block.ops};
    for (const auto& more : block.moreOps) parts.emplace_back(more);
    return parts;
}

}  // namespace

StreamEncoder::StreamEncoder(const MethodParameters& method) : method_(method), costs_(SymbolCosts::Starting()) {}

// ---- Members and chunks ------------------------------------------------------

void StreamEncoder::KeepSpare(std::vector<Op>&& ops) {
    if (ops.capacity() != 0 && spareOps_.size() < kSpareOpBuffers) spareOps_.push_back(std::move(ops));
}

std::vector<Op> StreamEncoder::TakeOpsBuffer() {
    if (spareOps_.empty()) return {};
    std::vector<Op> ops = std::move(spareOps_.back());
    spareOps_.pop_back();
    ops.clear();
    return ops;
}

void StreamEncoder::ResetState() {
    lz_ = {};
    audio_ = {};
    prevLengths_.fill(0);
    prevKnown_ = kMaxTableSize;
    lengths_.fill(0);
    writerChannel_ = 0;
}

void StreamEncoder::BeginMember(bool continuation) {
    // A continuing member is appended to the history, whose hash chains stay
    // valid; any other starts from an empty window, as the decoder's does.
    if (!continuation) {
        ResetState();
        buffer_.clear();
        pos_ = 0;
        finder_.Reset(buffer_, method_.lz.chainDepth, method_.lz.niceLength, method_.hashBits);
    }
    continuation_ = continuation;
    headerPending_ = !continuation;
    havePending_ = false;
}

void StreamEncoder::Feed(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    finder_.Rebind(buffer_);
    CodeChunks(false);
}

void StreamEncoder::CodeChunks(bool final) {
    // A chunk is coded once the bytes its matches may reach are at hand, so
    // the pieces a member arrives in never change how it is coded.
    while (pos_ < buffer_.size()) {
        if (!final && buffer_.size() < size_t(pos_) + method_.chunkSize + kLookahead) break;
        uint32_t to = uint32_t(std::min<size_t>(size_t(pos_) + method_.chunkSize, buffer_.size()));
        Block chunk = AnalyseChunk(pos_, to, havePending_ ? &pending_ : nullptr);
        pos_ = chunk.end;
        uint64_t mergedBits = 0;
        if (havePending_ && MergePays(pending_, chunk, mergedBits)) {
            Merge(pending_, std::move(chunk), mergedBits);
            continue;
        }
        if (havePending_) FlushBlock(pending_);
        pending_ = std::move(chunk);
        havePending_ = true;
    }
    SlideWindow();
}

void StreamEncoder::SlideWindow() {
    // Bytes more than a window behind the coded position are never looked at
    // again. The cut is a whole number of windows, which keeps the match
    // finder's links where they are.
    if (pos_ < kSlideAt) return;
    uint32_t drop = (pos_ - kWindowSize) & ~(kWindowSize - 1);
    buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
    pos_ -= drop;
    finder_.Rebase(drop, buffer_);
}

void StreamEncoder::FinishMember() {
    CodeChunks(true);
    if (havePending_) {
        FlushBlock(pending_);
    } else if (continuation_) {
        return;   // an empty member inside a stream needs no bits at all
    } else {
        // An empty member that starts a stream still carries tables for the
        // members after it.
        Block empty;
        WriteBlock(empty);
    }
    havePending_ = false;
    WriteEndPad();
    out_.AlignToByte();
}

std::vector<uint8_t> StreamEncoder::TakePacked() { return out_.TakeCompleteBytes(); }

std::vector<uint8_t> StreamEncoder::EncodeMember(std::span<const uint8_t> data, bool continuation) {
    BeginMember(continuation);
    Feed(data);
    FinishMember();
    return TakePacked();
}

// ---- LZ parsing --------------------------------------------------------------

void StreamEncoder::Consider(uint32_t length, uint32_t distance, Candidate& best) const {
    Op op;
    if (length < 2 || !MakeMatchOp(lz_, length, distance, op)) return;
    int32_t score = int32_t(length) * costs_.literal - costs_.OpBits(op);
    if (score > best.score) best = {length, distance, score, op};
}

StreamEncoder::Candidate StreamEncoder::FindBest(uint32_t pos, bool shortMatches) const {
    Candidate best;
    uint32_t remaining = uint32_t(buffer_.size()) - pos;
    if (remaining < 2) return best;
    for (int i = 0; i < 4; ++i) {
        uint32_t d = lz_.Recent(i);
        if (d == 0 || d > pos || buffer_[pos - d] != buffer_[pos] || buffer_[pos - d + 1] != buffer_[pos + 1]) continue;
        uint32_t limit = std::min(remaining, kRecentMatchMinLength + kMaxLengthCode + RecentLengthBonus(d));
        uint32_t length = finder_.CommonLength(pos - d, pos, limit);
        Consider(length, d, best);
        if (d == lz_.repeatDistance && length > lz_.repeatLength) Consider(lz_.repeatLength, d, best);
    }
    Match m = finder_.Longest(pos, remaining);
    if (m.length != 0) Consider(m.length, m.distance, best);
    if (best.length < 3 && shortMatches) {
        uint32_t d = finder_.ShortDistance(pos);
        if (d != 0) Consider(2, d, best);
    }
    return best;
}

void StreamEncoder::EmitLiteral(uint32_t pos, Block& block) {
    Op op;
    op.main = buffer_[pos];
    block.ops.push_back(op);
    CountOp(op, block);
}

void StreamEncoder::EmitOp(const Op& op, uint32_t length, uint32_t distance, Block& block) {
    block.ops.push_back(op);
    CountOp(op, block);
    // Every match kind, the repeat code too, moves the decoder's distances on.
    lz_.Push(length, distance);
}

void StreamEncoder::EmitMatch(const Candidate& match, Block& block) { EmitOp(match.op, match.length, match.distance, block); }

void StreamEncoder::ParseLz(uint32_t from, uint32_t to, const LzSearch& search, Block& block) {
    block.ops = TakeOpsBuffer();
    block.ops.reserve(to - from);
    finder_.SetEffort(search.chainDepth, search.niceLength);
    if (search.parse == LzSearch::Parse::Optimal)
        ParseOptimal(from, to, block);
    else
        ParseGreedy(from, to, search, block);
    block.channelAfter = audio_.channelIndex;
}

void StreamEncoder::ParseGreedy(uint32_t from, uint32_t to, const LzSearch& search, Block& block) {
    uint32_t pos = from;
    uint32_t misses = 0;   // searches in a row that found nothing
    while (pos < to) {
        finder_.Prefetch(pos + 1);
        Candidate current = FindBest(pos, search.shortMatches);
        finder_.Insert(pos);
        if (current.score <= 0) {
            EmitLiteral(pos, block);
            ++pos;
            // Step over data that keeps failing to match, sending longer and
            // longer stretches as literals unsearched.
            if (search.skipUnmatched && ++misses > kMissesBeforeSkipping) {
                uint32_t skip = std::min((misses - kMissesBeforeSkipping) >> 3, to - pos);
                for (uint32_t end = pos + skip; pos < end; ++pos) EmitLiteral(pos, block);
            }
            continue;
        }
        misses = 0;
        EmitMatch(current, block);
        uint32_t stop = pos + current.length;
        if (search.insertLimit != 0 && current.length > search.insertLimit) stop = pos + search.insertLimit;
        for (uint32_t p = pos + 1; p < stop; ++p) finder_.Insert(p);
        pos += current.length;
    }
    block.end = pos;
}

void StreamEncoder::ParseOptimal(uint32_t from, uint32_t to, Block& block) {
    optimal_.Collect(finder_, buffer_, from, to, method_.lz);
    const LzState start = lz_;
    // Where this chunk may go on with the LZ tables in force (a solid member
    // after its predecessor's last block), one more pass is priced by them.
    const bool tablesMayServe = !headerPending_ && !havePending_ && !audioMode_;
    // A chunk that may join the LZ block before it is worth what it adds to
    // that block, and one more pass is priced by the codes of the two together.
    Block* joining = havePending_ && !pending_.audio ? &pending_ : nullptr;
    if (joining && joining->estimate == 0) joining->estimate = EstimateBits(*joining);
    const int joinedPass = kOptimalPasses;
    const int inForcePass = kOptimalPasses + (joining ? 1 : 0);
    const int passes = inForcePass + (tablesMayServe ? 1 : 0);
    uint64_t bestBits = UINT64_MAX;
    LzState bestEnd;
    SymbolCosts costs = costs_;
    for (int pass = 0; pass < passes; ++pass) {
        bool inForce = pass == inForcePass;
        if (inForce) costs.FromLengths(lengths_, SymbolCosts::kUnusable);
        Block trial;
        trial.ops = pass == 0 ? std::move(block.ops) : TakeOpsBuffer();
        lz_ = start;
        for (const OptimalParser::Step& step : optimal_.Parse(costs, start)) {
            if (step.length == 0)
                EmitLiteral(step.position, trial);
            else
                EmitOp(step.op, step.length, step.distance, trial);
        }
        std::array<uint8_t, kMaxTableSize> lengths = BlockLengths(trial);
        uint64_t bits = BlockBits(trial, lengths);
        if (inForce) bits = std::min(bits, InForceBits(trial));
        if (joining) {
            Block joined = Joined(*joining, trial);
            std::array<uint8_t, kMaxTableSize> joinedLengths = BlockLengths(joined);
            uint64_t joinedBits = BlockBits(joined, joinedLengths);
            bits = std::min(bits, joinedBits - std::min(joinedBits, joining->estimate));
            if (pass + 1 == joinedPass) lengths = joinedLengths;
        }
        if (bits < bestBits) {
            bestBits = bits;
            bestEnd = lz_;
            std::swap(block, trial);
        }
        KeepSpare(std::move(trial.ops));
        costs.FromLengths(lengths);
    }
    lz_ = bestEnd;
    block.end = to;
}

uint64_t StreamEncoder::InForceBits(const Block& block) const {
    uint64_t bits = block.extraBits;
    for (uint32_t i = 0; i < block.TableSize(); ++i) {
        if (block.frequencies[i] == 0) continue;
        if (lengths_[i] == 0) return UINT64_MAX;
        bits += uint64_t(block.frequencies[i]) * lengths_[i];
    }
    return bits;
}

void StreamEncoder::UpdateCosts(const Block& chunk) {
    // Statistics of recent chunks, older ones weighing less, steady enough
    // for choosing between codes.
    Block& recent = costStatistics_;
    for (uint32_t i = 0; i < kLzTableSize; ++i)
        recent.frequencies[i] = recent.frequencies[i] - recent.frequencies[i] / 4 + chunk.frequencies[i];
    std::array<uint8_t, kMaxTableSize> lengths = BlockLengths(recent);
    costs_.FromLengths(lengths);
    uint64_t literalBits = 0, literals = 0;
    for (uint32_t s = 0; s < kLiteralSymbols; ++s) {
        literalBits += uint64_t(recent.frequencies[s]) * costs_.main[s];
        literals += recent.frequencies[s];
    }
    costs_.literal = literals ? int32_t((literalBits + literals / 2) / literals) : SymbolCosts::kStartLiteralBits;
    costs_.literal = std::clamp(costs_.literal, SymbolCosts::kMinLiteralBits, SymbolCosts::kMaxLiteralBits);
}

// ---- Audio -------------------------------------------------------------------

int StreamEncoder::AudioStride(uint32_t from, uint32_t to) const {
    // Sampled sound changes slowly from one sample of a channel to the next:
    // the differences at some channel stride are far more predictable than
    // the bytes themselves.
    uint32_t start = std::max(from, 4u);
    if (to < start + kMinAudioSample) return 0;
    std::array<std::array<uint32_t, 256>, 4> counts{};
    for (uint32_t p = start; p < to; ++p) {
        uint8_t x = buffer_[p];
        ++counts[0][x];
        ++counts[1][uint8_t(x - buffer_[p - 1])];
        ++counts[2][uint8_t(x - buffer_[p - 2])];
        ++counts[3][uint8_t(x - buffer_[p - 4])];
    }
    uint32_t total = to - start;
    double raw = Entropy(counts[0], total);
    const int strides[3] = {1, 2, 4};
    int best = 0;
    double bestBits = raw - method_.strideMargin;
    for (int i = 0; i < 3; ++i) {
        double bits = Entropy(counts[size_t(i + 1)], total);
        if (bits < bestBits) {
            bestBits = bits;
            best = strides[i];
        }
    }
    return best;
}

void StreamEncoder::CodeAudio(uint32_t from, uint32_t to, int channels, Block& block, AudioState& state) {
    block.ops = TakeOpsBuffer();
    block.ops.reserve(to - from);
    block.audio = true;
    block.channels = channels;
    if (state.channelIndex >= channels) state.channelIndex = 0;
    for (uint32_t p = from; p < to; ++p) {
        int32_t index = state.channelIndex;
        Op op;
        op.kind = Op::Audio;
        op.second = uint8_t(index);
        op.main = EncodeAudioByte(state.channels[size_t(index)], state.neighbourDelta, buffer_[p]);
        block.ops.push_back(op);
        CountOp(op, block);
        if (++state.channelIndex == channels) state.channelIndex = 0;
    }
    block.end = to;
    block.channelAfter = state.channelIndex;
}

uint64_t StreamEncoder::AudioBits(const Block& block, bool continuesBlock) const {
    std::array<uint8_t, kMaxTableSize> lengths = BlockLengths(block);
    uint64_t bits = BlockBits(block, lengths);
    if (continuesBlock)
        bits -= MakeTableHeader(true, block.channels, std::span(lengths).first(block.TableSize()), {}).bits;
    return bits;
}

// ---- Blocks ------------------------------------------------------------------

Block StreamEncoder::AnalyseChunk(uint32_t from, uint32_t to, const Block* pending) {
    int stride = AudioStride(from, to);
    if (stride == 0) {
        Block lzBlock;
        ParseLz(from, to, method_.lz, lzBlock);
        UpdateCosts(lzBlock);
        return lzBlock;
    }

    // Compare like with like: each candidate pays for a table header unless
    // it would continue the block before it.
    auto continues = [&](bool audio, int channels) {
        return pending && pending->audio == audio && (!audio || pending->channels == channels);
    };
    // Each trial is kept as it is coded, so the one chosen need not be coded again.
    uint64_t audioBits = UINT64_MAX;
    Block audioBlock;
    AudioState audioAfter;
    for (int channels = 1; channels <= int(kMaxChannels); ++channels) {
        if (!method_.everyChannelCount && channels != stride) continue;
        Block trial;
        AudioState after = audio_;
        CodeAudio(from, to, channels, trial, after);
        uint64_t bits = AudioBits(trial, continues(true, channels));
        if (bits < audioBits) {
            audioBits = bits;
            std::swap(audioBlock, trial);
            audioAfter = after;
        }
        KeepSpare(std::move(trial.ops));
    }
    const int audioChannels = audioBlock.channels;
    if (audioBits < method_.audioSurelyPays * (to - from) && audioBits >= kAudioMaybeRepeats * (to - from)) {
        for (uint32_t p = from; p < to; p += method_.audioChainStep) finder_.Insert(p);
        audio_ = audioAfter;
        return audioBlock;
    }

    // Sound-like data rarely repeats, so a quick LZ parse is enough to tell.
    LzState before = lz_;
    Block block;
    ParseLz(from, to, kTrialSearch, block);
    uint64_t lzBits = EstimateBits(block);
    if (continues(false, 1)) {
        std::array<uint8_t, kMaxTableSize> lengths = BlockLengths(block);
        lzBits -= MakeTableHeader(false, 1, std::span(lengths).first(kLzTableSize), {}).bits;
    }
    if (lzBits <= audioBits) {
        UpdateCosts(block);
        KeepSpare(std::move(audioBlock.ops));
        return block;
    }
    lz_ = before;
    KeepSpare(std::move(block.ops));
    if (block.end == to) {
        audio_ = audioAfter;
        return audioBlock;
    }
    // The LZ trial's last match ran past the chunk: the audio block is
    // coded again to end where the LZ one did.
    KeepSpare(std::move(audioBlock.ops));
    Block longer;
    CodeAudio(from, block.end, audioChannels, longer, audio_);
    return longer;
}

bool StreamEncoder::MergePays(Block& pending, const Block& chunk, uint64_t& mergedBits) const {
    if (pending.audio != chunk.audio || pending.channels != chunk.channels) return false;
    size_t ops = chunk.ops.size() + pending.ops.size();
    for (const auto& more : pending.moreOps) ops += more.size();
    if (ops > kMaxBlockOps) return false;
    if (pending.estimate == 0) pending.estimate = EstimateBits(pending);
    mergedBits = EstimateBits(Joined(pending, chunk));
    return mergedBits <= pending.estimate + EstimateBits(chunk) + 8;
}

void StreamEncoder::Merge(Block& pending, Block&& chunk, uint64_t mergedBits) {
    pending.estimate = mergedBits;
    pending.moreOps.push_back(std::move(chunk.ops));
    for (size_t i = 0; i < kMaxTableSize; ++i) pending.frequencies[i] += chunk.frequencies[i];
    pending.extraBits += chunk.extraBits;
    pending.end = chunk.end;
    pending.channelAfter = chunk.channelAfter;
}

// ---- Writing -----------------------------------------------------------------

void StreamEncoder::WriteTableCode() {
    if (audioMode_) {
        std::span<const uint8_t> table(lengths_.data() + kAudioSymbols * uint32_t(writerChannel_),
                                       kAudioSymbols);
        std::array<uint16_t, kAudioSymbols> codes{};
        AssignCanonicalCodes(table, codes);
        out_.Put(codes[kAudioTableCode], table[kAudioTableCode]);
    } else {
        std::span<const uint8_t> table(lengths_.data(), kMainSymbols);
        std::array<uint16_t, kMainSymbols> codes{};
        AssignCanonicalCodes(table, codes);
        out_.Put(codes[kTableCode], table[kTableCode]);
    }
}

// At the end of a member the decoder may decode one more symbol and, if it is
// the table code, read a table header. One harmless symbol here keeps the
// padding bits from ever being taken for one.
void StreamEncoder::WriteEndPad() {
    uint32_t offset = audioMode_ ? kAudioSymbols * uint32_t(writerChannel_) : 0;
    uint32_t count = audioMode_ ? kAudioSymbols : kMainSymbols;
    uint32_t tableCode = audioMode_ ? kAudioTableCode : kTableCode;
    std::span<const uint8_t> table(lengths_.data() + offset, count);
    uint32_t pick = count;
    for (uint32_t s = 0; s < count; ++s)
        if (s != tableCode && table[s] != 0 && (pick == count || table[s] < table[pick])) pick = s;
    if (pick == count) return;
    std::vector<uint16_t> codes(count);
    AssignCanonicalCodes(table, codes);
    out_.Put(codes[pick], table[pick]);
}

bool StreamEncoder::TablesInForceServe(const Block& block, std::span<const uint8_t> fresh,
                                       uint64_t headerBits) const {
    if (headerPending_ || block.audio != audioMode_ || (block.audio && block.channels != channelCount_)) return false;
    uint64_t oldBits = 0, newBits = 0;
    for (uint32_t i = 0; i < block.TableSize(); ++i) {
        uint32_t f = block.frequencies[i];
        if (f == 0) continue;
        if (lengths_[i] == 0) return false;   // a symbol the old tables cannot send
        oldBits += uint64_t(f) * lengths_[i];
        newBits += uint64_t(f) * fresh[i];
    }
    // A new header also costs the table code that announces it.
    return oldBits <= newBits + headerBits + kMaxCodeLength;
}

void StreamEncoder::FlushBlock(Block& block) {
    size_t ops = block.ops.size();
    for (const auto& more : block.moreOps) ops += more.size();
    if (!method_.splitBlocks || ops < 2 * kMinSplitOps) {
        WriteBlock(block);
        return;
    }
    std::vector<Op> all = TakeOpsBuffer();
    all.reserve(ops);
    for (std::span<const Op> part : OpParts(block)) all.insert(all.end(), part.begin(), part.end());
    Block whole;
    whole.audio = block.audio;
    whole.channels = block.channels;
    whole.frequencies = block.frequencies;
    whole.extraBits = block.extraBits;
    whole.channelAfter = block.channelAfter;
    // The ops are copied; the decoder's channel moves on only as they are written.
    KeepSpare(std::move(block.ops));
    for (auto& more : block.moreOps) KeepSpare(std::move(more));
    block.moreOps.clear();
    WriteSplit(all, whole);
    KeepSpare(std::move(all));
}

size_t StreamEncoder::BestSplit(std::span<const Op> ops, const Block& whole) const {
    // Two headers must save more than the table code announcing the second.
    uint64_t bestBits = EstimateBits(whole);
    if (bestBits <= kMaxCodeLength) return 0;
    bestBits -= kMaxCodeLength;
    size_t best = 0;
    size_t step = std::max(kMinSplitOps, ops.size() / kSplitPlaces);
    Block left;
    left.audio = whole.audio;
    left.channels = whole.channels;
    size_t counted = 0;
    for (size_t at = step; at + kMinSplitOps <= ops.size(); at += step) {
        for (; counted < at; ++counted) CountOp(ops[counted], left);
        Block right = left;
        right.extraBits = whole.extraBits - left.extraBits;
        for (size_t i = 0; i < kMaxTableSize; ++i) right.frequencies[i] = whole.frequencies[i] - left.frequencies[i];
        uint64_t bits = EstimateBits(left) + EstimateBits(right);
        if (bits < bestBits) {
            bestBits = bits;
            best = at;
        }
    }
    return best;
}

void StreamEncoder::WriteSplit(std::span<const Op> ops, const Block& whole) {
    // Splits the block in two where that saves most, and each half again,
    // so that data whose statistics drift gets tables that follow them.
    size_t at = ops.size() >= 2 * kMinSplitOps ? BestSplit(ops, whole) : 0;
    if (at == 0) {
        Block block = whole;
        block.ops = TakeOpsBuffer();
        block.ops.assign(ops.begin(), ops.end());
        WriteBlock(block);
        return;
    }
    Block left;
    left.audio = whole.audio;
    left.channels = whole.channels;
    for (const Op& op : ops.first(at)) CountOp(op, left);
    // Audio ops name their channel; the decoder's channel after the first
    // half is the one the second half starts on.
    left.channelAfter = whole.audio ? int32_t(ops[at].second) : whole.channelAfter;
    Block right = left;
    right.extraBits = whole.extraBits - left.extraBits;
    for (size_t i = 0; i < kMaxTableSize; ++i) right.frequencies[i] = whole.frequencies[i] - left.frequencies[i];
    right.channelAfter = whole.channelAfter;
    WriteSplit(ops.first(at), left);
    WriteSplit(ops.subspan(at), right);
}

void StreamEncoder::WriteBlock(Block& block) {
    std::array<uint8_t, kMaxTableSize> lengths = BlockLengths(block);
    uint32_t size = block.TableSize();
    std::span<const uint8_t> previous;
    if (size <= prevKnown_) previous = std::span<const uint8_t>(prevLengths_).first(size);
    TableHeader header = MakeTableHeader(block.audio, block.channels, std::span(lengths).first(size), previous);

    if (TablesInForceServe(block, lengths, header.bits)) {
        // Go on with the tables the stream already has, for instance those a
        // solid member inherits from the member before it.
        ++headers_.kept;
        WriteOps(block, lengths_);
        RecycleOps(block);
        return;
    }

    if (!headerPending_) WriteTableCode();
    headerPending_ = false;
    WriteTableHeader(header, out_);
    if (block.audio) ++headers_.audio[size_t(block.channels)];
    else ++headers_.lz;
    if (header.delta) ++headers_.delta;

    audioMode_ = block.audio;
    channelCount_ = block.channels;
    if (block.audio && writerChannel_ >= block.channels) writerChannel_ = 0;
    // Entries past the header's table size are left alone by the decoder's
    // tables but may differ between decoders in the saved lengths.
    std::copy(lengths.begin(), lengths.begin() + size, lengths_.begin());
    prevLengths_ = lengths;
    prevKnown_ = size;

    WriteOps(block, lengths);
    RecycleOps(block);
}

void StreamEncoder::RecycleOps(Block& block) {
    writerChannel_ = block.channelAfter;
    KeepSpare(std::move(block.ops));
    for (auto& more : block.moreOps) KeepSpare(std::move(more));
    block.moreOps.clear();
}

void StreamEncoder::WriteOps(const Block& block, std::span<const uint8_t> lengths) {
    if (block.audio) {
        std::array<std::array<uint16_t, kAudioSymbols>, kMaxChannels> codes{};
        for (int c = 0; c < block.channels; ++c)
            AssignCanonicalCodes(std::span(lengths).subspan(kAudioSymbols * uint32_t(c), kAudioSymbols),
                                 codes[size_t(c)]);
        for (std::span<const Op> part : OpParts(block))
        for (const Op& op : part) {
            uint32_t at = kAudioSymbols * op.second + op.main;
            out_.Put(codes[op.second][op.main], lengths[at]);
        }
    } else {
        std::array<uint16_t, kMainSymbols> mainCodes{};
        std::array<uint16_t, kDistanceSymbols> distanceCodes{};
        std::array<uint16_t, kRepeatSymbols> repeatCodes{};
        AssignCanonicalCodes(std::span(lengths).first(kMainSymbols), mainCodes);
        AssignCanonicalCodes(std::span(lengths).subspan(kDistanceOffset, kDistanceSymbols), distanceCodes);
        AssignCanonicalCodes(std::span(lengths).subspan(kRepeatOffset, kRepeatSymbols), repeatCodes);
        for (std::span<const Op> part : OpParts(block))
        for (const Op& op : part) {
            out_.Put(mainCodes[op.main], lengths[op.main]);
            switch (op.kind) {
                case Op::Recent:
                    out_.Put(repeatCodes[op.second], lengths[kRepeatOffset + op.second]);
                    out_.Put(op.lengthExtra, op.lengthBits);
                    break;
                case Op::Short:
                    out_.Put(op.distanceExtra, op.distanceBits);
                    break;
                case Op::Long:
                    out_.Put(op.lengthExtra, op.lengthBits);
                    out_.Put(distanceCodes[op.second], lengths[kDistanceOffset + op.second]);
                    out_.Put(op.distanceExtra, op.distanceBits);
                    break;
                default:
                    break;
            }
        }
    }
}

}  // namespace archive::pack
