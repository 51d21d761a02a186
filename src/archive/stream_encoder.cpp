// The packed-stream coder: parses each member into LZ ops or audio bytes in
// chunks, groups chunks of one kind into blocks while one table header for
// them pays, and writes each block as a table header followed by its codes.
#include "archive/stream_encoder.h"

#include <algorithm>
#include <cmath>

#include "archive/prefix_coder.h"

namespace archive::pack {
namespace {

// The slot tables, symbol counts and table codes come from archive/format.h.
constexpr uint32_t kDistanceOffset = kMainSymbols;
constexpr uint32_t kRepeatOffset = kMainSymbols + kDistanceSymbols;
constexpr uint32_t kChunkSize = 8 * 1024;        // fine enough to follow a module's parts
constexpr uint32_t kFastChunkSize = 32 * 1024;   // the fast method weighs its choices less often
constexpr size_t kMaxBlockOps = 1u << 22;
constexpr size_t kSpareOpBuffers = 8;
constexpr size_t kHistoryLimit = size_t(64) << 20;   // bytes of a solid stream kept before cutting
constexpr int kQuickDepth = 2;
constexpr int kFastHashBits = 15;   // small enough to stay in cache
constexpr int kBestHashBits = 17;
constexpr uint32_t kQuickNice = 16;
constexpr int kBestDepth = 16;
constexpr uint32_t kBestNice = 128;
// A match at least this long is taken without looking one byte further.
constexpr uint32_t kLazyLimit = 32;
// The quick parse enters only this many positions of a longer match into
// the hash chains.
constexpr uint32_t kQuickInsert = 8;
constexpr uint32_t kMissesBeforeSkipping = 16;
// Bits per byte below which audio mode is taken without trying LZ: sound
// that predicts this well is rarely beaten by repeats, unless the chunk
// mixes sound with other data (a module's patterns between its samples). Below
// kAudioMaybeRepeats bits per byte the data is so regular (runs, silence)
// that LZ may well do better, and it is tried all the same.
constexpr uint64_t kAudioMaybeRepeats = 2;
constexpr uint64_t kAudioSurelyPaysFast = 7;
constexpr uint64_t kAudioSurelyPaysBest = 0;   // the best method always tries LZ too

uint32_t LengthSlot(uint32_t code) {   // code 0..255
    uint32_t slot = 27;
    while (kLengthBase[slot] > code) --slot;
    return slot;
}

// Slot of a distance minus one (0 .. 1 MiB - 1).
uint32_t DistanceSlot(uint32_t v) {
    if (v < 4) return v;
    if (v >= 0x40000) return 36 + ((v - 0x40000) >> 16);
    uint32_t bits = 31 - uint32_t(__builtin_clz(v));
    return 2 * bits + ((v >> (bits - 1)) & 1);
}

uint32_t DistanceBase(uint32_t slot) {
    if (slot < 4) return slot;
    if (slot >= 36) return 0x40000 + ((slot - 36) << 16);
    uint32_t bits = slot / 2;
    return (2u + (slot & 1)) << (bits - 1);
}

uint32_t ShortSlot(uint32_t v) {   // distance minus one, 0..255
    uint32_t slot = 7;
    while (kShortBase[slot] > v) --slot;
    return slot;
}

void SetLengthCode(uint32_t code, Op& op) {
    uint32_t slot = LengthSlot(code);
    op.second = uint8_t(slot);
    op.lengthBits = kLengthExtra[slot];
    op.lengthExtra = uint16_t(code - kLengthBase[slot]);
}

double Entropy(const std::array<uint32_t, 256>& counts, uint32_t total) {
    double bits = 0;
    for (uint32_t c : counts)
        if (c) bits -= c * std::log2(double(c) / total);
    return bits / total;
}

uint64_t BlockBits(const Block& block, const std::array<uint8_t, kMaxLengths>& lengths) {
    uint32_t size = block.TableSize();
    std::span<const uint32_t> f(block.frequencies.data(), size);
    std::span<const uint8_t> l(lengths.data(), size);
    return CodedBits(f, l) + block.extraBits + MakeTableHeader(block.audio, block.channels, l, {}).bits;
}

uint64_t EstimateBits(const Block& block) { return BlockBits(block, BlockLengths(block)); }

// The ops of a block and of the chunks merged into it, in order.
std::vector<std::span<const Op>> OpParts(const Block& block) {
    std::vector<std::span<const Op>> parts{block.ops};
    for (const auto& more : block.moreOps) parts.emplace_back(more);
    return parts;
}

}  // namespace

bool MakeMatchOp(const LzState& state, uint32_t length, uint32_t distance, Op& op) {
    op = Op{};
    if (length != 0 && length == state.repeatLength && distance == state.repeatDistance) {
        op.kind = Op::Repeat;
        op.main = 256;
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (state.Recent(i) != distance) continue;
        uint32_t bonus = RecentLengthBonus(distance);
        if (length >= 2 + bonus && length - 2 - bonus <= 255) {
            op.kind = Op::Recent;
            op.main = uint16_t(257 + i);
            SetLengthCode(length - 2 - bonus, op);
            return true;
        }
        break;
    }
    if (length == 2 && distance >= 1 && distance <= 256) {
        uint32_t slot = ShortSlot(distance - 1);
        op.kind = Op::Short;
        op.main = uint16_t(261 + slot);
        op.distanceBits = kShortExtra[slot];
        op.distanceExtra = distance - 1 - kShortBase[slot];
        return true;
    }
    uint32_t bonus = LongLengthBonus(distance);
    if (distance >= 1 && distance <= kMaxDistance && length >= 3 + bonus && length - 3 - bonus <= 255) {
        op.kind = Op::Long;
        SetLengthCode(length - 3 - bonus, op);
        op.main = uint16_t(270 + op.second);
        uint32_t slot = DistanceSlot(distance - 1);
        op.second = uint8_t(slot);   // the distance slot; the length slot lives in `main`
        op.distanceBits = kDistanceExtra[slot];
        op.distanceExtra = distance - 1 - DistanceBase(slot);
        return true;
    }
    return false;
}

std::array<uint8_t, kMaxLengths> BlockLengths(const Block& block) {
    std::array<uint8_t, kMaxLengths> lengths{};
    auto build = [&](uint32_t offset, uint32_t count, int tableCode) {
        std::vector<uint32_t> f(block.frequencies.begin() + offset, block.frequencies.begin() + offset + count);
        if (tableCode >= 0 && f[size_t(tableCode)] == 0) f[size_t(tableCode)] = 1;
        BuildCodeLengths(f, std::span(lengths).subspan(offset, count));
    };
    if (block.audio) {
        for (int c = 0; c < block.channels; ++c) build(kAudioTableSymbols * uint32_t(c), kAudioTableSymbols, 256);
    } else {
        build(0, kMainSymbols, kTableCode);
        build(kDistanceOffset, 48, -1);
        build(kRepeatOffset, 28, -1);
    }
    return lengths;
}

StreamEncoder::StreamEncoder(Effort effort) : effort_(effort) {
    mainCost_.fill(8);
    for (uint32_t s = 256; s < kMainSymbols; ++s) mainCost_[s] = 7;
    distanceCost_.fill(5);
    repeatCost_.fill(4);
}

void StreamEncoder::SetFinderEffort() {
    if (effort_ == Effort::Best)
        finder_.SetEffort(kBestDepth, kBestNice);
    else
        finder_.SetEffort(kQuickDepth, kQuickNice);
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
    prevKnown_ = kMaxLengths;
    lengths_.fill(0);
    writerChannel_ = 0;
}

void StreamEncoder::PrepareBuffer(std::span<const uint8_t> data, bool continuation) {
    // A continuing member is appended to the history, whose hash chains stay
    // valid; only when the history grows large is it cut to the last window
    // and the chains rebuilt over that.
    if (continuation && buffer_.size() + data.size() <= kHistoryLimit) {
        memberStart_ = uint32_t(buffer_.size());
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        finder_.Rebind(buffer_);
        return;
    }
    if (continuation) {
        size_t keep = std::min<size_t>(buffer_.size(), kMaxDistance);
        buffer_.erase(buffer_.begin(), buffer_.end() - ptrdiff_t(keep));
    } else {
        buffer_.clear();
    }
    memberStart_ = uint32_t(buffer_.size());
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    finder_.Reset(buffer_, kQuickDepth, kQuickNice, effort_ == Effort::Best ? kBestHashBits : kFastHashBits);
    SetFinderEffort();
    for (uint32_t p = 0; p < memberStart_; ++p) finder_.Insert(p);
}

int32_t StreamEncoder::OpCost(const Op& op) const {
    int32_t bits = mainCost_[op.main] + op.lengthBits + op.distanceBits;
    if (op.kind == Op::Recent) bits += repeatCost_[op.second];
    if (op.kind == Op::Long) bits += distanceCost_[op.second];
    return bits;
}

void StreamEncoder::Consider(uint32_t length, uint32_t distance, Candidate& best) const {
    Op op;
    if (length < 2 || !MakeMatchOp(lz_, length, distance, op)) return;
    int32_t score = int32_t(length) * literalCost_ - OpCost(op);
    if (score > best.score) best = {length, distance, score, op};
}

StreamEncoder::Candidate StreamEncoder::FindBest(uint32_t pos) const {
    Candidate best;
    uint32_t remaining = uint32_t(buffer_.size()) - pos;
    if (remaining < 2) return best;
    for (int i = 0; i < 4; ++i) {
        uint32_t d = lz_.Recent(i);
        if (d == 0 || d > pos) continue;
        uint32_t limit = std::min(remaining, 257 + RecentLengthBonus(d));
        uint32_t length = finder_.CommonLength(pos - d, pos, limit);
        Consider(length, d, best);
        if (d == lz_.repeatDistance && length > lz_.repeatLength) Consider(lz_.repeatLength, d, best);
    }
    Match m = finder_.Longest(pos, remaining);
    if (m.length != 0) Consider(m.length, m.distance, best);
    if (best.length < 3 && effort_ == Effort::Best) {   // two-byte matches pay little for their lookup
        uint32_t d = finder_.ShortDistance(pos);
        if (d != 0) Consider(2, d, best);
    }
    return best;
}

void StreamEncoder::EmitLiteral(uint32_t pos, Block& block) {
    Op op;
    op.main = buffer_[pos];
    block.ops.push_back(op);
    ++block.frequencies[op.main];
}

void StreamEncoder::EmitMatch(const Candidate& match, Block& block) {
    const Op& op = match.op;
    block.ops.push_back(op);
    ++block.frequencies[op.main];
    if (op.kind == Op::Recent) ++block.frequencies[kRepeatOffset + op.second];
    if (op.kind == Op::Long) ++block.frequencies[kDistanceOffset + op.second];
    block.extraBits += op.lengthBits + op.distanceBits;
    // Every match kind, the repeat code too, moves the decoder's distances on.
    lz_.Push(match.length, match.distance);
}

void StreamEncoder::ParseLz(uint32_t from, uint32_t to, bool quick, Block& block) {
    const bool lazy = effort_ == Effort::Best && !quick;
    if (quick) finder_.SetEffort(kQuickDepth, kQuickNice);
    block.ops = TakeOpsBuffer();
    const bool skipping = effort_ == Effort::Fast || quick;
    uint32_t pos = from;
    uint32_t misses = 0;   // searches in a row that found nothing
    bool haveCurrent = false;
    Candidate current;
    while (pos < to) {
        finder_.Prefetch(pos + 1);
        if (!haveCurrent) {
            current = FindBest(pos);
            finder_.Insert(pos);
        }
        haveCurrent = false;
        if (current.score <= 0) {
            EmitLiteral(pos, block);
            ++pos;
            // The quick parse steps over data that keeps failing to match,
            // sending longer and longer stretches as literals unsearched.
            if (skipping && ++misses > kMissesBeforeSkipping) {
                uint32_t skip = std::min((misses - kMissesBeforeSkipping) >> 3, to - pos);
                for (uint32_t end = pos + skip; pos < end; ++pos) EmitLiteral(pos, block);
            }
            continue;
        }
        misses = 0;
        uint32_t inserted = pos + 1;
        if (lazy && current.length < kLazyLimit && pos + 1 < to) {
            Candidate next = FindBest(pos + 1);
            finder_.Insert(pos + 1);
            if (next.score > current.score + mainCost_[buffer_[pos]]) {
                EmitLiteral(pos, block);
                ++pos;
                current = next;
                haveCurrent = true;
                continue;
            }
            inserted = pos + 2;
        }
        EmitMatch(current, block);
        uint32_t stop = pos + current.length;
        if (!lazy && current.length > kQuickInsert) stop = pos + kQuickInsert;
        for (uint32_t p = inserted; p < stop; ++p) finder_.Insert(p);
        pos += current.length;
    }
    block.end = pos;
    block.channelAfter = audio_.channelIndex;
    if (quick) SetFinderEffort();
}

void StreamEncoder::UpdateCosts(const Block& chunk) {
    // Statistics of recent chunks, older ones weighing less, steady enough
    // for choosing between codes.
    Block& recent = costStatistics_;
    for (uint32_t i = 0; i < kLzSymbols; ++i)
        recent.frequencies[i] = recent.frequencies[i] - recent.frequencies[i] / 4 + chunk.frequencies[i];
    const Block& block = recent;
    std::array<uint8_t, kMaxLengths> lengths = BlockLengths(block);
    auto cost = [](uint8_t length) { return uint8_t(length ? length : 13); };
    uint64_t literalBits = 0, literals = 0;
    for (uint32_t s = 0; s < kMainSymbols; ++s) {
        mainCost_[s] = cost(lengths[s]);
        if (s < 256) {
            literalBits += uint64_t(block.frequencies[s]) * mainCost_[s];
            literals += block.frequencies[s];
        }
    }
    for (uint32_t s = 0; s < 48; ++s) distanceCost_[s] = cost(lengths[kDistanceOffset + s]);
    for (uint32_t s = 0; s < 28; ++s) repeatCost_[s] = cost(lengths[kRepeatOffset + s]);
    literalCost_ = literals ? int32_t((literalBits + literals / 2) / literals) : 8;
    literalCost_ = std::clamp(literalCost_, 2, 9);
}

int StreamEncoder::AudioStride(uint32_t from, uint32_t to) const {
    // Sampled sound changes slowly from one sample of a channel to the next:
    // the differences at some channel stride are far more predictable than
    // the bytes themselves.
    uint32_t start = std::max(from, 4u);
    if (to < start + 64) return 0;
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
    double bestBits = raw - (effort_ == Effort::Best ? 0.05 : 0.5);
    for (int i = 0; i < 3; ++i) {
        double bits = Entropy(counts[size_t(i + 1)], total);
        if (bits < bestBits) {
            bestBits = bits;
            best = strides[i];
        }
    }
    return best;
}

uint64_t StreamEncoder::AudioTrialBits(uint32_t from, uint32_t to, int channels, bool continuesBlock) const {
    AudioState state = audio_;
    int32_t index = state.channelIndex < channels ? state.channelIndex : 0;
    Block trial;
    trial.audio = true;
    trial.channels = channels;
    for (uint32_t p = from; p < to; ++p) {
        uint8_t s = EncodeAudioByte(state.channels[size_t(index)], state.neighbourDelta, buffer_[p]);
        ++trial.frequencies[kAudioTableSymbols * uint32_t(index) + s];
        if (++index == channels) index = 0;
    }
    std::array<uint8_t, kMaxLengths> lengths = BlockLengths(trial);
    uint64_t bits = BlockBits(trial, lengths);
    if (continuesBlock)
        bits -= MakeTableHeader(true, channels, std::span(lengths).first(trial.TableSize()), {}).bits;
    return bits;
}

void StreamEncoder::CodeAudio(uint32_t from, uint32_t to, int channels, Block& block) {
    block.ops = TakeOpsBuffer();
    block.audio = true;
    block.channels = channels;
    if (audio_.channelIndex >= channels) audio_.channelIndex = 0;
    for (uint32_t p = from; p < to; ++p) {
        int32_t index = audio_.channelIndex;
        Op op;
        op.kind = Op::Audio;
        op.second = uint8_t(index);
        op.main = EncodeAudioByte(audio_.channels[size_t(index)], audio_.neighbourDelta, buffer_[p]);
        block.ops.push_back(op);
        ++block.frequencies[kAudioTableSymbols * uint32_t(index) + op.main];
        if (++audio_.channelIndex == channels) audio_.channelIndex = 0;
    }
    block.end = to;
    block.channelAfter = audio_.channelIndex;
}

Block StreamEncoder::AnalyseChunk(uint32_t from, uint32_t to, const Block* pending) {
    int stride = AudioStride(from, to);
    if (stride == 0) {
        Block lzBlock;
        ParseLz(from, to, false, lzBlock);
        UpdateCosts(lzBlock);
        return lzBlock;
    }

    // Compare like with like: each candidate pays for a table header unless
    // it would continue the block before it.
    auto continues = [&](bool audio, int channels) {
        return pending && pending->audio == audio && (!audio || pending->channels == channels);
    };
    uint64_t audioBits = UINT64_MAX;
    int audioChannels = 0;
    for (int channels = 1; channels <= 4; ++channels) {
        if (effort_ == Effort::Fast && channels != stride) continue;
        uint64_t bits = AudioTrialBits(from, to, channels, continues(true, channels));
        if (bits < audioBits) {
            audioBits = bits;
            audioChannels = channels;
        }
    }
    Block block;
    uint64_t sure = effort_ == Effort::Fast ? kAudioSurelyPaysFast : kAudioSurelyPaysBest;
    if (audioBits < sure * (to - from) && audioBits >= kAudioMaybeRepeats * (to - from)) {
        // Later matches into sound are rare; the fast method leaves it out of
        // the hash chains.
        if (effort_ == Effort::Best)
            for (uint32_t p = from; p < to; ++p) finder_.Insert(p);
        CodeAudio(from, to, audioChannels, block);
        return block;
    }

    // Sound-like data rarely repeats, so a quick LZ parse is enough to tell.
    LzState before = lz_;
    ParseLz(from, to, true, block);
    uint64_t lzBits = EstimateBits(block);
    if (continues(false, 1)) {
        std::array<uint8_t, kMaxLengths> lengths = BlockLengths(block);
        lzBits -= MakeTableHeader(false, 1, std::span(lengths).first(kLzSymbols), {}).bits;
    }
    if (lzBits <= audioBits) {
        UpdateCosts(block);
        return block;
    }
    lz_ = before;
    spareOps_.push_back(std::move(block.ops));
    Block audioBlock;
    CodeAudio(from, block.end, audioChannels, audioBlock);
    return audioBlock;
}

bool StreamEncoder::MergePays(const Block& pending, const Block& chunk) const {
    if (pending.audio != chunk.audio || pending.channels != chunk.channels) return false;
    size_t ops = chunk.ops.size() + pending.ops.size();
    for (const auto& more : pending.moreOps) ops += more.size();
    if (ops > kMaxBlockOps) return false;
    Block merged;
    merged.audio = pending.audio;
    merged.channels = pending.channels;
    merged.extraBits = pending.extraBits + chunk.extraBits;
    for (size_t i = 0; i < kMaxLengths; ++i) merged.frequencies[i] = pending.frequencies[i] + chunk.frequencies[i];
    return EstimateBits(merged) <= EstimateBits(pending) + EstimateBits(chunk) + 8;
}

void StreamEncoder::Merge(Block& pending, Block&& chunk) {
    pending.moreOps.push_back(std::move(chunk.ops));
    for (size_t i = 0; i < kMaxLengths; ++i) pending.frequencies[i] += chunk.frequencies[i];
    pending.extraBits += chunk.extraBits;
    pending.end = chunk.end;
    pending.channelAfter = chunk.channelAfter;
}

void StreamEncoder::WriteTableCode(BitWriter& out) const {
    if (audioMode_) {
        std::span<const uint8_t> table(lengths_.data() + kAudioTableSymbols * uint32_t(writerChannel_),
                                       kAudioTableSymbols);
        std::array<uint16_t, kAudioTableSymbols> codes{};
        AssignCanonicalCodes(table, codes);
        out.Put(codes[kAudioTableCode], table[kAudioTableCode]);
    } else {
        std::span<const uint8_t> table(lengths_.data(), kMainSymbols);
        std::array<uint16_t, kMainSymbols> codes{};
        AssignCanonicalCodes(table, codes);
        out.Put(codes[kTableCode], table[kTableCode]);
    }
}

// At the end of a member the decoder may decode one more symbol and, if it is
// the table code, read a table header. One harmless symbol here keeps the
// padding bits from ever being taken for one.
void StreamEncoder::WriteEndPad(BitWriter& out) const {
    uint32_t offset = audioMode_ ? kAudioTableSymbols * uint32_t(writerChannel_) : 0;
    uint32_t count = audioMode_ ? kAudioTableSymbols : kMainSymbols;
    uint32_t tableCode = audioMode_ ? kAudioTableCode : kTableCode;
    std::span<const uint8_t> table(lengths_.data() + offset, count);
    uint32_t pick = count;
    for (uint32_t s = 0; s < count; ++s)
        if (s != tableCode && table[s] != 0 && (pick == count || table[s] < table[pick])) pick = s;
    if (pick == count) return;
    std::vector<uint16_t> codes(count);
    AssignCanonicalCodes(table, codes);
    out.Put(codes[pick], table[pick]);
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

void StreamEncoder::WriteBlock(Block& block, BitWriter& out) {
    std::array<uint8_t, kMaxLengths> lengths = BlockLengths(block);
    uint32_t size = block.TableSize();
    std::span<const uint8_t> previous;
    if (size <= prevKnown_) previous = std::span<const uint8_t>(prevLengths_).first(size);
    TableHeader header = MakeTableHeader(block.audio, block.channels, std::span(lengths).first(size), previous);

    if (TablesInForceServe(block, lengths, header.bits)) {
        // Go on with the tables the stream already has, for instance those a
        // solid member inherits from the member before it.
        ++headers_.kept;
        WriteOps(block, lengths_, out);
        RecycleOps(block);
        return;
    }

    if (!headerPending_) WriteTableCode(out);
    headerPending_ = false;
    WriteTableHeader(header, out);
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

    WriteOps(block, lengths, out);
    RecycleOps(block);
}

void StreamEncoder::RecycleOps(Block& block) {
    writerChannel_ = block.channelAfter;
    spareOps_.push_back(std::move(block.ops));
    for (auto& more : block.moreOps)
        if (spareOps_.size() < kSpareOpBuffers) spareOps_.push_back(std::move(more));
    block.moreOps.clear();
}

void StreamEncoder::WriteOps(const Block& block, std::span<const uint8_t> lengths, BitWriter& out) const {
    if (block.audio) {
        std::array<std::array<uint16_t, kAudioTableSymbols>, 4> codes{};
        for (int c = 0; c < block.channels; ++c)
            AssignCanonicalCodes(std::span(lengths).subspan(kAudioTableSymbols * uint32_t(c), kAudioTableSymbols),
                                 codes[size_t(c)]);
        for (std::span<const Op> part : OpParts(block))
        for (const Op& op : part) {
            uint32_t at = kAudioTableSymbols * op.second + op.main;
            out.Put(codes[op.second][op.main], lengths[at]);
        }
    } else {
        std::array<uint16_t, kMainSymbols> mainCodes{};
        std::array<uint16_t, 48> distanceCodes{};
        std::array<uint16_t, 28> repeatCodes{};
        AssignCanonicalCodes(std::span(lengths).first(kMainSymbols), mainCodes);
        AssignCanonicalCodes(std::span(lengths).subspan(kDistanceOffset, 48), distanceCodes);
        AssignCanonicalCodes(std::span(lengths).subspan(kRepeatOffset, 28), repeatCodes);
        for (std::span<const Op> part : OpParts(block))
        for (const Op& op : part) {
            out.Put(mainCodes[op.main], lengths[op.main]);
            switch (op.kind) {
                case Op::Recent:
                    out.Put(repeatCodes[op.second], lengths[kRepeatOffset + op.second]);
                    out.Put(op.lengthExtra, op.lengthBits);
                    break;
                case Op::Short:
                    out.Put(op.distanceExtra, op.distanceBits);
                    break;
                case Op::Long:
                    out.Put(op.lengthExtra, op.lengthBits);
                    out.Put(distanceCodes[op.second], lengths[kDistanceOffset + op.second]);
                    out.Put(op.distanceExtra, op.distanceBits);
                    break;
                default:
                    break;
            }
        }
    }
}

std::vector<uint8_t> StreamEncoder::EncodeMember(std::span<const uint8_t> data, bool continuation) {
    if (!continuation) ResetState();
    PrepareBuffer(data, continuation);
    headerPending_ = !continuation;
    BitWriter out;
    if (data.empty()) {
        // A member that starts a stream still carries tables for the members
        // after it; one that continues a stream needs no bits at all.
        if (continuation) return {};
        Block empty;
        WriteBlock(empty, out);
        WriteEndPad(out);
        return out.TakeBytes();
    }

    uint32_t pos = memberStart_;
    const uint32_t end = uint32_t(buffer_.size());
    Block pending;
    bool havePending = false;
    while (pos < end) {
        uint32_t chunkSize = effort_ == Effort::Best ? kChunkSize : kFastChunkSize;
        uint32_t to = std::min<uint32_t>(pos + chunkSize, end);
        Block chunk = AnalyseChunk(pos, to, havePending ? &pending : nullptr);
        pos = chunk.end;
        if (havePending && MergePays(pending, chunk)) {
            Merge(pending, std::move(chunk));
            continue;
        }
        if (havePending) WriteBlock(pending, out);
        pending = std::move(chunk);
        havePending = true;
    }
    WriteBlock(pending, out);
    WriteEndPad(out);
    return out.TakeBytes();
}

}  // namespace archive::pack
