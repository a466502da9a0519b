#include "updates/version_check_form.h"

#include "widgets/glyph_button.h"

#include "engine/ansi_codec.h"
#include "expenses/expense_list_form.h"
#include "settings/setting_form.h"
#include "tests/support/message_answer.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "tests/updates/test_server.h"
#include "ui/yes_no_form.h"
#include "updates/www_connection.h"

#include <QLabel>
#include <QTimer>

#include <chrono>

namespace {

using VersionCheckWindow = WindowTest;

const std::string expectedRequest = std::string(
    "\x05\x00\x00\x00"
    "\x0C\x00\x00\x00"
    "Product\0"
    "\x0F\x20\x00\x00",
    20);

std::string withLength(const std::string& body) { return le32(int32_t(body.size())) + body; }

std::string versionReply(const std::u16string& edition) {
    return withLength(le32(-1) + std::string("Vellaro", 8) + AnsiCodec::fromWide(edition) + '\0' + le32(3) + '\x01');
}

const QString newerMessage = QStringLiteral("有新版了, 請到本公司網站www.vellaro.example下載新版.");
const QString newestMessage = QStringLiteral("你已經使用最新版了.");

// Runs one check as the version button does and waits until it has ended
// (its message, if any, answered).
void checkAndWait(QWidget* owner, const VersionServer& where) {
    VersionCheckRun check(owner, where);
    EXPECT_TRUE(QTest::qWaitFor([&] { return check.done(); }, 60000));
}

// A server that reads the request, answers bytes and then keeps the
// connection until the client closes it (so a client waiting for more than
// it was given waits until its own time-out).
TestServer::Script answering(std::string* request, std::string reply) {
    return [request, reply](int fd) {
        *request = receiveRequest(fd);
        sendAll(fd, reply);
        waitForClose(fd);
    };
}

// The up-to-date reply made bodyBytes long by its first (unused) text.
std::string versionReplyOf(size_t bodyBytes) {
    const std::string fields = AnsiCodec::fromWide(u"Vellaro永久") + '\0' + le32(3) + '\x01';
    const size_t firstText = bodyBytes - 4 - 1 - fields.size();
    return withLength(le32(-1) + std::string(firstText, 'v') + '\0' + fields);
}

// As answering, the reply's body in chunks of 65,536 bytes, each after the
// client acknowledged the one before.
TestServer::Script answeringInChunks(std::string* request, std::string reply) {
    return [request, reply](int fd) {
        *request = receiveRequest(fd);
        constexpr size_t chunk = 65536;
        sendAll(fd, reply.substr(0, 4 + chunk));
        for (size_t at = 4 + chunk; at < reply.size(); at += chunk) {
            if (receive(fd, 1) != "\x01") return;
            sendAll(fd, reply.substr(at, chunk));
        }
        receive(fd, 1);
        waitForClose(fd);
    };
}

TEST_F(VersionCheckWindow, EachOutcomeShowsItsMessageOrNone) {
    enum Server { Answers, Chunked, Silent, ClosesAtOnce, Refuses, NotSet };
    struct Case {
        const char* what;
        Server server;
        std::string reply;  // sent after the request (Answers)
        QString message;    // empty: no window at all
        bool waitsTimeOut;  // the client must give up after its read time-out
    };
    const Case cases[] = {
        {"newer version", Answers, versionReply(u"Vellaro 2027"), newerMessage, false},
        {"up to date", Answers, versionReply(u"Vellaro永久"), newestMessage, false},
        {"status 0", Answers, withLength(le32(0)), {}, false},
        {"status -2 from the server",
         Answers,
         withLength(le32(-2) + std::string("x\0y\0", 4) + le32(0) + '\0'),
         {},
         false},
        {"no server set", NotSet, {}, {}, false},
        {"refused connection", Refuses, {}, {}, false},
        {"silent server", Silent, {}, {}, true},
        {"closes without a reply", ClosesAtOnce, {}, {}, false},
        {"length cut short", Answers, std::string("\x08\x00", 2), {}, true},
        {"body cut short", Answers, le32(40) + le32(-1) + std::string("Vellaro\0", 8), {}, true},
        {"edition without its NUL", Answers, withLength(le32(-1) + std::string("x\0", 2) + "Vellaro"), {}, false},
        {"fields missing", Answers, withLength(le32(-1) + std::string("x\0Vellaro\0", 10)), {}, false},
        {"negative length", Answers, le32(-12), {}, false},
        {"huge length", Answers, le32(0x7FFFFFFF), {}, false},
        {"just above the limit", Answers, le32(int32_t(WWWconnection::defaultReplyLimit + 1)), {}, false},
        {"65,537 bytes in two chunks", Chunked, versionReplyOf(65'537), newestMessage, false},
    };
    for (const auto& c : cases) {
        std::string request;
        TestServer::Script script;
        if (c.server == Answers) script = answering(&request, c.reply);
        if (c.server == Chunked) script = answeringInChunks(&request, c.reply);
        if (c.server == Silent)
            script = [&](int fd) {
                request = receiveRequest(fd);
                waitForClose(fd);
            };
        if (c.server == ClosesAtOnce) script = [&](int fd) { request = receiveRequest(fd); };
        std::unique_ptr<TestServer> server;
        if (script) server = std::make_unique<TestServer>(script);

        VersionServer where;
        where.webSite = u"www.vellaro.example";
        where.connectAttempts = 2;
        where.attemptDelaySeconds = 0;
        where.connectTimeoutSeconds = 1;
        // Long enough that a loaded machine (sanitizers, parallel tests) tells
        // waiting for the time-out from not waiting at all.
        where.readTimeoutSeconds = 3;
        where.writeTimeoutSeconds = 1;
        if (server) {
            ASSERT_TRUE(server->listening());
            where.host = "127.0.0.1";
            where.port = server->port();
        } else if (c.server == Refuses) {
            where.host = "127.0.0.1";
            where.port = unusedPort();
        }

        QString shown;
        if (!c.message.isEmpty()) {
            ModalSeam::answer(noteMessage(shown, Qt::Key_F4));
        }
        const auto start = std::chrono::steady_clock::now();
        checkAndWait(nullptr, where);
        const auto took = std::chrono::steady_clock::now() - start;

        EXPECT_EQ(shown, c.message) << c.what;
        EXPECT_EQ(ModalSeam::pending(), 0) << c.what;
        EXPECT_EQ(ModalSeam::unanswered(), 0) << c.what << ": a message was shown";
        if (c.waitsTimeOut) {
            EXPECT_GE(took, std::chrono::milliseconds(2950)) << c.what;
            EXPECT_LT(took, std::chrono::milliseconds(9000)) << c.what;
        } else {
            // Nothing waited for: a refused length is not followed by a read of its body.
            EXPECT_LT(took, std::chrono::milliseconds(2500)) << c.what;
        }
        if (server) {
            EXPECT_TRUE(server->finish()) << c.what;
            EXPECT_EQ(request, expectedRequest) << c.what;
        }
        ModalSeam::reset();
    }
}

TEST_F(VersionCheckWindow, TheWindowsKeepPaintingWhileTheServerIsSilent) {
    TestServer server([](int fd) {
        receiveRequest(fd);
        waitForClose(fd);
    });
    ASSERT_TRUE(server.listening());
    VersionServer where;
    where.host = "127.0.0.1";
    where.port = server.port();
    where.readTimeoutSeconds = 1;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    checkAndWait(nullptr, where);
    EXPECT_GE(ticks, 5);  // the event loop ran during the one-second wait
    EXPECT_TRUE(server.finish());
}

TEST_F(VersionCheckWindow, ServerSettingComesFromTheCaptionFile) {
    struct Case {
        const char* what;
        QByteArray section;
        std::string host;
        uint16_t port;
        std::u16string webSite;
    };
    const Case cases[] = {
        {"nothing set", "", "", 8008, u""},
        {"host, port and site", "Host=127.0.0.1\r\nPort=18008\r\nWebSite=www.vellaro.example\r\n", "127.0.0.1", 18008,
         u"www.vellaro.example"},
        {"host only", "Host = version.vellaro.example \r\n", "version.vellaro.example", 8008, u""},
        {"port not a number", "Host=127.0.0.1\r\nPort=80x\r\n", "", 8008, u""},
        {"port 0", "Host=127.0.0.1\r\nPort=0\r\n", "", 8008, u""},
        {"port too large", "Host=127.0.0.1\r\nPort=65536\r\n", "", 8008, u""},
    };
    for (const auto& c : cases) {
        writeCaptionFile("[VersionServer]\r\n" + c.section);
        const VersionServer server = versionServerSetting();
        EXPECT_EQ(server.host, c.host) << c.what;
        EXPECT_EQ(server.port, c.port) << c.what;
        EXPECT_EQ(server.webSite, c.webSite) << c.what;
        EXPECT_EQ(server.connectAttempts, 5) << c.what;
        EXPECT_EQ(server.attemptDelaySeconds, 5) << c.what;
        EXPECT_EQ(server.giveUpSeconds, 30) << c.what;
    }
}

TEST_F(VersionCheckWindow, TheNewVersionMessageIsTranslatedWhole) {
    std::string request;
    TestServer server(answering(&request, versionReply(u"Vellaro 2027")));
    ASSERT_TRUE(server.listening());
    writeCaptionFile("[VersionServer]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(server.port()) +
                     "\r\nWebSite=www.vellaro.example\r\n");
    translate(newerMessage, QStringLiteral("A new version: see www.vellaro.example"));
    QString shown;
    ModalSeam::answer(noteMessage(shown, Qt::Key_F4));
    checkAndWait(nullptr, versionServerSetting());
    EXPECT_EQ(shown, QStringLiteral("A new version: see www.vellaro.example"));
    EXPECT_TRUE(server.finish());
    EXPECT_EQ(request, expectedRequest);
}

// A server that answers one byte at a time stays within each read's time-out
// for minutes. The check never holds the window's keys meanwhile, and gives
// up without a word after its bounded time.
TEST_F(VersionCheckWindow, AServerAnsweringByteByByteNeitherHoldsTheKeysNorKeepsTheCheck) {
    const std::string reply = versionReply(u"Vellaro永久");
    std::string request;
    size_t sent = 0;
    TestServer server([&](int fd) {
        request = receiveRequest(fd);
        for (; sent < reply.size(); ++sent) {
            if (!sendAll(fd, reply.substr(sent, 1))) break;
            if (waitForClose(fd, 300)) break;  // the client gave up
        }
    });
    ASSERT_TRUE(server.listening());
    VersionServer where;
    where.host = "127.0.0.1";
    where.port = server.port();
    where.giveUpSeconds = 2;  // the whole reply would take about 10 s

    TestDatabase db;
    ASSERT_TRUE(db.opened);
    TSettingForm form(nullptr);
    bool presetsShown = false;
    std::chrono::steady_clock::duration took{};
    ModalSeam::answer([&](QDialog& w) {
        const auto start = std::chrono::steady_clock::now();
        VersionCheckRun check(&w, where);
        // While the server trickles, F7 opens the expense presets at once.
        ModalSeam::answer([&](QDialog& presets) {
            presetsShown = dynamic_cast<TExpenseListForm*>(&presets) != nullptr;
            pressKey(presets, Qt::Key_Escape);
        });
        QTest::qWait(300);
        pressKey(w, Qt::Key_F7);
        EXPECT_TRUE(presetsShown);
        EXPECT_FALSE(check.done());
        EXPECT_TRUE(QTest::qWaitFor([&] { return check.done(); }, 20000));
        took = std::chrono::steady_clock::now() - start;
        pressKey(w, Qt::Key_Escape);
    });
    form.showModal();
    EXPECT_TRUE(server.finish());
    EXPECT_EQ(request, expectedRequest);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, reply.size());  // given up before the reply was whole: no message
    EXPECT_GE(took, std::chrono::milliseconds(1950));
    EXPECT_LT(took, std::chrono::milliseconds(8000));
}

// The version button starts the check in the background; closing the window
// while the server says nothing ends the check at once, not after the read's
// three minutes.
TEST_F(VersionCheckWindow, ClosingTheWindowGivesUpARunningCheck) {
    TestServer server([](int fd) {
        receiveRequest(fd);
        waitForClose(fd, 20000);
    });
    ASSERT_TRUE(server.listening());
    writeCaptionFile("[VersionServer]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(server.port()) + "\r\n");
    std::chrono::steady_clock::time_point closed;
    {
        TSettingForm form(nullptr);
        ModalSeam::answer([&](QDialog& w) {
            // By keys: the busy button keeps the focus, and a second Space is
            // ignored (one check at a time) rather than pressing another button.
            form.versionButton->setFocus();
            pressKey(w, Qt::Key_Space);
            EXPECT_NE(form.versionCheck, nullptr);
            EXPECT_EQ(w.focusWidget(), form.versionButton);
            pressKey(w, Qt::Key_Space);
            QTest::qWait(300);
            pressKey(w, Qt::Key_Escape);
        });
        form.showModal();
        closed = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(2000));
    EXPECT_TRUE(server.finish());
}

}  // namespace
