// Feeds replies to the message layer as a version server would send them.
// Whatever the bytes, the receive either succeeds with a body no longer than
// the limit or reads as status -2, the readers never leave the body, and the
// version check's reading of it ends in one of its answers.
//
// Input: the reply bytes as they come over the connection (length, body and
// anything after), followed by the peer closing its side.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "updates/socket_client.h"
#include "updates/version_check.h"
#include "updates/www_connection.h"

namespace {

// Below a socket pair's buffer, so the whole input is written before reading.
constexpr size_t largestInput = 100000;

void sendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abort();
        data += n;
        size -= size_t(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > largestInput) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) abort();
    sendAll(fds[1], data, size);
    ::shutdown(fds[1], SHUT_WR);

    win_socket socket(fds[0]);
    WWWconnection connection;
    connection.socket = &socket;
    connection.readTimeoutSeconds = 1;
    connection.writeTimeoutSeconds = 1;
    const bool received = connection.receiveReply();
    if (received && connection.replyLength > connection.replyLimit) abort();
    if (connection.replyLength > connection.replyCapacity) abort();

    const VersionAnswer answer = interpretVersionReply(connection);
    if (!received && answer != VersionAnswer::None) abort();
    // Whatever is left reads as strings until none ends inside the body.
    while (const char* text = connection.readString())
        if (text < connection.replyData() || text >= connection.replyData() + connection.replyLength) abort();
    if (connection.replyPosition > connection.replyLength) abort();
    ::close(fds[1]);
    return 0;
}
