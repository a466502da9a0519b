// Zeroed memory a whole-file walk keeps one entry an object id in (the
// chain walk's tags and copied keys): megabytes that each walk touches whole
// and gives back at its end.
//
// Taken from the system directly and marked for huge pages, so that the walk
// meets a fault every 2 MB instead of every 4 KB where the system has them
// (a fault costs several microseconds in a virtual machine, and 4,000,000
// ids made thousands of them in every walk); elsewhere it is ordinary
// memory, zeroed as the system hands it out. Owned by one walk; no lock.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

template <class T>
class dbWalkBuffer {
public:
    explicit dbWalkBuffer(size_t count) : bytes_(roundUp(count * sizeof(T)) + hugePage) {
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        mapped_ = static_cast<char*>(p);
        // From the first huge page boundary: only whole aligned pages are huge.
        char* aligned = mapped_ + (hugePage - reinterpret_cast<uintptr_t>(mapped_) % hugePage) % hugePage;
        madvise(aligned, bytes_ - hugePage, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
        data_ = reinterpret_cast<T*>(aligned);
    }
    ~dbWalkBuffer() {
        if (mapped_ != nullptr) munmap(mapped_, bytes_);
    }
    dbWalkBuffer(dbWalkBuffer&& other) noexcept : mapped_(other.mapped_), data_(other.data_), bytes_(other.bytes_) {
        other.mapped_ = nullptr;
    }
    dbWalkBuffer(const dbWalkBuffer&) = delete;
    dbWalkBuffer& operator=(const dbWalkBuffer&) = delete;
    dbWalkBuffer& operator=(dbWalkBuffer&&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    static constexpr size_t hugePage = size_t(2) << 20;
    static size_t roundUp(size_t n) { return (n + hugePage - 1) / hugePage * hugePage; }

    char* mapped_ = nullptr;  // the whole mapping, bytes_ long
    T* data_ = nullptr;
    size_t bytes_;
};
