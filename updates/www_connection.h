// WWWconnection: one request and one reply over a connected socket.
//
// The request is built in memory from strings and 32-bit integers and sent as
// a command code followed by a length-prefixed body; the reply arrives as a
// length-prefixed body from which the caller reads the items in the order
// both sides agree on (nothing on the wire names or tags an item).
//
// On the wire (every integer a signed 32-bit little-endian value, a string its
// 8-bit characters and one NUL):
//   request: code, body length L, L bytes of body (length and body left out
//            when the body is empty)
//   reply:   body length L, L bytes of body
// A body longer than 65,536 bytes travels in chunks of 65,536 bytes (the last
// shorter); after each chunk the receiver sends one byte of value 1 and the
// sender waits for it. Codes and lengths are never chunked.
//
// Invariants
//  - Nothing from the peer is trusted: a reply length is checked against
//    replyLimit (and for being negative) before anything is allocated or read,
//    and the readers never read past the received body.
//  - After a failed receive the reply reads as the status -2 followed by the
//    text "Server disconnected.", so a caller reading a status sees -2.
//  - A failed send keeps the request, so it can be sent again.
//
// Buffers start at 4096 bytes; one grows when the bytes in use plus those to
// add reach its capacity, to twice the capacity or the needed size when that
// is larger, plus one spare byte.
//
// A connection and its socket belong to one thread; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class socket_t;

class WWWconnection {
public:
    static constexpr size_t initialBufferSize = 4096;
    static constexpr size_t chunkSize = 65536;
    // The largest reply body accepted unless a caller allows more (1 MB):
    // a bound on what a peer makes us allocate, far above any reply of the
    // version server, chunked replies of a few chunks included.
    static constexpr size_t defaultReplyLimit = size_t(1) << 20;
    static constexpr int32_t disconnectedStatus = -2;

    WWWconnection();
    WWWconnection(const WWWconnection&) = delete;
    WWWconnection& operator=(const WWWconnection&) = delete;

    // Appends the text and its NUL to the request.
    void appendString(const char* text);
    // Appends n bytes as they are.
    void appendBytes(const void* data, size_t n);
    // Appends a 32-bit integer in the wire's byte order.
    void appendInt32(int32_t value);

    // Sends the 4-byte command code, then the request (sendRequest).
    bool sendCommand(int32_t code);
    // Sends the body length and the body and empties the request; sends
    // nothing when the request is empty. False on any failure, the request kept.
    bool sendRequest();
    // Receives a reply; false on any failure, the reply then reading as -2 and
    // "Server disconnected.".
    bool receiveReply();

    // Copies n bytes of the reply and advances past them; false, with nothing
    // copied and the position unchanged, when fewer than n are left.
    bool readBytes(void* destination, size_t n);
    // A 32-bit integer of the reply in the wire's byte order; false as readBytes.
    bool readInt32(int32_t& value);
    // The text at the read position (it stays in the reply buffer) and
    // advances past its NUL; null, position unchanged, when no NUL comes
    // before the end of the reply.
    const char* readString();

    socket_t* socket = nullptr;  // set by the caller, not owned

    // Time-outs in seconds: a read waits up to readTimeoutSeconds for each
    // block (and each chunk's acknowledgement), a write up to
    // writeTimeoutSeconds; -1 waits without limit.
    int readTimeoutSeconds = 180;
    int writeTimeoutSeconds = 10;
    size_t replyLimit = defaultReplyLimit;

    size_t replyCapacity = initialBufferSize;
    size_t replyPosition = 0;
    size_t replyLength = 0;
    size_t requestCapacity = initialBufferSize;
    size_t requestLength = 0;

    const char* replyData() const { return reply.get(); }
    const char* requestData() const { return request.get(); }

private:
    static void reserve(std::unique_ptr<char[]>& buffer, size_t& capacity, size_t inUse, size_t adding);
    bool writeBlock(const void* data, size_t n);
    bool readBlock(void* data, size_t n);
    bool readExactly(void* data, size_t n);
    void setDisconnectedReply();

    std::unique_ptr<char[]> reply;
    std::unique_ptr<char[]> request;
};
