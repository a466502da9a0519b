/*
 * Deflates a batch of blocks by having the calling thread and the workers draw indexes from one
 * shared counter. The caller fills the inputs, then compress() resets the counter under mutex_,
 * raises batch_ to wake the workers and runs the same work() loop itself. It returns after the
 * last worker has reported in, so the outputs can then be read without the lock.
 */
#include "backup/block_deflater.h"

#include <zlib.h>

// One thread's zlib stream, reset for each block.
struct BlockDeflater::Compressor {
    explicit Compressor(int level) { ready = deflateInit(&zs, level) == Z_OK; }
    ~Compressor() {
        if (ready) deflateEnd(&zs);
    }
    // zlib's internal state points back at its z_stream, so a Compressor must keep one address.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The block's stream, or outputSize 0 when it would not fit in the
    // output room (the input is then stored). False when zlib failed.
    bool compress(Block& block, size_t room) {
        if (deflateReset(&zs) != Z_OK) return false;
        zs.next_in = block.input.data();
        zs.avail_in = uInt(block.inputSize);
        zs.next_out = block.output.data();
        zs.avail_out = uInt(room);
        const int rc = deflate(&zs, Z_FINISH);
        if (rc == Z_STREAM_END) {
            // With room 1000 and avail_out 300 left over, the stream is 700 bytes.
            block.outputSize = room - zs.avail_out;
            return true;
        }
        block.outputSize = 0;
        return rc == Z_OK || rc == Z_BUF_ERROR;  // the stream did not fit
    }

    z_stream zs{};
    bool ready = false;
};

namespace {

// Blocks a batch holds for each thread: enough that no thread waits long for
// the slowest block of a batch.
constexpr size_t blocksPerThread = 4;

}  // namespace

BlockDeflater::BlockDeflater(int level, int threads, size_t blockBytes) : blockBytes_(blockBytes) {
    if (threads < 1) threads = 1;
    blocks_.resize(size_t(threads) * blocksPerThread);
    for (Block& block : blocks_) {
        block.input.resize(blockBytes);
        block.output.resize(blockBytes);
    }
    ready_ = true;
    for (int i = 0; i < threads; ++i) {
        compressors_.push_back(std::make_unique<Compressor>(level));
        ready_ = ready_ && compressors_.back()->ready;
    }
    if (!ready_) return;
    // Compressor 0 is the caller's, so workers start at 1; one thread means no workers.
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { serve(size_t(i)); });
}

BlockDeflater::~BlockDeflater() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or a worker about to sleep could miss the wake-up and join() would
        // hang.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool BlockDeflater::work(Compressor& compressor) {
    bool ok = true;
    for (;;) {
        size_t i;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= count_) break;
            i = next_++;
        }
        // compress() stands left of && so that a block is still compressed after an earlier
        // failure.
        ok = compressor.compress(blocks_[i], blockBytes_) && ok;
    }
    return ok;
}

void BlockDeflater::serve(size_t worker) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing batch numbers lets a worker that starts late, or wakes spuriously, still
            // act correctly.
            wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
            if (stopping_) return;
            seen = batch_;
        }
        const bool ok = work(*compressors_[worker]);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ok) failed_ = true;
        if (--busy_ == 0) done_.notify_one();
    }
}

bool BlockDeflater::compress(size_t count) {
    if (!ready_) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = count < blocks_.size() ? count : blocks_.size();
        next_ = 0;
        failed_ = false;
        // Every worker counts down once per batch, even one that got no block, so none can skip a
        // batch.
        busy_ = workers_.size();
        batch_ += 1;
    }
    wake_.notify_all();
    const bool ok = work(*compressors_[0]);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    return ok && !failed_;
}
