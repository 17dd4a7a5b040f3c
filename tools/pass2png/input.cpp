#include "pass2png/input.h"
#include "pass2png/tones.h"
#include "pass2png/workers.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <numeric>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dsp/apt.h"
#include "dsp/demod.h"
#include "dsp/filter_design.h"

namespace pass2png {
namespace {

constexpr size_t kBlock = 1 << 16;  // frames or bytes read at a time
constexpr double kBandEdge = 2200.0 / apt::kSampleRate;  // cycles a sample

// While the carrier loop has not yet locked on a carrier that has just come up (a pass
// rising out of a long stretch of noise), much of the carrier is in the quadrature, and the
// in-phase part alone would lose the pass's first lines. There the envelope is taken as the
// magnitude of both parts, which does not depend on the loop's phase. Such a stretch shows
// as quadrature power well above the floor the recording's noise keeps it at. Judged a
// tenth of a second at a time, from the first output of each block of audio read on (the
// last tenth of a block's outputs shorter).
class Unlocked {
  public:
    static constexpr size_t kBlockSamples = 480;  // a tenth of a second
    // The next block's power: whether it is to be taken as the magnitude.
    bool judge(double power) {
        floor_ = floor_ < 0 ? power : std::min(floor_ * kFloorRise, power);
        return power > kAbove * floor_;
    }
    static void apply(float* in_phase, const float* quadrature, size_t n) {
        for (size_t i = 0; i < n; ++i)
            in_phase[i] = std::sqrt(in_phase[i] * in_phase[i] + quadrature[i] * quadrature[i]);
    }

  private:
    static constexpr double kFloorRise = 1.002;   // the floor follows the noise up by 2 % a second
    static constexpr double kAbove = 1.5;  // a tenth of a second of noise stays within 10 %
    double floor_ = -1;
};

constexpr int64_t kPieceOutputs = 4 * int64_t(kToneBlock);  // 3.4 s

// The receiver's chain from audio to the envelope (the detector, the magnitude while the
// carrier loop has not locked, the steady tones taken out), for a file and for audio in
// memory alike.
//
// The recording is cut into pieces of a fixed length, each demodulated on a worker of its
// own by a detector started a warm-up before the piece (whose outputs are dropped): by then
// the carrier loop and the filters have settled on what a detector run from the start would
// hold, to a small fraction of a grey level. The pieces fall on the detector's output grid
// (a whole number of its outputs, at an input sample that is one exactly) and on the tone
// finder's blocks, so a piece's outputs are where one detector would put them and its
// tones are cleaned as they would be. The pieces do not depend on the number of workers,
// so neither does the envelope. Which tenths of a second are taken as the magnitude is
// judged in order, by the coordinating thread, between the detection and the cleaning.
class Receiver {
  public:
    // `piece_outputs`: the pieces' length (kPieceOutputs; 0: one piece, one detector over
    // all of the audio).
    explicit Receiver(int rate, int64_t piece_outputs = kPieceOutputs) {
        // Its filters are designed on a worker while the first audio is read. The design
        // is the first task, so a piece's task that waits for it never waits on a task
        // not yet begun.
        designed_ = run_async([this, rate] { fresh_.emplace(rate); }).share();
        const int64_t g = std::gcd<int64_t>(rate, int64_t(apt::kSampleRate));
        period_in_ = rate / g;
        period_out_ = int64_t(apt::kSampleRate) / g;
        piece_out_ = std::lcm<int64_t>(period_out_, piece_outputs > 0 ? piece_outputs : int64_t(1) << 40);
        piece_in_ = piece_out_ / period_out_ * period_in_;
        warm_in_ = (int64_t(std::ceil(kWarmSeconds * rate)) + period_in_ - 1) / period_in_ * period_in_;
        tail_in_ = int64_t(std::ceil(kTailSeconds * rate));
        // The detector is fed a little at a time, so that its buffers stay small, where its
        // resampler's step is a binary fraction (11025, 22050, 44100, 48000 Hz ...) and so
        // its place among the inputs is exact however it is fed; otherwise (8000, 16000 Hz)
        // a whole block read at a time, as one detector reading the file is, so that the
        // place rounds the same.
        feed_ = (period_out_ & (period_out_ - 1)) == 0 ? kFeed : int64_t(1) << 40;
        in_flight_ = worker_count() + 1;
    }
    ~Receiver() {
        if (designed_.valid()) designed_.wait();
        for (auto& p : pieces_) {  // a failure on the way: the workers' tasks end first
            if (p->demodulated.valid()) p->demodulated.wait();
            if (p->cleaned.valid()) p->cleaned.wait();
        }
    }

    // Room for n samples of audio, to be filled and pushed: blocks done with are used again
    // (fresh memory for each would cost more than reading it).
    std::vector<float> buffer(size_t n) {
        std::vector<float> v;
        {
            std::lock_guard<std::mutex> lock(spare_->mutex);
            if (!spare_->blocks.empty()) {
                v = std::move(spare_->blocks.back());
                spare_->blocks.pop_back();
            }
        }
        v.resize(n);
        return v;
    }
    // More audio, as it was read: a block of it. The blocks are shared by the pieces
    // they reach into, not copied.
    bool push(std::vector<float>&& audio, Envelope& env, std::string& error) {
        const int64_t n = int64_t(audio.size());
        if (n == 0) return true;
        std::shared_ptr<Spare> spare = spare_;
        blocks_.push_back({total_in_, std::shared_ptr<const std::vector<float>>(
                                          new std::vector<float>(std::move(audio)),
                                          [spare](const std::vector<float>* v) {
                                              std::unique_ptr<std::vector<float>> own(const_cast<std::vector<float>*>(v));
                                              std::lock_guard<std::mutex> lock(spare->mutex);
                                              if (spare->blocks.size() < kSpareBlocks) spare->blocks.push_back(std::move(*own));
                                          })});
        total_in_ += n;
        while (total_in_ >= (next_ + 1) * piece_in_ + tail_in_) {
            start(false);
            if (!drain(in_flight_, env, error)) return false;
        }
        return true;
    }
    // What the detector still holds, and the envelope closed.
    bool finish(Envelope& env, std::string& error) {
        // The pieces the end of the audio reaches: each runs to the end and is flushed.
        while (next_ == 0 || next_ * piece_in_ < total_in_) {
            start(true);
            if (!drain(in_flight_, env, error)) return false;
        }
        ended_ = true;
        return drain(0, env, error) && env.finish(error);
    }

  private:
    // The carrier loop settles on a pass in a fraction of a second (its time constant is
    // 20 ms): a second leaves no trace of where it started that shows in the picture.
    static constexpr double kWarmSeconds = 1.0;
    static constexpr double kTailSeconds = 0.05;  // past a piece, for its filters' reach
    // The warm-up's last outputs compared with the piece before's (a quarter of a second),
    // and how near they must be, against their rms, for the piece to stand: a detector that
    // has settled agrees to a few parts in a million.
    static constexpr int64_t kCompare = 1200;
    static constexpr int64_t kFeed = 4096;  // audio samples a detector call, where it may be
    static constexpr size_t kWaiting = 4;   // pieces detected and waiting, besides those detecting
    static constexpr double kAgree = 1e-4;

    using Block = std::pair<int64_t, std::shared_ptr<const std::vector<float>>>;
    // Blocks of audio no piece needs any more (a worker may let go of the last).
    struct Spare {
        std::mutex mutex;
        std::vector<std::vector<float>> blocks;
    };
    static constexpr size_t kSpareBlocks = 8;
    std::shared_ptr<Spare> spare_ = std::make_shared<Spare>();
    struct Piece {
        int64_t out_from = 0;              // its first output's place in the envelope
        int64_t from = 0;                  // its first input's place in the recording
        bool to_end = false;               // the detector runs to the audio's end
        // Its audio from the warm-up on (blocks as read, each with its first sample's place
        // in the recording), until its outputs are sure.
        std::vector<Block> audio;
        int64_t warm_from = 0, audio_end = 0;  // the audio it takes, in the recording
        std::vector<int64_t> reads;        // outputs (in the envelope) at the end of a block read
        std::vector<float> in_phase, quadrature;  // its outputs
        std::vector<float> warm_i, warm_q;  // the warm-up's last outputs, to compare
        std::vector<std::pair<int64_t, std::vector<double>>> looks;  // frame, its tones
        std::vector<std::pair<size_t, size_t>> magnitude;  // [from, to) taken as magnitude
        std::vector<std::vector<double>> block_tones;      // per block of its own
        std::future<void> demodulated, cleaned;
        int64_t end() const { return out_from + int64_t(in_phase.size()); }
    };

    void start(bool to_end) {
        auto p = std::make_shared<Piece>();
        const int64_t from = next_ * piece_in_;
        const int64_t warm_from = std::max<int64_t>(0, from - warm_in_);
        const int64_t to = to_end ? total_in_ : (next_ + 1) * piece_in_ + tail_in_;
        p->out_from = next_ * piece_out_;
        p->from = from;
        p->to_end = to_end;
        p->warm_from = warm_from;
        p->audio_end = to;
        for (const Block& b : blocks_)
            if (b.first < to && b.first + int64_t(b.second->size()) > warm_from) p->audio.push_back(b);
        ++next_;
        // What the next piece's warm-up needs stays.
        const int64_t keep_from = next_ * piece_in_ - warm_in_;
        while (!blocks_.empty() && blocks_.front().first + int64_t(blocks_.front().second->size()) <= keep_from)
            blocks_.pop_front();
        Piece* piece = p.get();
        const Receiver* self = this;
        p->demodulated = run_async([piece, self] {
            self->designed_.wait();
            self->detect(*piece, *self->fresh_, piece->warm_from, piece->warm_from / self->period_in_ * self->period_out_);
        });
        pieces_.push_back(std::move(p));
    }

    // The piece's outputs from detector `d`, whose next input is the recording's sample
    // `in` and next output the envelope's `out`; with `at_next`, the detector as it stood
    // at the next piece's first input, and its outputs by then. Runs on a worker; reads only
    // what does not change once the pieces have started.
    void detect(Piece& p, apt::Demodulator d, int64_t in, int64_t out,
                std::optional<apt::Demodulator>* at_next = nullptr, int64_t* at_next_out = nullptr) const {
        // The detector fed a little at a time, so that its buffers stay small.
        std::vector<float> i, q;
        const size_t expected = size_t(double(p.audio_end - in) * double(period_out_) / double(period_in_)) + 64;
        i.reserve(expected);
        q.reserve(expected);
        p.reads.clear();
        p.looks.clear();
        const int64_t end = p.audio_end;
        const int64_t next = p.from + piece_in_;
        // Block by block, so the tenths' grid is known.
        for (const Block& b : p.audio) {
            const int64_t b_end = b.first + int64_t(b.second->size());
            for (int64_t at = std::max(in, b.first); at < std::min(end, b_end);) {
                int64_t to = std::min(end, b_end);
                if (at < next && next < to) to = next;
                for (int64_t a = at; a < to; a += feed_)
                    d.process(b.second->data() + (a - b.first), size_t(std::min(feed_, to - a)), i, q);
                at = to;
                if (to == b_end) p.reads.push_back(out + int64_t(i.size()));
                if (at_next && to == next && next < end) at_next->emplace(d), *at_next_out = out + int64_t(i.size());
            }
        }
        if (p.to_end) d.flush(i, q);
        const size_t from = size_t(std::clamp<int64_t>(p.out_from - out, 0, int64_t(i.size())));
        const size_t to = std::min(i.size(), from + size_t(piece_out_));
        p.in_phase.assign(i.begin() + long(from), i.begin() + long(to));
        p.quadrature.assign(q.begin() + long(from), q.begin() + long(to));
        const size_t compare = size_t(std::min<int64_t>(kCompare, int64_t(from)));
        p.warm_i.assign(i.begin() + long(from - compare), i.begin() + long(from));
        p.warm_q.assign(q.begin() + long(from - compare), q.begin() + long(from));
        const int64_t kept_from = p.out_from, kept_to = p.out_from + int64_t(to - from);
        p.reads.erase(std::remove_if(p.reads.begin(), p.reads.end(),
                                     [&](int64_t r) { return r <= kept_from || r > kept_to; }),
                      p.reads.end());
        // The tone finder's looks that fall in this piece, on its quadrature as detected.
        const size_t n = p.in_phase.size();
        for (size_t b = 0; b < n; b += kToneBlock) {
            const int64_t block = (p.out_from + int64_t(b)) / int64_t(kToneBlock);
            const size_t len = std::min(kToneBlock, n - b);
            if (block % int64_t(kToneLookEvery) == 0 && len >= kShortestToneBlock)
                p.looks.push_back({block / int64_t(kToneLookEvery), find_tones(p.quadrature.data() + b, len)});
        }
    }

    // In order, once the piece is detected: where its warm-up's last outputs are not what
    // the piece before gave there, and the piece before ended on a carrier its loop held
    // (one not yet settled under heavy noise), it is detected again from the detector the
    // piece before left, as one detector would have gone on. Where the piece before ended
    // in noise, or on a carrier its loop had not caught, the piece stands as its own fresh
    // detector gave it: a loop run on through a long stretch of noise wanders off and takes
    // many lines to pull in a carrier that comes up, a fresh one catches it within its
    // second of warm-up.
    void make_sure(Piece& p) {
        if (p.out_from > 0 && held_carrier(tail_i_, tail_q_)) {
            bool same = p.warm_i.size() == size_t(kCompare) && tail_i_.size() == size_t(kCompare);
            double power = 0;
            for (float v : tail_i_) power += double(v) * v;
            const double allowed = kAgree * std::sqrt(power / double(kCompare)) + 1e-12;
            for (size_t k = 0; same && k < size_t(kCompare); ++k)
                same = std::abs(p.warm_i[k] - tail_i_[k]) <= allowed &&
                       std::abs(p.warm_q[k] - tail_q_[k]) <= allowed;
            if (!same) {
                // The piece before stood as its own detector gave it (or, detected again
                // itself, as the one going on from before): that detector, up to this piece.
                if (!chain_) {
                    apt::Demodulator d = *fresh_;
                    int64_t out = previous_from_ / period_in_ * period_out_;
                    std::vector<float> i, q;
                    for (const Block& b : previous_audio_) {
                        const int64_t b_end = std::min(b.first + int64_t(b.second->size()), p.from);
                        for (int64_t a = std::max(previous_from_, b.first); a < b_end; a += feed_) {
                            d.process(b.second->data() + (a - b.first), size_t(std::min(feed_, b_end - a)), i, q);
                            out += int64_t(i.size());
                            i.clear();
                            q.clear();
                        }
                    }
                    chain_.emplace(std::move(d));
                    chain_out_ = out;
                }
                apt::Demodulator d = std::move(*chain_);
                chain_.reset();
                detect(p, std::move(d), p.from, chain_out_, &chain_, &chain_out_);
            } else {
                chain_.reset();
            }
        } else {
            chain_.reset();  // this piece's own detector goes on, not one detected again
        }
        previous_audio_ = std::move(p.audio);
        previous_from_ = p.warm_from;
        const size_t n = p.in_phase.size(), k = std::min(n, size_t(kCompare));
        tail_i_.assign(p.in_phase.end() - long(k), p.in_phase.end());
        tail_q_.assign(p.quadrature.end() - long(k), p.quadrature.end());
    }

    // Whether a detector's outputs carry a carrier its loop holds: one stands still in them,
    // so their mean is a good part of their size; noise, or a carrier the loop turns
    // against, averages out over a quarter of a second to a few hundredths of it.
    static bool held_carrier(const std::vector<float>& i, const std::vector<float>& q) {
        if (i.empty()) return false;
        double si = 0, sq = 0, power = 0;
        for (size_t k = 0; k < i.size(); ++k) {
            si += i[k];
            sq += q[k];
            power += double(i[k]) * i[k] + double(q[k]) * q[k];
        }
        const double n = double(i.size());
        return std::hypot(si / n, sq / n) > kHeld * std::sqrt(power / n);
    }
    static constexpr double kHeld = 0.2;

    static void clean(Piece& p) {
        for (const auto& [from, to] : p.magnitude)
            Unlocked::apply(p.in_phase.data() + from, p.quadrature.data() + from, to - from);
        const size_t n = p.in_phase.size();
        for (size_t b = 0, k = 0; b < n; b += kToneBlock, ++k) {
            const size_t len = std::min(kToneBlock, n - b);
            if (len >= kShortestToneBlock && !p.block_tones[k].empty())
                take_tones(p.in_phase.data() + b, p.quadrature.data() + b, len, p.block_tones[k]);
        }
    }

    static bool ready(const std::future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Takes the pieces along, each in order through its stages: detected; its tenths
    // judged (a tenth may reach into the next piece); cleaned; appended. Returns when no
    // more than `most` are detecting and few enough wait (with 0, when all are appended).
    bool drain(size_t most, Envelope& env, std::string& error) {
        for (;;) {
            while (judged_ < pieces_.size()) {
                Piece& p = *pieces_[judged_];
                if (pieces_.size() - judged_ <= most && !ready(p.demodulated)) break;
                p.demodulated.get();
                make_sure(p);
                judge(p);
                ++judged_;
            }
            const bool all_in = ended_ && judged_ == pieces_.size();
            if (all_in && power_n_ > 0) close_tenth();
            while (handed_ < judged_ && (pieces_[handed_]->end() <= judged_until_ || all_in))
                hand_over(*pieces_[handed_++]);
            const bool wait = most == 0 || pieces_.size() > in_flight_ + kWaiting;
            while (handed_ > 0 && (wait || ready(pieces_.front()->cleaned))) {
                Piece& p = *pieces_.front();
                p.cleaned.get();
                if (!env.append(p.in_phase.data(), p.quadrature.data(), p.in_phase.size(), error))
                    return false;
                pieces_.pop_front();
                --judged_;
                --handed_;
            }
            if (most == 0 ? pieces_.empty()
                          : pieces_.size() - judged_ <= most && pieces_.size() <= in_flight_ + kWaiting)
                return true;
        }
    }

    // The piece's outputs' power, tenth by tenth, on the grid of them.
    void judge(const Piece& p) {
        auto read = p.reads.begin();
        const size_t n = p.quadrature.size();
        const float* q = p.quadrature.data();
        for (size_t i = 0; i < n;) {
            // Up to the end of the tenth, of a block read or of the piece, whichever is first.
            size_t to = std::min(n, i + (Unlocked::kBlockSamples - power_n_));
            if (read != p.reads.end()) to = std::min(to, size_t(*read - p.out_from));
            double power = power_;
            for (size_t k = i; k < to; ++k) power += double(q[k]) * q[k];
            power_ = power;
            power_n_ += to - i;
            i = to;
            if (power_n_ == Unlocked::kBlockSamples) close_tenth();
            if (read != p.reads.end() && p.out_from + int64_t(i) == *read) {
                if (power_n_ > 0) close_tenth();
                ++read;
            }
        }
    }
    void close_tenth() {
        const int64_t from = judged_until_, to = from + int64_t(power_n_);
        if (unlocked_.judge(power_ / double(power_n_))) magnitude_.push_back({from, to});
        power_ = 0;
        power_n_ = 0;
        judged_until_ = to;
    }
    // All of the piece's tenths are judged: its magnitude's stretches and its blocks' tones
    // go with it to be cleaned.
    void hand_over(Piece& r) {
        const int64_t r_end = r.end();
        for (const auto& [from, to] : magnitude_)
            if (to > r.out_from && from < r_end)
                r.magnitude.push_back({size_t(std::max(from, r.out_from) - r.out_from),
                                       size_t(std::min(to, r_end) - r.out_from)});
        while (!magnitude_.empty() && magnitude_.front().second <= r_end) magnitude_.pop_front();
        for (auto& look : r.looks) looks_[look.first] = std::move(look.second);
        const int64_t frame = int64_t(kToneBlock * kToneLookEvery);
        for (int64_t b = r.out_from; b < r_end; b += int64_t(kToneBlock)) {
            const auto t = looks_.find(b / frame);
            r.block_tones.push_back(t == looks_.end() ? std::vector<double>() : t->second);
        }
        looks_.erase(looks_.begin(), looks_.lower_bound(r_end / frame));
        Piece* piece = &r;
        r.cleaned = run_async([piece] { clean(*piece); });
    }

    // A detector as it starts, copied for each piece: its filters are designed once.
    std::optional<apt::Demodulator> fresh_;
    std::shared_future<void> designed_;
    int64_t feed_ = kFeed;  // audio samples a detector call
    int64_t period_in_, period_out_, piece_in_, piece_out_, warm_in_, tail_in_;
    size_t in_flight_;
    std::deque<Block> blocks_;   // the audio a piece yet to start may need
    int64_t total_in_ = 0;
    int64_t next_ = 0;           // the next piece to start
    bool ended_ = false;
    // Started and not yet appended, in order: [0, handed_) being cleaned, [handed_,
    // judged_) judged, the rest detecting.
    std::deque<std::shared_ptr<Piece>> pieces_;
    size_t judged_ = 0, handed_ = 0;
    Unlocked unlocked_;
    double power_ = 0;
    size_t power_n_ = 0;
    int64_t judged_until_ = 0;
    std::deque<std::pair<int64_t, int64_t>> magnitude_;  // judged, not yet handed over
    std::map<int64_t, std::vector<double>> looks_;       // a frame of blocks: its tones
    // What the last piece made sure of left: its last outputs, its audio, and, if it was
    // detected again, its detector at the next piece's first input.
    std::vector<float> tail_i_, tail_q_;
    std::vector<Block> previous_audio_;
    int64_t previous_from_ = 0;
    std::optional<apt::Demodulator> chain_;
    int64_t chain_out_ = 0;
};

bool read_recording(SNDFILE* f, const SF_INFO& info, Envelope& env,
                    const std::function<void(double)>& progress, std::string& error) {
    Receiver receiver(info.samplerate);
    const size_t channels = size_t(info.channels);
    // 16-bit samples are read as they are and scaled here, as libsndfile scales them (by
    // 2^-15, exact): its own conversion costs more than all the rest of the reading.
    const bool pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    std::vector<float> frames(pcm16 ? 0 : kBlock * channels);
    std::vector<short> shorts(pcm16 ? kBlock * channels : 0);
    sf_count_t done = 0;
    for (;;) {
        const sf_count_t got = pcm16 ? sf_readf_short(f, shorts.data(), sf_count_t(kBlock))
                                     : sf_readf_float(f, frames.data(), sf_count_t(kBlock));
        if (got <= 0) break;
        std::vector<float> mono = receiver.buffer(static_cast<size_t>(got));
        if (pcm16) {
            constexpr float kScale = 1.0f / 32768.0f;
            for (size_t i = 0; i < size_t(got); ++i) mono[i] = float(shorts[i * channels]) * kScale;
        } else {
            for (size_t i = 0; i < size_t(got); ++i) {
                const float v = frames[i * channels];
                // A damaged sample (not a number, infinite) costs only itself. Without
                // branches, so the compiler takes several samples at once.
                const float clipped = std::min(std::max(v, -1.0f), 1.0f);
                mono[i] = std::fabs(v) <= std::numeric_limits<float>::max() ? clipped : 0.0f;
            }
        }
        if (!receiver.push(std::move(mono), env, error)) return false;
        done += got;
        if (info.frames > 0) progress(double(done) / double(info.frames));
    }
    return receiver.finish(env, error);
}

bool read_bytes(const std::string& path, Envelope& env,
                const std::function<void(double)>& progress, double size, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Through the band a receiver passes (2200 Hz, as the detector's filter): samples
    // written by a program step from word to word, where a received line never does, and
    // the line sync is found and the words re-gridded as from any recording.
    constexpr int kHalf = 8;
    std::array<float, 2 * kHalf + 1> taps{};
    double total = 0;
    for (int k = -kHalf; k <= kHalf; ++k)
        total += taps[size_t(k + kHalf)] =
            float(2 * kBandEdge * apt::sinc(2 * kBandEdge * k) * apt::kaiser(double(k) / (kHalf + 1)));
    for (float& t : taps) t = float(t / total);
    std::vector<unsigned char> bytes(kBlock);
    // buf[i] is sample (i - kHalf) of the file past those already put out; the file's first
    // and last samples stand for those beyond its ends.
    std::vector<float> buf, out;
    double done = 0;
    size_t got;
    auto put = [&](size_t ready) {  // samples in buf with kHalf after them
        out.resize(ready);
        for (size_t i = 0; i < ready; ++i) {
            float v = 0;
            for (int k = 0; k <= 2 * kHalf; ++k) v += taps[size_t(k)] * buf[i + size_t(k)];
            out[i] = v;
        }
        buf.erase(buf.begin(), buf.begin() + long(ready));
        return env.append(out.data(), ready, error);
    };
    while ((got = std::fread(bytes.data(), 1, kBlock, f.get())) > 0) {
        if (buf.empty()) buf.assign(kHalf, float(bytes[0]));
        buf.insert(buf.end(), bytes.begin(), bytes.begin() + long(got));
        if (!put(buf.size() - 2 * kHalf)) return false;
        done += double(got);
        progress(done / size);
    }
    if (std::ferror(f.get())) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!buf.empty()) {
        buf.insert(buf.end(), kHalf, buf.back());
        if (!put(buf.size() - 2 * kHalf)) return false;
    }
    return env.finish(error);
}

}  // namespace

bool envelope_of_audio(const float* audio, size_t n, int rate, Envelope& env, std::string& error,
                       bool one_piece) {
    Receiver receiver(rate, one_piece ? 0 : kPieceOutputs);
    for (size_t at = 0; at < n; at += kBlock) {
        std::vector<float> block = receiver.buffer(std::min(kBlock, n - at));
        std::copy_n(audio + at, block.size(), block.begin());
        if (!receiver.push(std::move(block), env, error)) return false;
    }
    return receiver.finish(env, error);
}

bool read_input(const std::string& input, Envelope& env, InputFacts& facts,
                const std::function<void(double)>& progress, std::string& error) {
    const bool replay = input.rfind("raw:", 0) == 0;
    facts.path = replay ? input.substr(4) : input;
    struct stat st;
    if (stat(facts.path.c_str(), &st) != 0) {
        error = "cannot read " + facts.path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot read " + facts.path + ": it is a folder";
        return false;
    }
    if (replay) {
        facts.kind = "raw samples at 4800/s";
        facts.seconds = double(st.st_size) / apt::kSampleRate;
        return read_bytes(facts.path, env, progress, double(st.st_size), error);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(facts.path.c_str(), SFM_READ, &info);
    if (f) {
        std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(f, sf_close);
        facts.kind = "recording";
        facts.rate = info.samplerate;
        if (info.samplerate < apt::kMinAudioRate || info.samplerate > apt::kMaxAudioRate) {
            error = facts.path + " is recorded at " + std::to_string(info.samplerate) +
                    " Hz; pass2png takes " + std::to_string(apt::kMinAudioRate) + " to " +
                    std::to_string(apt::kMaxAudioRate) + " Hz";
            return false;
        }
        facts.seconds = double(info.frames) / info.samplerate;
        return read_recording(f, info, env, progress, error);
    }
    if (st.st_size == 0 || st.st_size % apt::kLineSamples != 0) {
        error = facts.path +
                " is neither a recording libsndfile reads nor a capture file (its size is not "
                "a whole number of 2400-sample lines)";
        return false;
    }
    facts.kind = "capture file";
    facts.seconds = double(st.st_size) / apt::kSampleRate;
    return read_bytes(facts.path, env, progress, double(st.st_size), error);
}

}  // namespace pass2png
