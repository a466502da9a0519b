/*
 * Asks a server about the current edition in one exchange and turns the reply into one of three
 * answers. checkVersion connects a local socket, lends it to a WWWconnection, queues the body,
 * sends the command and receives; interpretVersionReply then takes the status and, through
 * readVersionReply, the fields. These reads share the connection's read position, so their order
 * must match the wire.
 */
#include "updates/version_check.h"

#include "engine/ansi_codec.h"
#include "updates/socket_client.h"
#include "updates/www_connection.h"

namespace {

constexpr int32_t versionCommand = 5;
constexpr char productName[] = "Product";
constexpr int32_t productNumber = 8207;
constexpr int32_t fieldsFollow = -1;
// The edition name that means the user already has the newest one.
constexpr char16_t newestEdition[] = u"Vellaro永久";

}  // namespace

std::string versionServerAddress(const VersionServer& server) {
    // The port is a separate member, so a colon in the host can only belong to an IPv6 address:
    // "::1" with 8008 gives "[::1]:8008".
    const bool ipv6 = server.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + server.host + "]" : server.host;
    return host + ":" + std::to_string(server.port);
}

// The texts stay in the connection's buffer, so the reply is valid only until the next
// receiveReply.
bool readVersionReply(VersionReply& reply, WWWconnection& connection) {
    reply.firstText = connection.readString();
    if (reply.firstText == nullptr) return false;
    reply.edition = connection.readString();
    return reply.edition != nullptr && connection.readInt32(reply.number) && connection.readBytes(&reply.flag, 1);
}

VersionAnswer interpretVersionReply(WWWconnection& connection) {
    int32_t status = 0;
    if (!connection.readInt32(status) || status != fieldsFollow) return VersionAnswer::None;
    VersionReply reply;
    if (!readVersionReply(reply, connection)) return VersionAnswer::None;
    // An exact comparison without any ordering: an edition name that differs in any way gives
    // NewVersion.
    return AnsiCodec::fromWide(newestEdition) == reply.edition ? VersionAnswer::UpToDate : VersionAnswer::NewVersion;
}

VersionAnswer checkVersion(const VersionServer& server, const SocketCancel* cancel) {
    if (server.host.empty()) return VersionAnswer::None;
    win_socket socket(versionServerAddress(server).c_str());
    // Set before connecting, so that a cancel also ends the connection attempts.
    socket.watch(cancel);
    if (!socket.connect(server.connectAttempts, server.attemptDelaySeconds, server.connectTimeoutSeconds))
        return VersionAnswer::None;
    WWWconnection connection;
    connection.socket = &socket;
    connection.readTimeoutSeconds = server.readTimeoutSeconds;
    connection.writeTimeoutSeconds = server.writeTimeoutSeconds;
    // These calls only queue: 8 bytes with the NUL plus 4 make a body of 12, sent by sendCommand.
    connection.appendString(productName);
    connection.appendInt32(productNumber);
    // A failed receive leaves the reply reading as status -2; after a failed
    // send there is nothing to wait for.
    if (!connection.sendCommand(versionCommand)) return VersionAnswer::None;
    connection.receiveReply();
    return interpretVersionReply(connection);
}
