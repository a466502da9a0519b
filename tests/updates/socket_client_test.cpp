/*
 * Exercises the client socket over loopback connections and socket pairs: connecting,
 * transferring, accepting, cancelling and the texts of its errors. A failed call returns false,
 * -1, null or an empty string and leaves the reason in errorCode, as a negative code of its own or
 * a positive errno value; a read that times out leaves errorCode alone. Several tests judge by
 * elapsed time: a lower bound shows that a wait took place, an upper bound that it ended early or
 * was not repeated.
 */
#include "updates/socket_client.h"

#include "tests/updates/test_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

std::string errorTextOf(const win_socket& s) {
    // The text is copied into the returned string before this buffer goes out of scope.
    char text[128];
    return s.errorText(text, sizeof text);
}

TEST(SocketConnect, BadAddressesFailWithoutAnAttempt) {
    const std::string refusedPort = std::to_string(unusedPort());
    const char* addresses[] = {
        "",
        "127.0.0.1",      // no port
        "127.0.0.1:",     // empty port
        "127.0.0.1:80x",  // not a number
        "127.0.0.1:-1",
        "127.0.0.1:65536",  // above 16 bits
        "127.0.0.1:123456",
        ":8008",      // no host
        "[::1:8008",  // bracket not closed
        "[::1]8008",  // no colon after the bracket
    };
    for (const char* address : addresses) {
        win_socket s(address);
        const auto start = Clock::now();
        // Three passes with pauses of a second would take two seconds, so a return within 500 ms
        // shows that the address was rejected before any attempt.
        EXPECT_FALSE(s.connect(3, 1)) << address;
        EXPECT_EQ(s.errorCode, win_socket::badAddress) << address;
        EXPECT_EQ(errorTextOf(s), "bad address") << address;
        EXPECT_LT(Clock::now() - start, milliseconds(500)) << address << ": no pass was made";
        EXPECT_EQ(s.handle(), -1) << address;
    }
    std::string longHost(256, 'a');
    // The port is well formed, which leaves the length of the host name as the only cause.
    win_socket tooLong((longHost + ":" + refusedPort).c_str());
    EXPECT_FALSE(tooLong.connect(1, 0));
    EXPECT_EQ(tooLong.errorCode, win_socket::badAddress);
}

TEST(SocketConnect, RefusalIsRetriedPassByPass) {
    struct Case {
        int attempts;
        int delaySeconds;
        int minMs;
        int maxMs;
    };
    // Pauses fall only between passes, one fewer than the attempts. Three attempts make two
    // pauses, 2000 ms, with 50 ms allowed below; a pause after the single attempt would take 5
    // seconds and break the limit of 500.
    const Case cases[] = {
        {1, 5, 0, 500},      // one pass: no pause at all
        {3, 1, 1950, 3500},  // two pauses of a second
    };
    for (const auto& c : cases) {
        win_socket s(loopback(unusedPort()).c_str());
        const auto start = Clock::now();
        EXPECT_FALSE(s.connect(c.attempts, c.delaySeconds)) << c.attempts;
        const auto took = Clock::now() - start;
        EXPECT_EQ(s.errorCode, win_socket::connectAttemptsExceeded) << c.attempts;
        EXPECT_EQ(errorTextOf(s), "exceed limit of attempts of connection to server");
        EXPECT_GE(took, milliseconds(c.minMs)) << c.attempts;
        EXPECT_LT(took, milliseconds(c.maxMs)) << c.attempts;
        EXPECT_EQ(s.state, socket_t::closed);
    }
}

TEST(SocketConnect, AnotherFailureEndsAtOnceWithItsError) {
    // A listener whose queue is full drops new connections, so the attempt
    // runs into its time-out instead of being refused.
    uint16_t port = 0;
    const int listener = listenOnLoopback(port, false, 0);
    ASSERT_GE(listener, 0);
    // Keeps the connected clients alive: destroying one could free its place in the queue.
    std::vector<std::unique_ptr<win_socket>> filling;
    // How many connections fit depends on the system, so it tries up to four and stops at the
    // first that fails. The check below makes sure that one did.
    for (int i = 0; i < 4; ++i) {
        filling.push_back(std::make_unique<win_socket>(loopback(port).c_str()));
        if (!filling.back()->connect(1, 0, 1)) break;
    }
    ASSERT_FALSE(filling.back()->isOk()) << "the queue never filled";
    win_socket s(loopback(port).c_str());
    const auto start = Clock::now();
    // The attempt times out after 1 second. A retry would add a pause of 2 seconds, so staying
    // under 1900 ms means there was none.
    EXPECT_FALSE(s.connect(3, 2, 1));
    EXPECT_EQ(s.errorCode, ETIMEDOUT);
    EXPECT_LT(Clock::now() - start, milliseconds(1900)) << "one attempt, no pause";
    EXPECT_EQ(s.handle(), -1);
    ::close(listener);
}

TEST(SocketConnect, ReachesHostNamesAndIPv6Addresses) {
    // A name is looked up ("localhost" may give ::1 before 127.0.0.1: a
    // server on IPv4 alone is still reached); an IPv6 address in brackets
    // reaches a server on ::1.
    for (bool ipv6 : {false, true}) {
        TestServer server([](int fd) { sendAll(fd, "hi"); }, ipv6);
        // A machine may lack IPv6, so only that round may be skipped; without IPv4 the test fails.
        if (!server.listening()) {
            EXPECT_TRUE(ipv6) << "no IPv4 loopback";
            continue;
        }
        const std::string address = (ipv6 ? "[::1]:" : "localhost:") + std::to_string(server.port());
        win_socket s(address.c_str());
        ASSERT_TRUE(s.connect(1, 0)) << address << ": " << errorTextOf(s);
        EXPECT_EQ(s.state, socket_t::open);
        EXPECT_EQ(s.peerName(), ipv6 ? "::1" : "127.0.0.1");
        char got[2];
        EXPECT_EQ(s.read(got, 2, 2, 5), 2);
        EXPECT_EQ(std::string(got, 2), "hi");
        EXPECT_TRUE(server.finish());
    }
}

TEST(SocketData, ReadWaitsForTheMinimumWithinItsTimeOut) {
    SocketPair p;
    char buffer[8] = {};
    ASSERT_TRUE(sendAll(p.peer, "ab"));
    auto start = Clock::now();
    // The arguments after the buffer are minimum, maximum and seconds. At the time-out the bytes
    // that did arrive are counted, so a result below the minimum is not an error.
    EXPECT_EQ(p.socket->read(buffer, 4, 4, 1), 2);  // two came, then nothing
    auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(950));
    EXPECT_LT(took, milliseconds(2000));
    EXPECT_TRUE(p.socket->isOk()) << "a time-out leaves the error code";

    // More than the minimum is taken when it is there, never above the maximum.
    ASSERT_TRUE(sendAll(p.peer, "cdefghij"));
    // Gives all eight bytes time to arrive; otherwise the read, content with one, could return
    // fewer than five.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(p.socket->read(buffer, 1, 5, 1), 5);
    EXPECT_EQ(std::string(buffer, 5), "cdefg");

    // The peer closing mid-read breaks the connection.
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds(100));
        p.closePeer();
    });
    // Three bytes, hij, are still unread. A break gives -1 and not their count, whereas the
    // time-out above returned its two.
    EXPECT_EQ(p.socket->read(buffer, 8, 8, 5), -1);
    closer.join();
    EXPECT_EQ(p.socket->errorCode, win_socket::brokenConnection);
    EXPECT_EQ(errorTextOf(*p.socket), "connection is broken");
}

TEST(SocketData, WriteToAPeerThatDoesNotReadTimesOut) {
    SocketPair p;
    // 16 MiB, more than the socket buffers take, so the write has to wait for a reader that never
    // comes.
    const std::string big(16 << 20, 'x');
    const auto start = Clock::now();
    EXPECT_FALSE(p.socket->write(big.data(), big.size(), 1));
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    EXPECT_EQ(p.socket->errorCode, ETIMEDOUT);
}

TEST(SocketData, WriteToAClosedPeerFailsWithoutASignal) {
    SocketPair p;
    p.closePeer();
    // MSG_NOSIGNAL: without it SIGPIPE would end the test program here.
    EXPECT_FALSE(p.socket->write("abc", 3, 1));
    EXPECT_EQ(p.socket->errorCode, EPIPE);
    EXPECT_FALSE(p.socket->writeString("abc"));
}

TEST(SocketData, StringsEndAtTheirNulAndNeverOverrunTheBuffer) {
    SocketPair p;
    ASSERT_TRUE(p.socket->writeString("héllo"));
    // é takes two bytes in UTF-8, so five letters make six bytes and the terminating NUL is the
    // seventh.
    EXPECT_EQ(receive(p.peer, 7), std::string("héllo\0", 7));

    // The length is given because a plain literal would end at its first NUL. The first read must
    // stop there and leave cdef for the second.
    ASSERT_TRUE(sendAll(p.peer, std::string("ab\0cdef\0", 8)));
    auto buffer = std::make_unique<char[]>(4);  // exactly 4: ASan sees a fifth byte
    ASSERT_TRUE(p.socket->readString(buffer.get(), 4, 1));
    EXPECT_STREQ(buffer.get(), "ab");
    // cdef and its NUL need five bytes and the buffer has four.
    EXPECT_FALSE(p.socket->readString(buffer.get(), 4, 1));
    EXPECT_EQ(p.socket->errorCode, EMSGSIZE);

    // A new pair, since the failed read may have left the first one in the middle of a string.
    SocketPair quiet;
    ASSERT_TRUE(sendAll(quiet.peer, "xy"));
    // Without a NUL the call fails even though bytes came. A caller tells this time-out from a
    // real failure by isOk().
    EXPECT_FALSE(quiet.socket->readString(buffer.get(), 4, 1));
    EXPECT_TRUE(quiet.socket->isOk()) << "a time-out leaves the error code";
}

TEST(SocketData, EveryOperationNeedsAnOpenSocket) {
    win_socket s("127.0.0.1:8008");  // never connected
    char buffer[4];
    struct Case {
        const char* what;
        std::function<bool()> fails;
    };
    // Each entry turns the operation's own failure value, be it -1, false, null or an empty text,
    // into true.
    const Case cases[] = {
        {"read", [&] { return s.read(buffer, 1, 4, 1) == -1; }},
        {"write", [&] { return !s.write("a", 1, 1); }},
        {"readString", [&] { return !s.readString(buffer, 4, 1); }},
        {"writeString", [&] { return !s.writeString("a"); }},
        {"accept", [&] { return s.accept() == nullptr; }},
        {"peerName", [&] { return s.peerName().empty(); }},
    };
    for (const auto& c : cases) {
        // Cleared each time, so that the operation has to set the code itself and cannot pass on
        // the one before.
        s.errorCode = win_socket::ok;
        EXPECT_TRUE(c.fails()) << c.what;
        EXPECT_EQ(s.errorCode, win_socket::notOpened) << c.what;
    }
    EXPECT_EQ(errorTextOf(s), "socket not opened");
}

TEST(SocketData, CloseTwiceClosesTheSystemSocketOnce) {
    SocketPair p;
    EXPECT_TRUE(p.socket->shutdown());
    EXPECT_EQ(p.socket->state, socket_t::shutDown);
    EXPECT_TRUE(p.socket->close());
    EXPECT_EQ(p.socket->state, socket_t::closed);
    // The next descriptor opened takes the freed number; a second close must
    // leave it alone.
    const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(p.socket->close());
    // F_GETFD fails on a descriptor that is not open, which makes it a test that changes nothing.
    EXPECT_NE(::fcntl(reused, F_GETFD), -1) << "the second close closed another descriptor";
    ::close(reused);
}

TEST(SocketAccept, AcceptsAndIsCancelledFromAnotherThread) {
    uint16_t port = 0;
    const int fd = listenOnLoopback(port);
    ASSERT_GE(fd, 0);
    win_socket listener(fd);
    std::thread client([port] {
        win_socket c(loopback(port).c_str());
        // In a thread an ASSERT leaves only the lambda; the test itself goes on and would wait in
        // accept().
        ASSERT_TRUE(c.connect(1, 0));
        c.writeString("hello");
    });
    std::unique_ptr<socket_t> accepted = listener.accept();
    client.join();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->peerName(), "127.0.0.1");
    char text[8];
    // The client has already finished, but what it sent is still there to be read.
    EXPECT_TRUE(accepted->readString(text, sizeof text, 5));
    EXPECT_STREQ(text, "hello");

    bool woke = false;
    // woke is written in the thread and read only after join(), so it needs no lock.
    std::thread waiter([&] { woke = listener.accept() == nullptr; });
    // Time for the waiter to enter accept(), so that the cancel meets a call that is already
    // blocked.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(listener.cancelAccept());
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(listener.state, socket_t::closed);
}

// A raised cancel signal ends each kind of wait at once (the time-outs here
// are long), from another thread, and every wait after it.
TEST(SocketCancel, EndsEveryWaitAtOnce) {
    enum Wait { PauseBetweenPasses, Read, ReadString, Write };
    for (const Wait wait : {PauseBetweenPasses, Read, ReadString, Write}) {
        // Sockets keep a pointer to this signal. It is declared before them, and so outlives them.
        SocketCancel cancel;
        std::thread raiser([&] {
            std::this_thread::sleep_for(milliseconds(200));
            cancel.raise();
        });
        const auto start = Clock::now();
        char buffer[8] = {};
        if (wait == PauseBetweenPasses) {
            win_socket s(loopback(unusedPort()).c_str());
            s.watch(&cancel);
            // The refusal comes at once, so after 200 ms the socket is in its first pause of 30
            // seconds.
            EXPECT_FALSE(s.connect(3, 30));
            EXPECT_EQ(s.errorCode, ECANCELED);
        } else {
            SocketPair p;
            p.socket->watch(&cancel);
            if (wait == Read) {
                EXPECT_EQ(p.socket->read(buffer, 4, 4, 60), -1);
            } else if (wait == ReadString) {
                EXPECT_FALSE(p.socket->readString(buffer, sizeof buffer, 60));
            } else {
                const std::string big(16 << 20, 'x');
                EXPECT_FALSE(p.socket->write(big.data(), big.size(), 60));
            }
            EXPECT_EQ(p.socket->errorCode, ECANCELED) << wait;
            // Later waits end at once as well.
            const auto again = Clock::now();
            // The signal stays raised, so this wait of up to 60 seconds ends without a second
            // raise.
            EXPECT_EQ(p.socket->read(buffer, 1, 1, 60), -1);
            EXPECT_LT(Clock::now() - again, milliseconds(100)) << wait;
        }
        const auto took = Clock::now() - start;
        // Must come before the end of the loop body, as the thread uses cancel by reference.
        raiser.join();
        // The raise comes after 200 ms; a return much earlier would mean that the operation failed
        // without waiting.
        EXPECT_GE(took, milliseconds(150)) << wait;
        EXPECT_LT(took, milliseconds(3000)) << wait;
        EXPECT_TRUE(cancel.raised());
    }
}

TEST(SocketErrors, TextsOfTheCodes) {
    struct Case {
        int32_t code;
        const char* text;
    };
    // Negative codes have texts of their own and positive ones get the system's. An unknown code
    // is shown as an unsigned 32-bit number: 4294967296 - 77 = 4294967219.
    const Case cases[] = {
        {0, "ok"},
        {-1, "socket not opened"},
        {-2, "bad address"},
        {-3, "exceed limit of attempts of connection to server"},
        {-4, "connection is broken"},
        {-5, "invalid access mode"},
        {ECONNREFUSED, "Connection refused"},
        {-77, "unknown error code 4294967219"},
    };
    for (const auto& c : cases) {
        win_socket s("x:1");
        s.errorCode = c.code;
        EXPECT_EQ(errorTextOf(s), c.text) << c.code;
    }
    win_socket s("x:1");
    s.errorCode = win_socket::brokenConnection;
    char small[8];
    EXPECT_STREQ(s.errorText(small, sizeof small), "connect");  // size - 1 characters
}

}  // namespace
