/*
 * Checks WWWconnection's wire format byte by byte over a local socket pair, the test acting as
 * server on the raw end. Items appended to a request leave with sendCommand as code, length and
 * body; receiveReply takes in a whole reply, which is then read item by item. Bodies above 65,536
 * bytes travel in chunks, each answered by a byte 1, so those tests run the server side in a
 * second thread while the connection blocks in the first. Failures have fixed results too: an
 * unsent request is kept, and a bad reply reads as status -2 with a text.
 */
#include "updates/www_connection.h"

#include "tests/updates/test_server.h"
#include "updates/socket_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace {

// A connection over one end of a socket pair; the test plays the server on
// the raw other end.
struct Exchange : SocketPair {
    Exchange() {
        // The base class keeps ownership of the socket. The connection, a member of the derived
        // struct, is destroyed first, so its pointer does not outlive the socket.
        connection.socket = socket.get();
        connection.readTimeoutSeconds = 1;
        connection.writeTimeoutSeconds = 1;
    }
    // Everything the connection sent so far.
    std::string sent() { return receive(peer, 1 << 20, 100); }

    WWWconnection connection;
};

bool quietFor(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // Zero means the time passed with nothing to read. Data, a close or a poll error all make this
    // false.
    return ::poll(&p, 1, ms) == 0;
}

TEST(MessageRequest, ProductAndNumberMakeATwelveByteBody) {
    Exchange e;
    e.connection.appendString("Product");
    e.connection.appendInt32(8207);
    // "Product" with its NUL takes 8 bytes and the integer 4. With code and length in front, 20
    // bytes go out; 8207 is 0x200F, sent as 0F 20 00 00.
    EXPECT_EQ(e.connection.requestLength, 12u);
    ASSERT_TRUE(e.connection.sendCommand(5));
    EXPECT_EQ(e.sent(), std::string("\x05\x00\x00\x00\x0C\x00\x00\x00Product\0\x0F\x20\x00\x00", 20));
    EXPECT_EQ(e.connection.requestLength, 0u) << "a sent request is emptied";

    // An empty request sends the code alone.
    ASSERT_TRUE(e.connection.sendCommand(-7));
    // sent() reads on until 100 ms pass without data, so a length field after the code would show
    // up here and fail the comparison.
    EXPECT_EQ(e.sent(), std::string("\xF9\xFF\xFF\xFF", 4));
}

TEST(MessageRequest, AFailedSendKeepsTheRequest) {
    Exchange e;
    e.connection.appendString("Product");
    // The peer must be gone before sendCommand runs, or the small request would simply fit into
    // the socket's buffer and succeed.
    e.closePeer();
    EXPECT_FALSE(e.connection.sendCommand(5));
    EXPECT_EQ(e.connection.requestLength, 8u);
    EXPECT_EQ(std::string(e.connection.requestData(), 8), std::string("Product\0", 8));

    WWWconnection unconnected;  // no socket at all
    unconnected.appendInt32(1);
    EXPECT_FALSE(unconnected.sendCommand(5));
    EXPECT_FALSE(unconnected.receiveReply());
}

// The buffer must stay longer than its contents. When an append would reach the capacity, the new
// one is the larger of twice the old plus one and the need plus one: 4096 bytes in 4096 give 8193,
// while 10000 bytes give 10001.
TEST(MessageRequest, BufferGrowsToTwiceOrToTheNeedPlusOne) {
    struct Case {
        std::vector<size_t> appends;
        size_t capacity;
    };
    const Case cases[] = {
        {{4095}, 4096},               // stays below the capacity
        {{4096}, 8193},               // reaching it grows
        {{5000}, 8193},               // once, to twice 4096 plus the spare byte
        {{10000}, 10001},             // the need is larger than twice
        {{3000, 3000, 2192}, 8193},   // grown once, then just room enough
        {{3000, 3000, 2193}, 16387},  // reaching the grown capacity doubles it
    };
    for (const auto& c : cases) {
        WWWconnection connection;
        std::string expected;
        for (size_t n : c.appends) {
            // The letter depends on the bytes already appended: offsets 0, 3000 and 6000 give 'a',
            // 'k' and 'u'. Contents lost or misplaced when the buffer grows would therefore show
            // in the comparison below.
            const std::string bytes(n, char('a' + expected.size() % 26));
            connection.appendBytes(bytes.data(), n);
            expected += bytes;
        }
        EXPECT_EQ(connection.requestCapacity, c.capacity) << c.appends[0];
        EXPECT_EQ(std::string(connection.requestData(), connection.requestLength), expected);
    }
}

TEST(MessageReply, ItemsAreReadInOrderAndNeverPastTheBody) {
    Exchange e;
    // 4 + 13 + 4 + 1 + 4 = 26 bytes. The explicit 13 keeps both NULs, at which a plain literal
    // would be cut.
    const std::string body = le32(-1) + std::string("first\0second\0", 13) + le32(77) + "\x01" + "tail";
    ASSERT_TRUE(sendAll(e.peer, le32(int32_t(body.size())) + body));
    ASSERT_TRUE(e.connection.receiveReply());
    EXPECT_EQ(e.connection.replyLength, body.size());
    int32_t status = 0, number = 0;
    uint8_t flag = 0;
    ASSERT_TRUE(e.connection.readInt32(status));
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(e.connection.readString(), "first");
    EXPECT_STREQ(e.connection.readString(), "second");
    ASSERT_TRUE(e.connection.readInt32(number));
    EXPECT_EQ(number, 77);
    ASSERT_TRUE(e.connection.readBytes(&flag, 1));
    EXPECT_EQ(flag, 1);
    // "tail" has no NUL and is four bytes: neither a string nor five bytes.
    const size_t at = e.connection.replyPosition;
    char five[5] = {};
    EXPECT_EQ(e.connection.readString(), nullptr);
    EXPECT_FALSE(e.connection.readBytes(five, 5));
    EXPECT_EQ(e.connection.replyPosition, at) << "a failed read does not move";
    // Position 22 plus 4 is exactly the end of the body, which is still allowed; one byte more is
    // not.
    EXPECT_TRUE(e.connection.readBytes(five, 4));
    EXPECT_FALSE(e.connection.readBytes(five, 1));
}

// After a failed receiveReply the connection holds a substitute reply, status -2 and a text, so
// callers can read it like a real one. The silent cases with too few bytes end by the one-second
// read time-out.
TEST(MessageReply, BadRepliesReadAsServerDisconnected) {
    struct Case {
        const char* what;
        std::string bytes;
        bool peerCloses;  // else the peer stays, silent
        bool allocates;   // a refused length must not grow the buffer
    };
    const Case cases[] = {
        {"closed before the length", "", true, false},
        {"silent before the length", "", false, false},
        {"length cut short", std::string("\x05\x00", 2), true, false},
        {"body cut short", le32(10) + "abc", true, false},
        {"body cut short, silent", le32(10) + "abc", false, false},
        {"negative length", le32(-1), false, false},
        {"most negative length", le32(INT32_MIN), false, false},
        {"huge length", le32(INT32_MAX), false, false},
        {"just above the limit", le32(int32_t(WWWconnection::defaultReplyLimit + 1)), false, false},
    };
    for (const auto& c : cases) {
        Exchange e;
        ASSERT_TRUE(sendAll(e.peer, c.bytes));
        // Shutting down just the sending side gives the connection an end of stream after the
        // bytes above, while the descriptor stays open for the destructor to close.
        if (c.peerCloses) ::shutdown(e.peer, SHUT_WR);
        EXPECT_FALSE(e.connection.receiveReply()) << c.what;
        // An unchanged capacity shows that a refused length, such as INT32_MAX, was turned down
        // before any memory was set aside for it.
        EXPECT_EQ(e.connection.replyCapacity, WWWconnection::initialBufferSize) << c.what;
        int32_t status = 0;
        ASSERT_TRUE(e.connection.readInt32(status)) << c.what;
        EXPECT_EQ(status, -2) << c.what;
        EXPECT_STREQ(e.connection.readString(), "Server disconnected.") << c.what;
        EXPECT_EQ(e.connection.readString(), nullptr) << c.what;
    }
}

TEST(MessageReply, EmptyAndOneChunkBodiesAreAccepted) {
    // The two edges of the unchunked form: no body at all, and exactly one full chunk.
    for (size_t size : {size_t(0), WWWconnection::chunkSize}) {
        Exchange e;
        const std::string body(size, 'z');
        // Sent from a thread because 64 KB may not fit into the socket's buffer; sendAll would
        // then block before receiveReply could start reading.
        std::thread peer([&] { sendAll(e.peer, le32(int32_t(size)) + body); });
        EXPECT_TRUE(e.connection.receiveReply()) << size;
        peer.join();
        EXPECT_EQ(e.connection.replyLength, size);
        EXPECT_EQ(std::string(e.connection.replyData(), size), body);
        EXPECT_TRUE(quietFor(e.peer, 50)) << "a block of 64 KB is not acknowledged";
    }
}

TEST(MessageChunks, LongBlocksTravelInAcknowledgedChunks) {
    // Reply: the receiver answers each chunk with one byte 1; the peer sends
    // the next chunk only after it. Such a reply is within the default
    // limit, and so is the largest one the limit allows.
    Exchange e;
    // One byte over the chunk size, the smallest body that needs two chunks.
    const std::string body = std::string(65536, 'a') + "b";
    std::string acks;
    std::thread peer([&] {
        sendAll(e.peer, le32(65537) + body.substr(0, 65536));
        acks += receive(e.peer, 1, 2000);
        sendAll(e.peer, body.substr(65536));
        acks += receive(e.peer, 1, 2000);
    });
    EXPECT_TRUE(e.connection.receiveReply());
    // acks is written by the thread, so it may be read only after the join.
    peer.join();
    // Two bytes, so the last chunk is acknowledged as well, although it holds a single byte.
    EXPECT_EQ(acks, std::string("\x01\x01", 2));
    EXPECT_EQ(std::string(e.connection.replyData(), e.connection.replyLength), body);
    Exchange most;
    const std::string largest(WWWconnection::defaultReplyLimit, 'm');
    std::thread mostPeer([&] {
        sendAll(most.peer, le32(int32_t(largest.size())));
        for (size_t at = 0; at < largest.size(); at += WWWconnection::chunkSize) {
            sendAll(most.peer, largest.substr(at, WWWconnection::chunkSize));
            // Waiting for each acknowledgement also keeps them from piling up unread. A missing
            // one costs two seconds, after which the peer sends on.
            receive(most.peer, 1, 2000);
        }
    });
    EXPECT_TRUE(most.connection.receiveReply());
    mostPeer.join();
    EXPECT_EQ(most.connection.replyLength, largest.size());

    // Request: the sender waits for each acknowledgement before going on.
    Exchange r;
    const std::string request = std::string(65536, 'c') + "d";
    r.connection.appendBytes(request.data(), request.size());
    std::string received;
    bool waitedForAck = false;
    std::thread server([&] {
        // Code, length and the first chunk: all that may arrive before an acknowledgement.
        received = receive(r.peer, 4 + 4 + 65536);
        // If the sender did not wait, the final "d" would arrive within these 200 ms and make this
        // false.
        waitedForAck = quietFor(r.peer, 200);
        sendAll(r.peer, "\x01");
        received += receive(r.peer, 1);
        sendAll(r.peer, "\x01");
    });
    EXPECT_TRUE(r.connection.sendCommand(9));
    server.join();
    EXPECT_TRUE(waitedForAck);
    EXPECT_EQ(received, le32(9) + le32(65537) + request);

    // A wrong or missing acknowledgement fails the transfer.
    Exchange bad;
    bad.connection.appendBytes(request.data(), request.size());
    std::thread badServer([&] {
        receive(bad.peer, 4 + 4 + 65536);
        // Any byte will not do: the connection got an answer in time here, but a 2 where a 1 is
        // expected.
        sendAll(bad.peer, "\x02");
    });
    EXPECT_FALSE(bad.connection.sendCommand(9));
    badServer.join();
    // All 65,537 bytes are still held, though the first chunk has already gone out; the request is
    // not shortened by what was sent.
    EXPECT_EQ(bad.connection.requestLength, request.size());
}

}  // namespace
