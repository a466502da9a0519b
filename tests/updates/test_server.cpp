/*
 * Plays the server side of the socket tests with raw blocking descriptors. The receiving helpers
 * poll before each recv, so a silent peer ends them by time-out rather than blocking them. A
 * TestServer binds and listens in its constructor, then a thread accepts one connection and runs
 * the script on it; finish() joins that thread before reading what it recorded. SocketPair needs
 * neither port nor thread.
 */
#include "tests/updates/test_server.h"

#include "updates/socket_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

// Waits until fd is readable; false after waitMs.
bool readable(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, waitMs);
    while (ready < 0 && errno == EINTR);
    // A hang-up or socket error also counts as readable, so the recv that follows gets to report
    // it.
    return ready > 0;
}

int32_t fromLe32(const std::string& bytes) {
    uint32_t v = 0;
    // The uint8_t cast stops a byte such as 0xF9 from being sign-extended over the higher bytes.
    // The bytes 0C 00 00 00 give 12; fewer than four must not be passed.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[size_t(i)])) << (8 * i);
    return int32_t(v);
}

}  // namespace

std::string le32(int32_t value) {
    const auto v = uint32_t(value);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return bytes;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would end the whole
        // test process. send may take only part, hence the loop.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

std::string receive(int fd, size_t n, int waitMs) {
    std::string bytes;
    char buffer[65536];
    // waitMs starts afresh for each piece, so a trickling peer can stretch the call well beyond
    // it.
    while (bytes.size() < n && readable(fd, waitMs)) {
        const size_t want = std::min(n - bytes.size(), sizeof buffer);
        const ssize_t got = ::recv(fd, buffer, want, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, size_t(got));
    }
    return bytes;
}

bool waitForClose(int fd, int waitMs) {
    // One deadline covers the whole call here, however often data arrives; that data is discarded.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd, int(left.count()))) return false;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
    }
}

std::string receiveRequest(int fd) {
    std::string bytes = receive(fd, 8);
    if (bytes.size() == 8) {
        const int32_t length = fromLe32(bytes.substr(4));
        // A zero or negative length leaves just the eight header bytes.
        if (length > 0) bytes += receive(fd, size_t(length));
    }
    return bytes;
}

int listenOnLoopback(uint16_t& port, bool ipv6, int backlog) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_storage address{};
    socklen_t size;
    if (ipv6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(address);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        size = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(address);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof a;
    }
    // The port was left 0, so bind picks a free one, and getsockname must follow to learn which.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                      : reinterpret_cast<sockaddr_in&>(address).sin_port);
    return fd;
}

uint16_t unusedPort() {
    // Bound but never listening: a connection to it is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

TestServer::TestServer(Script script, bool ipv6) {
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns.
    listener_ = listenOnLoopback(port_, ipv6);
    if (listener_ < 0) return;
    thread_ = std::thread([this, script = std::move(script)] {
        if (!readable(listener_, 10000)) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // Set before the script runs and read after the join, which makes a plain bool enough.
        accepted_ = true;
        script(fd);
        ::close(fd);
    });
}

bool TestServer::finish() {
    if (thread_.joinable()) thread_.join();
    return accepted_;
}

TestServer::~TestServer() {
    // The thread polls and accepts on listener_, so it must end before the descriptor is closed.
    finish();
    if (listener_ >= 0) ::close(listener_);
}

SocketPair::SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) abort();
    socket = std::make_unique<win_socket>(fds[0]);
    peer = fds[1];
}

SocketPair::~SocketPair() {
    if (peer >= 0) ::close(peer);
}

void SocketPair::closePeer() {
    ::close(peer);
    // Keeps the destructor from closing the same number again, which may by then belong to another
    // descriptor.
    peer = -1;
}
