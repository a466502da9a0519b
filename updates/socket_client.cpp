/*
 * Implements TCP sockets whose waits can be limited in time and cancelled from another thread.
 * Connecting, reading, writing and accepting wait in poll() on the socket together with the cancel
 * signal, then try the system call and wait again if it would block. Failures are left in
 * errorCode, as one of the class's own codes or as an errno value, and errorText puts either into
 * words. connect() opens a socket, shutdown() ends its traffic but keeps the descriptor, and
 * close() releases it.
 */
#include "updates/socket_client.h"

#include "engine/error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The steady clock does not jump when the system time is set, so time-outs measured with it keep
// their length.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The poll() time-out left of timeoutSeconds since startMs: -1 without limit,
// never below 0.
int remainingMs(int timeoutSeconds, int64_t startMs) {
    if (timeoutSeconds < 0) return -1;
    // With a limit of 2 seconds, 500 ms after the start leaves 1500; after 2100 ms the difference
    // is -100 and the result 0, which makes poll() look once without waiting. Measuring from the
    // start lets repeated waits share one limit.
    const int64_t left = int64_t(timeoutSeconds) * 1000 - (nowMs() - startMs);
    return left > 0 ? int(left) : 0;
}

// poll() on one descriptor (fd -1: none, a pause) and the cancel signal:
// as poll(), except that a raised signal gives -1 with errno ECANCELED.
int pollOrCancel(pollfd& p, int timeoutMs, const SocketCancel* cancel) {
    if (cancel != nullptr && cancel->raised()) {
        errno = ECANCELED;
        return -1;
    }
    // poll() skips entries with a negative descriptor, so the same two-entry array serves a call
    // without a cancel signal and a pause without a socket. When both entries are ready, the
    // cancel signal wins.
    pollfd both[2] = {p, {cancel != nullptr ? cancel->handle() : -1, POLLIN, 0}};
    const int ready = ::poll(both, 2, timeoutMs);
    if (ready > 0 && both[1].revents != 0) {
        errno = ECANCELED;
        return -1;
    }
    p.revents = both[0].revents;
    return ready;
}

struct HostAndPort {
    std::string host;
    std::string port;
};

// Splits "host:port" or "[v6]:port"; false unless the host is 1-255
// characters and the port reads as an unsigned 16-bit number.
bool splitAddress(const std::string& address, HostAndPort& out) {
    size_t colon;
    if (!address.empty() && address[0] == '[') {
        const size_t close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') return false;
        // For "[::1]:80" the bracket closes at 4, so the host is "::1", the colon is at 5 and the
        // port is "80".
        out.host = address.substr(1, close - 1);
        colon = close + 1;
    } else {
        // Takes the first colon, so an IPv6 address without brackets is refused: "::1:80" gives an
        // empty host.
        colon = address.find(':');
        if (colon == std::string::npos) return false;
        out.host = address.substr(0, colon);
    }
    out.port = address.substr(colon + 1);
    if (out.host.empty() || out.host.size() >= 256) return false;
    // Five digits cannot overflow the sum below; "70000" passes here and fails the final
    // comparison with 65535.
    if (out.port.empty() || out.port.size() > 5) return false;
    unsigned long port = 0;
    for (char c : out.port) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + unsigned(c - '0');
    }
    return port <= 0xFFFF;
}

// Connects fd (non-blocking) to one address within timeoutSeconds; 0 or the errno.
int connectWithin(int fd, const addrinfo& to, int timeoutSeconds, const SocketCancel* cancel) {
    if (::connect(fd, to.ai_addr, to.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    // EINTR leaves the connection going on, as EINPROGRESS does.
    const int64_t start = nowMs();
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = pollOrCancel(p, remainingMs(timeoutSeconds, start), cancel);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        // A socket turns writable when the attempt ends, whether it worked or not; SO_ERROR tells
        // which, with 0 for a connection.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

// Turns off the delay that gathers small writes, so short messages leave at once.
bool setNoDelay(int fd) {
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

void closeQuietly(int fd) {
    ::close(fd);  // Linux releases the descriptor even when close reports EINTR
}

// Sleeps for seconds unless cancel is raised first; false then.
bool pauseUnlessCancelled(int seconds, const SocketCancel* cancel) {
    const int64_t start = nowMs();
    for (;;) {
        pollfd none{-1, 0, 0};
        // The time left is worked out anew in each round, so an interrupted pause goes on where it
        // was and does not start over.
        const int ready = pollOrCancel(none, remainingMs(seconds, start), cancel);
        if (ready == 0) return true;
        if (ready < 0 && errno == ECANCELED) return false;
    }
}

}  // namespace

// The counter is never read back, so once raised the signal stays raised for every socket that
// watches it. If no descriptor could be made, raise() does nothing and raised() stays false.
SocketCancel::SocketCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketCancel::~SocketCancel() {
    if (fd_ >= 0) ::close(fd_);
}

void SocketCancel::raise() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    // Can fail only when the counter is full, which raising never makes it.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

bool SocketCancel::raised() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Returns an object even when the connection failed, so the caller has to look at its state or
// errorCode and not at the pointer.
std::unique_ptr<socket_t> socket_t::connect(const char* address, int, int attempts, int delaySeconds) {
    auto socket = std::make_unique<win_socket>(address);
    socket->connect(attempts, delaySeconds);
    return socket;
}

win_socket::win_socket(const char* address) : address_(address ? address : "") {}

// Takes over a descriptor that is already connected, as accept() passes it; the destructor closes
// it.
win_socket::win_socket(int handle) : handle_(handle) { state = open; }

win_socket::~win_socket() { close(); }

// Makes up to attempts passes over all addresses of the host. Another pass follows only if every
// address refused the connection; any other error ends the call. With 3 attempts and a delay of 5
// there are at most two pauses of 5 seconds. timeoutSeconds applies to each address, not to the
// whole call.
bool win_socket::connect(int attempts, int delaySeconds, int timeoutSeconds) {
    close();
    HostAndPort where;
    if (!splitAddress(address_, where)) {
        errorCode = badAddress;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found) != 0 || found == nullptr) {
        errorCode = badAddress;
        return false;
    }
    // Frees the address list on every way out below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);

    for (int pass = 1; pass <= attempts; ++pass) {
        int otherError = 0;
        for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            int error = fd < 0 ? errno : connectWithin(fd, *a, timeoutSeconds, cancel_);
            if (error == 0 && !setNoDelay(fd)) error = errno;
            if (error == 0) {
                // The descriptor becomes the object's own only now; until then each failure has to
                // close it here.
                handle_ = fd;
                errorCode = ok;
                state = open;
                return true;
            }
            if (fd >= 0) closeQuietly(fd);
            // A host's other addresses may still answer (an IPv6 address on a
            // machine without an IPv6 route fails before its IPv4 one is tried).
            if (error != ECONNREFUSED) otherError = error;
        }
        // A refusal by one address does not clear an error from another. A raised cancel signal
        // also ends here, since ECANCELED is not a refusal.
        if (otherError != 0) {
            errorCode = otherError;
            return false;
        }
        if (pass < attempts && delaySeconds > 0 && !pauseUnlessCancelled(delaySeconds, cancel_)) {
            errorCode = ECANCELED;
            return false;
        }
    }
    errorCode = connectAttemptsExceeded;
    return false;
}

// A socket after shutdown() still has its descriptor but fails this test, because its state is no
// longer open.
bool win_socket::requireOpen() {
    if (state == open && handle_ >= 0) return true;
    errorCode = notOpened;
    return false;
}

// Gives 1 when ready, 0 when time is up and -1 on failure. Only -1 sets errorCode, which leaves it
// to the caller whether running out of time is an error: read() returns what it has, write()
// reports ETIMEDOUT.
int win_socket::waitFor(short events, int timeoutSeconds, int64_t startMs) {
    for (;;) {
        pollfd p{handle_, events, 0};
        const int ready = pollOrCancel(p, remainingMs(timeoutSeconds, startMs), cancel_);
        if (ready > 0) {
            if (p.revents & POLLNVAL) {
                errorCode = EBADF;
                return -1;
            }
            return 1;  // an error or hang-up shows in the receive or send that follows
        }
        if (ready == 0) return 0;
        if (errno != EINTR) {
            errorCode = errno;
            return -1;
        }
    }
}

// Returns once minimum bytes are there, but takes up to maximum if more is waiting: with 4 and
// 100, and 60 bytes ready, it can return 60. A time-out gives the shorter count so far, possibly
// 0. A broken connection gives -1 even if some bytes had already arrived. A minimum of 0 returns
// at once without reading.
long win_socket::read(void* buffer, size_t minimum, size_t maximum, int timeoutSeconds) {
    if (!requireOpen()) return -1;
    if (minimum > maximum) minimum = maximum;
    auto* bytes = static_cast<char*>(buffer);
    const int64_t start = nowMs();
    size_t received = 0;
    while (received < minimum) {
        const int ready = waitFor(POLLIN, timeoutSeconds, start);
        if (ready < 0) return -1;
        if (ready == 0) return long(received);
        // MSG_DONTWAIT keeps the call from blocking past the time limit, even on a descriptor
        // handed in that is in blocking mode.
        const ssize_t n = ::recv(handle_, bytes + received, maximum - received, MSG_DONTWAIT);
        if (n > 0) {
            received += size_t(n);
        } else if (n == 0) {
            errorCode = brokenConnection;
            return -1;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            errorCode = errno;
            return -1;
        }
    }
    return long(received);
}

// True means that all bytes were handed to the system. After false, part of them may already have
// been sent, so repeating the call could send that part twice.
bool win_socket::write(const void* buffer, size_t size, int timeoutSeconds) {
    if (!requireOpen()) return false;
    const auto* bytes = static_cast<const char*>(buffer);
    const int64_t start = nowMs();
    size_t sent = 0;
    while (sent < size) {
        const int ready = waitFor(POLLOUT, timeoutSeconds, start);
        if (ready < 0) return false;
        if (ready == 0) {
            errorCode = ETIMEDOUT;
            return false;
        }
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
        // default ends the process; with it the send fails with EPIPE.
        const ssize_t n = ::send(handle_, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
        } else if (n == 0) {
            errorCode = brokenConnection;
            return false;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            errorCode = errno;
            return false;
        }
    }
    return true;
}

// Reads byte by byte so that nothing after the NUL is taken from the stream. The size includes the
// NUL: 4 bytes hold "abc", while "abcd" fills them and ends with EMSGSIZE. The time limit covers
// the whole string.
bool win_socket::readString(char* buffer, size_t size, int timeoutSeconds) {
    if (!requireOpen()) return false;
    const int64_t start = nowMs();
    for (size_t stored = 0;; ++stored) {
        if (stored == size) {
            errorCode = EMSGSIZE;  // the buffer is full and no NUL came
            return false;
        }
        for (;;) {
            const int ready = waitFor(POLLIN, timeoutSeconds, start);
            if (ready <= 0) return false;
            const ssize_t n = ::recv(handle_, buffer + stored, 1, MSG_DONTWAIT);
            if (n == 1) break;
            if (n == 0) {
                errorCode = brokenConnection;
                return false;
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                errorCode = errno;
                return false;
            }
        }
        if (buffer[stored] == '\0') return true;
    }
}

// The extra byte is the NUL at which readString() stops on the other side; -1 waits without limit.
bool win_socket::writeString(const char* text) { return write(text, std::strlen(text) + 1, -1); }

char* win_socket::errorText(char* buffer, size_t size) const {
    if (size == 0) return buffer;
    const char* text = nullptr;
    switch (errorCode) {
        case ok: text = "ok"; break;
        case notOpened: text = "socket not opened"; break;
        case badAddress: text = "bad address"; break;
        case connectAttemptsExceeded: text = "exceed limit of attempts of connection to server"; break;
        case brokenConnection: text = "connection is broken"; break;
        case invalidAccessMode: text = "invalid access mode"; break;
        // Any other code is an errno value, which the system describes.
        default: return systemErrorText(errorCode, buffer, size);
    }
    std::strncpy(buffer, text, size - 1);
    // strncpy adds no NUL when the text fills the space, so the last byte is set here.
    buffer[size - 1] = '\0';
    return buffer;
}

std::unique_ptr<socket_t> win_socket::accept() {
    if (!requireOpen()) return nullptr;
    for (;;) {
        // Without a limit the start time is not used, so 0 will do, and the wait cannot time out.
        if (waitFor(POLLIN, -1, 0) < 0) return nullptr;
        const int fd = ::accept4(handle_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (!setNoDelay(fd)) {
                errorCode = errno;
                closeQuietly(fd);
                return nullptr;
            }
            return std::make_unique<win_socket>(fd);
        }
        // ECONNABORTED means that a client gave up before it was accepted; that is no fault of the
        // listening socket, so the loop waits for the next one.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
            errorCode = errno;
            return nullptr;
        }
    }
}

bool win_socket::cancelAccept() {
    // Shutting a listening socket down wakes a thread waiting in poll or
    // accept on it; closing alone would not.
    if (handle_ >= 0) ::shutdown(handle_, SHUT_RDWR);
    return close();
}

bool win_socket::shutdown() {
    if (state != open) return true;
    // Set before the system call, so a failed shutdown also stops further reads and writes, and a
    // second call returns true without trying again. The descriptor stays until close().
    state = shutDown;
    if (::shutdown(handle_, SHUT_RDWR) != 0) {
        errorCode = errno;
        return false;
    }
    return true;
}

bool win_socket::close() {
    if (state == closed && handle_ < 0) return true;
    state = closed;
    return closeHandle();
}

bool win_socket::closeHandle() {
    if (handle_ < 0) return true;
    const int fd = handle_;
    // Cleared before the close, so that a failure cannot lead to closing the same number twice; by
    // then it could belong to another file.
    handle_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        errorCode = errno;
        return false;
    }
    return true;
}

std::string win_socket::peerName() {
    if (!requireOpen()) return {};
    // Large enough for an address of either family; the family stored in it decides below which
    // structure is read.
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(handle_, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        errorCode = errno;
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = peer.ss_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
    if (::inet_ntop(peer.ss_family, where, text, sizeof text) == nullptr) {
        errorCode = errno;
        return {};
    }
    return text;
}
