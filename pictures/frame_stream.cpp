// SPDX-License-Identifier: GPL-3.0-or-later
// A long animation decoded as it plays, on a thread of its own, a bounded distance ahead.
#include "common/log.hpp"
#include "pictures/decoding.hpp"
#include "pictures/picture.hpp"

#include <QLoggingCategory>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

namespace zantiv {

using decoding::beyond_pixel_limit;
using decoding::frame_bytes;
using decoding::paint_ready;

struct FrameStream::State {
    const QByteArray gif; // written before the thread starts, then only read
    // Set once the stream is let go: the reader runs dry, so the frame in hand is given up.
    std::atomic<bool> cut{false};

    mutable std::mutex mutex;     // guards everything below
    std::condition_variable room; // the queue has room again, or the stream is stopping
    std::deque<Frame> ahead;
    long long ahead_bytes = 0;
    bool stop = false;
    bool ended = false;
    // Given back to the decode budget when the stream and its thread are gone.
    DecodeBudget::Reservation memory;

    State(QByteArray bytes, DecodeBudget::Reservation reserved)
        : gif(std::move(bytes)), memory(std::move(reserved)) {}

    // Waits until a frame of `bytes` fits the look-ahead (an empty queue always takes one
    // frame); false when the stream is stopping.
    bool wait_for_room(long long bytes) {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] {
            return stop || ahead.empty() ||
                   (ahead.size() < stream_lookahead_frames &&
                    ahead_bytes + bytes <= stream_lookahead_bytes);
        });
        return !stop;
    }

    // Queues `frame` once it fits the look-ahead; false when the stream is stopping.
    bool put(Frame frame) {
        const long long bytes = frame_bytes(frame.image);
        if (!wait_for_room(bytes)) {
            return false;
        }
        const std::lock_guard lock(mutex);
        if (stop) {
            return false;
        }
        ahead_bytes += bytes;
        ahead.push_back(std::move(frame));
        return true;
    }

    bool stopping() const {
        const std::lock_guard lock(mutex);
        return stop;
    }

    // The decoding thread.
    void run() {
        decode();
        if (stopping()) {
            // Said as the thread ends, which the stream's last owner waits for.
            qCDebug(log::pictures) << "long animation let go, its decoding thread ends";
        }
    }

    // Frame after frame, from the second on, then round again, until the stream stops.
    void decode() {
        bool first_round = true;
        long long last_frame_bytes = 0; // the frames of a GIF are all the size of its canvas
        while (!stopping()) {
            decoding::FrameReader frames(gif, "gif", &cut);
            if (!frames.is_open()) {
                break;
            }
            QImageReader& reader = frames.qt();
            int index = 0;
            while (reader.canRead()) {
                // Room first, then decoding: a decoded frame never waits beside a full queue,
                // so the stream holds the reader's canvas and the look-ahead, no more.
                if (!wait_for_room(last_frame_bytes)) {
                    return;
                }
                QImage image = reader.read();
                if (image.isNull() || beyond_pixel_limit(image)) {
                    break;
                }
                if (first_round && index == 0) {
                    ++index; // on show already
                    continue;
                }
                Frame frame{index, paint_ready(image)};
                last_frame_bytes = frame_bytes(frame.image);
                if (!put(std::move(frame))) {
                    return;
                }
                ++index;
            }
            // A round of fewer than two frames has nothing to play.
            if (index < 2) {
                break;
            }
            first_round = false;
        }
        const std::lock_guard lock(mutex);
        ended = true;
    }
};

FrameStream::FrameStream(QByteArray gif, DecodeBudget::Reservation memory)
    : state_(std::make_shared<State>(std::move(gif), std::move(memory))) {
    try {
        thread_ = std::thread([state = state_] {
            try {
                state->run();
            } catch (...) {
                // Only allocation can throw in there: the animation stops where it is.
                const std::lock_guard lock(state->mutex);
                state->ended = true;
            }
        });
    } catch (const std::system_error&) {
        state_->ended = true; // no thread: the first frame stays up
    }
}

FrameStream::~FrameStream() {
    state_->cut = true;
    {
        const std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->room.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::optional<FrameStream::Frame> FrameStream::take() {
    std::optional<Frame> next;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->ahead.empty()) {
            return next;
        }
        next = std::move(state_->ahead.front());
        state_->ahead.pop_front();
        state_->ahead_bytes -= frame_bytes(next->image);
    }
    state_->room.notify_one();
    return next;
}

bool FrameStream::ended() const {
    const std::lock_guard lock(state_->mutex);
    return state_->ended && state_->ahead.empty();
}

} // namespace zantiv
