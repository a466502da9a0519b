// BlockDeflater: compresses the blocks of a backup archive's data section,
// many at a time, on several threads.
//
// Each block is one complete zlib stream of its own input (the section's
// format, backup_file.h), so the blocks of a batch do not depend on each
// other: compressed in parallel, each comes out as one thread compressing it
// alone would make it, and the archive is byte for byte the same.
//
// Invariants
//  - A batch holds at most `capacity()` blocks of at most blockBytes bytes;
//    after compress(), block i holds either its zlib stream (stored() false)
//    or, where the stream would not fit in blockBytes, its input as it is.
//  - The worker threads touch only their own zlib stream and the blocks the
//    batch hands them; nothing of the program. They live as long as the
//    object and wait between batches.
//
// Used by one thread (the one that owns it) at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BlockDeflater {
public:
    // level: zlib's; threads: how many threads compress, the caller's
    // included (at least 1).
    BlockDeflater(int level, int threads, size_t blockBytes);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // False when zlib could not be made ready.
    bool ready() const { return ready_; }
    size_t capacity() const { return blocks_.size(); }

    // The input room of block i (blockBytes), and its size once filled.
    unsigned char* input(size_t i) { return blocks_[i].input.data(); }
    void setInputSize(size_t i, size_t size) { blocks_[i].inputSize = size; }

    // Compresses blocks [0, count); false when zlib failed on one.
    bool compress(size_t count);

    // After compress(): what to write for block i.
    bool stored(size_t i) const { return blocks_[i].outputSize == 0; }
    const unsigned char* bytes(size_t i) const {
        return stored(i) ? blocks_[i].input.data() : blocks_[i].output.data();
    }
    size_t size(size_t i) const { return stored(i) ? blocks_[i].inputSize : blocks_[i].outputSize; }
    size_t inputSize(size_t i) const { return blocks_[i].inputSize; }

private:
    struct Block {
        std::vector<unsigned char> input, output;
        size_t inputSize = 0;
        size_t outputSize = 0;  // 0: the input is stored
    };
    struct Compressor;

    // Compresses blocks taken from the batch's counter until none is left.
    bool work(Compressor& compressor);
    void serve(size_t worker);

    size_t blockBytes_;
    std::vector<Block> blocks_;
    std::vector<std::unique_ptr<Compressor>> compressors_;  // [0] the caller's
    std::vector<std::thread> workers_;
    bool ready_ = false;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t batch_ = 0;  // counts the batches handed out
    size_t count_ = 0;    // blocks of the current batch
    size_t next_ = 0;     // the next block to take
    size_t busy_ = 0;     // workers still on the current batch
    bool failed_ = false;
    bool stopping_ = false;
};
