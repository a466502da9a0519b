// The version check: asks the maker's version server whether a newer edition
// than this one exists, in one request and one reply (www_connection.h).
//
// Request: command 5, body the string "Product" and the integer 8207.
// Reply body: status (-1 when the fields below follow; any other value ends
// the check), a first string (unused), the current edition's name
// ("Vellaro永久" in Big5 means the user has the newest one), an integer and a
// byte (both unused).
//
// Every failure (no host, a refused or failed connection, a failed send or
// receive, another status, a reply missing a field) ends the check with the
// answer None; nothing in a reply is run or opened, and its texts are only
// compared.
//
// Plain logic without widgets; blocks its thread for the whole exchange, so a
// window runs it on a thread of its own (version_check_form.h), which ends it
// early by raising the SocketCancel it passes.
#pragma once

#include <cstdint>
#include <string>

class SocketCancel;
class WWWconnection;

// Where the server is and how long the check waits for it.
struct VersionServer {
    static constexpr uint16_t defaultPort = 8008;

    // Host name, dotted IPv4 or IPv6 address; empty: not set, the check ends
    // at once.
    std::string host;
    uint16_t port = defaultPort;
    // The maker's web site, named in the new-version message.
    std::u16string webSite;

    int connectAttempts = 5;
    int attemptDelaySeconds = 5;  // between passes while the server refuses
    int connectTimeoutSeconds = 10;
    int readTimeoutSeconds = 180;  // the reply's length and its body, each
    int writeTimeoutSeconds = 10;
    // The whole check, connecting included, gives up after this long: a
    // server that trickles its reply byte by byte stays within each read's
    // time-out and would otherwise hold the check for minutes.
    int giveUpSeconds = 30;
};

enum class VersionAnswer { None, UpToDate, NewVersion };

// The reply's fields after its status; the texts point into the reply buffer.
struct VersionReply {
    const char* firstText = nullptr;
    const char* edition = nullptr;
    int32_t number = 0;
    uint8_t flag = 0;
};

// "host:port", the host in brackets when it is an IPv6 address.
std::string versionServerAddress(const VersionServer& server);

// Reads the four fields that follow the status; false when the reply ends
// before all of them.
bool readVersionReply(VersionReply& reply, WWWconnection& connection);

// Reads a received reply from its status on and tells what it says.
VersionAnswer interpretVersionReply(WWWconnection& connection);

// The whole exchange with the server; None at once when cancel (which may be
// null) is raised, whatever the exchange was waiting for.
VersionAnswer checkVersion(const VersionServer& server, const SocketCancel* cancel = nullptr);
