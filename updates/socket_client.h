// Stream sockets: the abstract socket_t and its TCP implementation win_socket,
// a client that connects to "host:port", reads and writes blocks with
// time-outs and closes; it can also accept on a listening socket it is given.
//
// Errors never throw and never print: each operation records its failure in
// errorCode (0 after success; a negative code of the table in errorText; else
// the errno of the failed system call) and reports it through its result
// (false, -1 or null).
//
// Time-outs are whole seconds; -1 waits without limit. A wait never exceeds its
// time-out in total: the remaining time is counted from the operation's start.
// Every data operation requires the open state, else fails with code -1.
//
// Invariants
//  - The system socket is closed exactly once, on every path (close,
//    destruction, a failed connect); handle is -1 whenever it is closed.
//  - The socket is non-blocking; every receive and send first waits with
//    poll(), so no call blocks past its time-out. EINTR is retried.
//  - Sends use MSG_NOSIGNAL: a peer that went away gives an error, never SIGPIPE.
//
// A socket is used by one thread at a time; cancelAccept, and raising the
// SocketCancel it watches, are the calls meant for another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A signal that ends, from any thread, the waits of the sockets that watch it:
// once raised, every wait of theirs (connecting, the pause between connection
// passes, receiving, sending), under way or later, ends at once and the
// operation fails with ECANCELED. Sockets that watch it must not outlive it.
class SocketCancel {
public:
    SocketCancel();
    ~SocketCancel();
    SocketCancel(const SocketCancel&) = delete;
    SocketCancel& operator=(const SocketCancel&) = delete;

    void raise();
    bool raised() const;
    // A descriptor that becomes readable once raised (-1 when the system
    // gave none: then raising cannot wake a wait and only the next one sees it).
    int handle() const { return fd_; }

private:
    int fd_ = -1;
};

class socket_t {
public:
    enum State : uint8_t { open = 0, shutDown = 1, closed = 2 };

    virtual ~socket_t() = default;

    // Receives one byte at a time into buffer (size bytes) until a NUL has
    // been stored; true then. A time-out gives false without changing the
    // error code; a buffer full before the NUL gives EMSGSIZE.
    virtual bool readString(char* buffer, size_t size, int timeoutSeconds = -1) = 0;
    // Sends the text and its NUL, without a time-out.
    virtual bool writeString(const char* text) = 0;
    // Receives until at least minimum bytes arrived, never more than maximum in
    // all; the count received. On a time-out the count so far (possibly below
    // minimum), error code unchanged; -1 when the peer closed (-4) or on a
    // system error.
    virtual long read(void* buffer, size_t minimum, size_t maximum, int timeoutSeconds = -1) = 0;
    // Sends all size bytes; true when all were sent.
    virtual bool write(const void* buffer, size_t size, int timeoutSeconds = -1) = 0;
    virtual bool isOk() const = 0;
    // The text of the error code, at most size - 1 characters, NUL-terminated.
    virtual char* errorText(char* buffer, size_t size) const = 0;
    // Waits for a connection on this listening socket; the new open socket, or
    // null (error code set).
    virtual std::unique_ptr<socket_t> accept() = 0;
    // Wakes a thread blocked in accept on this socket and closes it; the
    // result of the close. The caller must not start another accept on it.
    virtual bool cancelAccept() = 0;
    // Shuts both directions of an open socket down.
    virtual bool shutdown() = 0;
    // Closes the socket; nothing when it is closed already.
    virtual bool close() = 0;
    // The peer's address as text (dotted IPv4 or IPv6 text); empty on failure.
    virtual std::string peerName() = 0;
    virtual int handle() const = 0;

    // Creates a TCP socket for "host:port" and connects it. The socket is
    // returned whether or not it connected; the caller tests isOk(). kind 0, 1
    // and 2 all give TCP: no other kind of socket exists here.
    static std::unique_ptr<socket_t> connect(const char* address, int kind, int attempts, int delaySeconds);

    State state = closed;
};

class win_socket : public socket_t {
public:
    enum ErrorCode : int32_t {
        ok = 0,
        notOpened = -1,
        badAddress = -2,
        connectAttemptsExceeded = -3,
        brokenConnection = -4,
        invalidAccessMode = -5,
    };

    // Waited for each connection attempt when none is given (a connect of its
    // own has no limit but the system's, which can be minutes).
    static constexpr int defaultConnectTimeoutSeconds = 10;

    // A closed socket for "host:port"; host may be a name, a dotted IPv4
    // address or an IPv6 address in brackets ("[::1]:8008").
    explicit win_socket(const char* address);
    // An open socket around a system socket (accepted, or one the caller made).
    explicit win_socket(int handle);
    ~win_socket() override;
    win_socket(const win_socket&) = delete;
    win_socket& operator=(const win_socket&) = delete;

    // Connects to the address: up to attempts passes over the host's
    // addresses, delaySeconds apart, while every address refuses. A bad
    // address gives -2 without an attempt; a pass in which an address fails
    // otherwise ends with that error; all passes refused give -3.
    bool connect(int attempts, int delaySeconds, int timeoutSeconds = defaultConnectTimeoutSeconds);

    bool readString(char* buffer, size_t size, int timeoutSeconds = -1) override;
    bool writeString(const char* text) override;
    long read(void* buffer, size_t minimum, size_t maximum, int timeoutSeconds = -1) override;
    bool write(const void* buffer, size_t size, int timeoutSeconds = -1) override;
    bool isOk() const override { return errorCode == ok; }
    char* errorText(char* buffer, size_t size) const override;
    std::unique_ptr<socket_t> accept() override;
    bool cancelAccept() override;
    bool shutdown() override;
    bool close() override;
    std::string peerName() override;
    int handle() const override { return handle_; }

    const std::string& address() const { return address_; }

    // Ends this socket's waits when cancel is raised (null: never).
    void watch(const SocketCancel* cancel) { cancel_ = cancel; }

    int32_t errorCode = ok;

private:
    bool requireOpen();
    // Waits until the socket is readable (events POLLIN) or writable (POLLOUT),
    // up to the time left of timeoutSeconds counted from start. 1 ready, 0
    // timed out, -1 error (errorCode set).
    int waitFor(short events, int timeoutSeconds, int64_t startMs);
    bool closeHandle();

    int handle_ = -1;
    std::string address_;  // empty for a socket made around a handle
    const SocketCancel* cancel_ = nullptr;
};
