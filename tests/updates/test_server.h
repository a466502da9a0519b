// Test support: a TCP server for one connection on 127.0.0.1, on an
// ephemeral port, run by a thread of the test process, plus the raw socket
// helpers its scripts use. Written on the system calls directly, not on the
// socket client under test.
//
// Every wait is bounded (a few seconds), so a server whose client never comes
// or never closes still ends, and the destructor joins it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class win_socket;

// Little-endian 32-bit integer bytes, as the wire carries them.
std::string le32(int32_t value);

// Sends all bytes; false when the peer went away.
bool sendAll(int fd, const std::string& bytes);
// Receives exactly n bytes, or fewer when the peer closes or waitMs passes.
std::string receive(int fd, size_t n, int waitMs = 5000);
// Waits until the peer closes (or waitMs passes); true when it closed.
bool waitForClose(int fd, int waitMs = 10000);
// Receives one request of the message layer: code, length and body (or what
// came of them before the peer closed or went quiet).
std::string receiveRequest(int fd);
// A port of 127.0.0.1 on which nothing listens.
uint16_t unusedPort();
// A listening socket on 127.0.0.1 (or ::1 when ipv6) on an ephemeral port;
// -1 when the machine has no such address. backlog as for listen().
int listenOnLoopback(uint16_t& port, bool ipv6 = false, int backlog = 4);

class TestServer {
public:
    // script talks on the accepted connection, which is closed after it.
    using Script = std::function<void(int fd)>;

    explicit TestServer(Script script, bool ipv6 = false);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }
    // Waits for the server's thread to end; true when a client connected.
    bool finish();

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    bool accepted_ = false;
    std::thread thread_;
};

// A connected pair on this machine: an open win_socket and the raw
// descriptor of its peer, through which a test plays the other side.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    void closePeer();

    std::unique_ptr<win_socket> socket;
    int peer = -1;
};
