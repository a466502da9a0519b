/*
 * Exchanges length-prefixed messages over a borrowed socket. The append calls gather a body in the
 * request buffer, which sendCommand sends behind its code; receiveReply fills the reply buffer,
 * and the read calls consume it from replyPosition. Blocks longer than chunkSize travel in parts,
 * each answered by a one-byte acknowledgement. A failed receive puts a substitute reply in the
 * buffer, so readers find a status either way.
 */
#include "updates/www_connection.h"

#include "updates/socket_client.h"

#include <cstring>

namespace {

constexpr char acknowledgement = 1;
constexpr char disconnectedText[] = "Server disconnected.";

// Lowest byte first, whatever the machine's own order: 8207 (0x200F) becomes 0F 20 00 00.
void putInt32(char* to, int32_t value) {
    const auto v = uint32_t(value);
    for (int i = 0; i < 4; ++i) to[i] = char((v >> (8 * i)) & 0xFF);
}

int32_t getInt32(const char* from) {
    uint32_t v = 0;
    // Without the uint8_t step a byte of 0x80 or more could be sign-extended and overwrite the
    // higher bytes.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(from[i])) << (8 * i);
    return int32_t(v);
}

}  // namespace

WWWconnection::WWWconnection() : reply(new char[initialBufferSize]), request(new char[initialBufferSize]) {}

// Keeps only the first inUse bytes and at least doubles the capacity, so repeated appends rarely
// copy. With capacity 100, 90 in use and 20 to add, 110 are needed and 201 allocated. Growing
// invalidates pointers into the old buffer.
void WWWconnection::reserve(std::unique_ptr<char[]>& buffer, size_t& capacity, size_t inUse, size_t adding) {
    const size_t needed = inUse + adding;
    if (needed < capacity) return;
    const size_t grown = (2 * capacity > needed ? 2 * capacity : needed) + 1;
    std::unique_ptr<char[]> bigger(new char[grown]);
    if (inUse > 0) std::memcpy(bigger.get(), buffer.get(), inUse);
    buffer = std::move(bigger);
    capacity = grown;
}

void WWWconnection::appendBytes(const void* data, size_t n) {
    reserve(request, requestCapacity, requestLength, n);
    if (n > 0) std::memcpy(request.get() + requestLength, data, n);
    requestLength += n;
}

// The NUL goes along because it is the only mark of a string's end on the wire.
void WWWconnection::appendString(const char* text) { appendBytes(text, std::strlen(text) + 1); }

void WWWconnection::appendInt32(int32_t value) {
    char bytes[4];
    putInt32(bytes, value);
    appendBytes(bytes, sizeof bytes);
}

// The code is a block of its own, outside the length that follows. With an empty body only the
// code is sent, without a length.
bool WWWconnection::sendCommand(int32_t code) {
    char bytes[4];
    putInt32(bytes, code);
    return writeBlock(bytes, sizeof bytes) && sendRequest();
}

bool WWWconnection::sendRequest() {
    if (requestLength == 0) return true;
    if (requestLength > size_t(INT32_MAX)) return false;  // its length cannot be sent
    char length[4];
    putInt32(length, int32_t(requestLength));
    if (!writeBlock(length, sizeof length) || !writeBlock(request.get(), requestLength)) return false;
    // Reached only when both blocks went out; after a failure the body stays queued and later
    // appends go behind it.
    requestLength = 0;
    return true;
}

bool WWWconnection::receiveReply() {
    // Emptied first, so that nothing of the previous reply can be read while this one is
    // incomplete.
    replyPosition = 0;
    replyLength = 0;
    char length[4];
    if (!readBlock(length, sizeof length)) {
        setDisconnectedReply();
        return false;
    }
    // Checked before anything is allocated: a negative or oversized length
    // from the peer ends the exchange.
    const int32_t announced = getInt32(length);
    if (announced < 0 || size_t(announced) > replyLimit) {
        setDisconnectedReply();
        return false;
    }
    // Zero bytes in use: the old reply is not worth copying, and texts returned from it end here.
    reserve(reply, replyCapacity, 0, size_t(announced));
    if (!readBlock(reply.get(), size_t(announced))) {
        setDisconnectedReply();
        return false;
    }
    replyLength = size_t(announced);
    return true;
}

void WWWconnection::setDisconnectedReply() {
    // The sizeof counts the NUL, so readString can take the text after the status: 4 + 21 = 25
    // bytes.
    const size_t length = 4 + sizeof disconnectedText;
    reserve(reply, replyCapacity, 0, length);
    putInt32(reply.get(), disconnectedStatus);
    std::memcpy(reply.get() + 4, disconnectedText, sizeof disconnectedText);
    replyPosition = 0;
    replyLength = length;
}

bool WWWconnection::readBytes(void* destination, size_t n) {
    // replyPosition never passes replyLength, so the subtraction cannot wrap, whereas adding n to
    // the position could. A failed read consumes nothing.
    if (n > replyLength - replyPosition) return false;
    if (n > 0) std::memcpy(destination, reply.get() + replyPosition, n);
    replyPosition += n;
    return true;
}

bool WWWconnection::readInt32(int32_t& value) {
    char bytes[4];
    if (!readBytes(bytes, sizeof bytes)) return false;
    value = getInt32(bytes);
    return true;
}

// Returns a pointer into the reply buffer, not a copy. The search stops at the reply's end;
// without a NUL the result is null and the position stays.
const char* WWWconnection::readString() {
    const char* start = reply.get() + replyPosition;
    const void* end = std::memchr(start, '\0', replyLength - replyPosition);
    if (end == nullptr) return nullptr;
    replyPosition = size_t(static_cast<const char*>(end) - reply.get()) + 1;
    return start;
}

bool WWWconnection::writeBlock(const void* data, size_t n) {
    if (socket == nullptr) return false;
    const auto* bytes = static_cast<const char*>(data);
    // Both ends must split alike: a block of exactly chunkSize goes whole and unacknowledged,
    // while one byte more makes two parts and two acknowledgements, the last part's included.
    if (n <= chunkSize) return socket->write(bytes, n, writeTimeoutSeconds);
    for (size_t done = 0; done < n; done += chunkSize) {
        const size_t part = n - done < chunkSize ? n - done : chunkSize;
        char answer = 0;
        if (!socket->write(bytes + done, part, writeTimeoutSeconds)) return false;
        if (socket->read(&answer, 1, 1, readTimeoutSeconds) != 1 || answer != acknowledgement) return false;
    }
    return true;
}

bool WWWconnection::readBlock(void* data, size_t n) {
    if (socket == nullptr) return false;
    auto* bytes = static_cast<char*>(data);
    if (n <= chunkSize) return readExactly(bytes, n);
    for (size_t done = 0; done < n; done += chunkSize) {
        const size_t part = n - done < chunkSize ? n - done : chunkSize;
        if (!readExactly(bytes + done, part)) return false;
        // The sender waits for this byte before its next part, and after the last one too.
        if (!socket->write(&acknowledgement, 1, writeTimeoutSeconds)) return false;
    }
    return true;
}

bool WWWconnection::readExactly(void* data, size_t n) {
    // Equal minimum and maximum keep the read from taking bytes of the next block. A time-out's
    // short count and an error's -1 both differ from n, so either fails.
    return socket->read(data, n, n, readTimeoutSeconds) == long(n);
}
