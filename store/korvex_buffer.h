// korvexBuffer and korvexWBuffer: arenas that own the 8-bit and wide texts
// that record fields and query parameters point to, from the moment a window
// reads them out of its controls until the records are stored (the engine
// copies texts into the database).
//
// Invariants
//  - Texts are packed one after another into the current block; a text never
//    fills a block to its last unit (length + used + 1 < capacity).
//  - The first block (512 units) lives as long as the arena; a text that does
//    not fit gets a new block of its own length + 1,026 units, linked after
//    the current one.
//  - rewind frees nothing: later stores reuse the blocks in order, so storing
//    the same texts again returns the same addresses (and overwrites the old).
//  - An empty 8-bit text is the one shared korvexEmptyText, which nothing
//    writes; an empty wide text is null (stored by the engine as empty).
//
// Units are bytes for korvexBuffer and 16-bit characters for korvexWBuffer.
// One thread; an arena is a window member or lives on a handler's stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

inline constexpr char korvexEmptyText[] = "";

template <class Char>
struct KorvexTextBlock {
    explicit KorvexTextBlock(int32_t capacity) : storage(new Char[size_t(capacity)]), capacity(capacity) {}

    std::unique_ptr<Char[]> storage;
    int32_t capacity;  // units
    KorvexTextBlock* nextBlock = nullptr;
};

using KorvexBlock = KorvexTextBlock<char>;
using KorvexWBlock = KorvexTextBlock<char16_t>;

template <class Char>
class korvexTextArena {
public:
    static constexpr int32_t firstBlockSize = 512;
    static constexpr int32_t blockReserve = 1026;  // units a new block adds to its text

    korvexTextArena() : firstBlock(firstBlockSize), currentBlock(&firstBlock) {}
    ~korvexTextArena() {
        for (KorvexTextBlock<Char>* b = firstBlock.nextBlock; b != nullptr;) {
            KorvexTextBlock<Char>* next = b->nextBlock;
            delete b;
            b = next;
        }
    }
    korvexTextArena(const korvexTextArena&) = delete;
    korvexTextArena& operator=(const korvexTextArena&) = delete;

    void rewind() {
        currentBlock = &firstBlock;
        blockUsed = 0;
    }

    int32_t blockUsed = 0;
    KorvexTextBlock<Char> firstBlock;
    KorvexTextBlock<Char>* currentBlock;

protected:
    // A NUL-terminated copy of a non-empty text inside the arena.
    Char* storeText(std::basic_string_view<Char> text) {
        const size_t length = text.size();
        while (length + size_t(blockUsed) + 1 >= size_t(currentBlock->capacity)) {
            if (currentBlock->nextBlock == nullptr)
                currentBlock->nextBlock = new KorvexTextBlock<Char>(int32_t(length + size_t(blockReserve)));
            currentBlock = currentBlock->nextBlock;
            blockUsed = 0;
        }
        Char* place = currentBlock->storage.get() + blockUsed;
        text.copy(place, length);
        place[length] = Char(0);
        blockUsed += int32_t(length + 1);
        return place;
    }
};

class korvexBuffer : public korvexTextArena<char> {
public:
    // The shared empty text for null or "".
    const char* store(const char* text) { return text == nullptr ? korvexEmptyText : store(std::string_view(text)); }
    const char* store(std::string_view text) { return text.empty() ? korvexEmptyText : storeText(text); }
};

class korvexWBuffer : public korvexTextArena<char16_t> {
public:
    // Null for null or an empty text.
    const char16_t* store(const char16_t* text) { return text == nullptr ? nullptr : store(std::u16string_view(text)); }
    const char16_t* store(std::u16string_view text) { return text.empty() ? nullptr : storeText(text); }
};
