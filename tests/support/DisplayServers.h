#pragma once

// Display servers of the end-to-end runs: a virtual X display, with a window manager where asked,
// a headless Wayland compositor, and displays that nobody serves.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

// Ends `process`: asked first, killed when it does not end in time.
inline void endProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
    }
}

// A window manager on an X display, run as a desktop's runs, ended with the object: openbox,
// xfwm4 (in a D-Bus session of its own, as it keeps its settings there; no compositor), or the
// tests' own fake one (fake_window_manager.cpp), which frames nothing and behaves as `Fake` says:
// `big` tells 5000 on each side, `silent` tells an ordinary frame but never answers a window's
// question for it, `late` does what a window asks of its place and size 300 ms late.
class WindowManagerProcess {
public:
    enum class Program { openbox, xfwm4, fake };
    enum class Fake { big, silent, late };

    WindowManagerProcess() = default;
    ~WindowManagerProcess() { stop(); }
    WindowManagerProcess(const WindowManagerProcess&) = delete;
    WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;

    // Starts the program on `display`, and waits until it has taken the screen: the root names
    // its check window, and that window names itself.
    bool start(const QString& display, Program program, Fake fake = Fake::big) {
        m_display = display;
        m_program = program;
        m_fake = fake;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // The fake one says only why it could not take the screen.
        if (program == Program::fake) {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            m_process.setStandardErrorFile(QProcess::nullDevice());
        }
        const std::optional<QStringList> command = commandFor(environment);
        if (!command) {
            return false;
        }
        m_process.setProcessEnvironment(environment);
        m_process.start(command->first(), command->mid(1));
        // Started first: the fake one may have taken the screen before the start is heard.
        if (!m_process.waitForStarted(30000)) {
            return false;
        }
        xcb_connection_t* connection = xcb_connect(qPrintable(display), nullptr);
        const bool running = xcb_connection_has_error(connection) == 0 &&
                             QTest::qWaitFor(
                                 [&] {
                                     return hasWindowManager(connection) ||
                                            m_process.state() == QProcess::NotRunning;
                                 },
                                 30000) &&
                             m_process.state() == QProcess::Running;
        xcb_disconnect(connection);
        return running;
    }

    // It ends and a new one of the same kind takes the screen, as when a desktop's window manager
    // is replaced; false when the new one does not come up.
    bool restart() {
        stop();
        return start(m_display, m_program, m_fake);
    }

    // xfwm4's session ends as xfwm4 does.
    void stop() {
        if (m_program == Program::xfwm4 && m_process.state() == QProcess::Running) {
            const qint64 session = m_process.processId();
            QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(session));
            if (children.open(QIODevice::ReadOnly)) {
                for (const QByteArray& child : children.readAll().simplified().split(' ')) {
                    if (child.toInt() > 0) {
                        ::kill(child.toInt(), SIGTERM);
                    }
                }
            }
        }
        endProcess(m_process);
    }

private:
    // The command line, its environment completed; none when the program is missing.
    std::optional<QStringList> commandFor(QProcessEnvironment& environment) {
        switch (m_program) {
            case Program::fake:
                return QStringList{QStringLiteral(KX_FAKE_WINDOW_MANAGER),
                                   m_fake == Fake::big      ? "big"
                                   : m_fake == Fake::silent ? "silent"
                                                            : "late"};
            case Program::openbox:
                if (QStandardPaths::findExecutable("openbox").isEmpty()) {
                    return std::nullopt;
                }
                return QStringList{"openbox", "--sm-disable"};
            case Program::xfwm4:
                if (QStandardPaths::findExecutable("xfwm4").isEmpty() ||
                    QStandardPaths::findExecutable("dbus-run-session").isEmpty()) {
                    return std::nullopt;
                }
                environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
                return QStringList{"dbus-run-session", "--", "xfwm4", "--compositor=off",
                                   "--sm-client-disable"};
        }
        return std::nullopt;
    }

    static bool hasWindowManager(xcb_connection_t* connection) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (!atom) {
            return false;
        }
        const auto checkWindowOf = [&](xcb_window_t window) -> xcb_window_t {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                nullptr);
            xcb_window_t named = XCB_NONE;
            if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
                named = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            }
            std::free(reply);
            return named;
        };
        const xcb_window_t check = checkWindowOf(root);
        const bool named = check != XCB_NONE && checkWindowOf(check) == check;
        std::free(atom);
        return named;
    }

    QProcess m_process;
    QString m_display;
    Program m_program = Program::openbox;
    Fake m_fake = Fake::big;
};

// A display server the test starts, ended with it; its name once it accepts clients.
class DisplayServer {
public:
    ~DisplayServer() { end(); }
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    std::optional<QString> name() const {
        return m_name.isEmpty() ? std::nullopt : std::optional<QString>(m_name);
    }

protected:
    DisplayServer() = default;

    void end() { endProcess(m_server); }

    QProcess m_server;
    QString m_name;
};

// An X server of its own on a display number nobody else uses while it lives; none when Xvfb is
// missing. The display is named only once this server accepts a client there: a number that
// turns out to be taken (another server holds its lock, or answers its clients first) is given up
// for the next free one.
//
// An X server resets itself whenever its last client leaves, and closes the connections that
// arrive meanwhile. So by default the test keeps a connection of its own open for the server's
// whole life, as a desktop's own clients do, and no client of a test meets a reset. `alone`
// starts it as xvfb-run does instead: no client at all until the test's first.
//
// Its screen is 1280x800 unless given. A window manager asked for (openbox, xfwm4, or the tests'
// own `fake` one as `fake` says, see WindowManagerProcess) runs on it as a desktop's does, and
// the display is named only once the window manager has taken the screen (its check window is on
// the root): every window of the test is then framed by it.
class VirtualDisplay : public DisplayServer {
public:
    enum class Company { keptByTheTest, alone };
    enum class WindowManager { none, openbox, xfwm4, fake };
    using Fake = WindowManagerProcess::Fake;
    static constexpr QSize kDefaultScreen{1280, 800};

    explicit VirtualDisplay(Company company = Company::keptByTheTest, QSize screen = kDefaultScreen,
                            WindowManager windowManager = WindowManager::none,
                            Fake fake = Fake::big)
        : m_company(company), m_screen(screen) {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
            return;
        }
        constexpr int kTries = 8;
        int number = 1;
        for (int tried = 0; tried < kTries && m_name.isEmpty(); ++tried, ++number) {
            while (isTaken(number)) {
                ++number;
            }
            if (start(number)) {
                m_name = QStringLiteral(":%1").arg(number);
            } else {
                end();
                leave();
            }
        }
        using Program = WindowManagerProcess::Program;
        const Program program = windowManager == WindowManager::fake    ? Program::fake
                                : windowManager == WindowManager::xfwm4 ? Program::xfwm4
                                                                        : Program::openbox;
        if (!m_name.isEmpty() && windowManager != WindowManager::none &&
            !m_windowManager.start(m_name, program, fake)) {
            m_name.clear();
        }
    }

    ~VirtualDisplay() {
        // The window manager leaves first, as the server would end its connection anyway.
        m_windowManager.stop();
        end();
        leave();
    }

private:
    // The lock or socket of a server is there, or its socket's name answers.
    static bool isTaken(int number) {
        return QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
               QFileInfo::exists(socketPath(number)) || answers(number);
    }

    // Even a connection that never greets a server can set off its reset when it closes: so this
    // is asked only of a display with neither lock nor socket file, as a server here would make.
    static bool answers(int number) {
        const int socket = connectTo(number, true);
        if (socket < 0) {
            return false;
        }
        ::close(socket);
        return true;
    }

    static QString socketPath(int number) {
        return QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    }

    // A connection to display `number` through its abstract socket name or its socket file (as
    // X clients on Linux try them, the name first); -1 when that one takes none.
    static int connectTo(int number, bool abstract) {
        const QByteArray path = QFile::encodeName(socketPath(number));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.constData(), static_cast<size_t>(path.size()));
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            ::close(socket);
            return -1;
        }
        return socket;
    }

    // Whether the server answers the connection's greeting as accepting it, within `limitMs`.
    static bool greets(int socket, int limitMs) {
        // Least significant byte first, protocol 11.0, no authorisation.
        const char greeting[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (::send(socket, greeting, sizeof greeting, MSG_NOSIGNAL) != sizeof greeting) {
            return false;
        }
        pollfd readable{socket, POLLIN, 0};
        char status = 0;
        return ::poll(&readable, 1, limitMs) == 1 && ::recv(socket, &status, 1, 0) == 1 &&
               status == 1;
    }

    enum class Answer { nobody, thisServer, anotherServer };

    // The inode of the socket a client of display `number` reaches first: the abstract name, or
    // else the socket file; none while nobody listens there.
    static std::optional<QByteArray> listeningSocket(int number) {
        QFile table(QStringLiteral("/proc/net/unix"));
        if (!table.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QByteArray path = QFile::encodeName(socketPath(number));
        std::optional<QByteArray> file;
        // Num RefCount Protocol Flags Type St Inode Path; flags 00010000 mark a listening socket.
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 8 || fields[3] != "00010000") {
                continue;
            }
            if (fields[7] == '@' + path) {
                return fields[6];
            }
            if (fields[7] == path) {
                file = fields[6];
            }
        }
        return file;
    }

    // Whether process `pid` holds the socket `inode` open.
    static bool holdsSocket(qint64 pid, const QByteArray& inode) {
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
        const QString target = QStringLiteral("/socket:[%1]").arg(QString::fromLatin1(inode));
        for (const QFileInfo& descriptor : descriptors.entryInfoList(QDir::System)) {
            if (descriptor.symLinkTarget().endsWith(target)) {
                return true;
            }
        }
        return false;
    }

    // Who answers a client of display `number` now: the socket a client reaches first, and
    // whether it is this server's and accepts the client. Alone, the server is asked nothing,
    // as even a connection closed before its greeting can set off a reset; kept by the test,
    // this server's connection stays open as its client (`m_client`).
    Answer whoAnswers(int number) {
        if (m_company == Company::alone) {
            const std::optional<QByteArray> socket = listeningSocket(number);
            if (!socket) {
                return Answer::nobody;
            }
            return holdsSocket(m_server.processId(), *socket) ? Answer::thisServer
                                                              : Answer::anotherServer;
        }
        for (const bool abstract : {true, false}) {
            const int socket = connectTo(number, abstract);
            if (socket < 0) {
                continue;
            }
            ucred peer{};
            socklen_t size = sizeof peer;
            const bool ours = ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                              peer.pid == m_server.processId();
            if (ours && greets(socket, 30000)) {
                m_client = socket;
                return Answer::thisServer;
            }
            ::close(socket);
            return Answer::anotherServer;
        }
        return Answer::nobody;
    }

    // Starts a server on display `number` (which takes the display's lock) and waits until it
    // is ready for clients (it writes its number, as xvfb-run waits for its signal) and answers
    // there, or ends, or another server answers there.
    bool start(int number) {
        m_server.setStandardErrorFile(QProcess::nullDevice());
        const QString screen =
            QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height());
        m_server.start("Xvfb", {QStringLiteral(":%1").arg(number), "-nolisten", "tcp", "-screen",
                                "0", screen, "-displayfd", "1"});
        if (!m_server.waitForStarted(30000)) {
            return false;
        }
        QByteArray written;
        const bool ready = QTest::qWaitFor(
            [&] {
                written += m_server.readAllStandardOutput();
                return written.endsWith('\n') || m_server.state() == QProcess::NotRunning;
            },
            30000);
        if (!ready || written.trimmed() != QByteArray::number(number)) {
            return false;
        }
        Answer answer = Answer::nobody;
        const bool settled = QTest::qWaitFor(
            [&] {
                answer = whoAnswers(number);
                return answer != Answer::nobody || m_server.state() == QProcess::NotRunning;
            },
            30000);
        return settled && answer == Answer::thisServer && m_server.state() == QProcess::Running;
    }

    // The test's own client leaves, once the server is gone.
    void leave() {
        if (m_client >= 0) {
            ::close(m_client);
            m_client = -1;
        }
    }

    Company m_company;
    QSize m_screen;
    WindowManagerProcess m_windowManager;
    int m_client = -1;
};

// Runs this test program again with Qt's X platform on `display`, with `marker` set in its
// environment and `arguments`, its output passed on; its exit code, 1 when it did not end by
// itself.
inline int runAgainOnXDisplay(const QString& display, const char* marker,
                              const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess test;
    test.setProcessEnvironment(environment);
    test.setProcessChannelMode(QProcess::ForwardedChannels);
    test.start(QCoreApplication::applicationFilePath(), arguments);
    if (!test.waitForFinished(-1) || test.exitStatus() != QProcess::NormalExit) {
        return 1;
    }
    return test.exitCode();
}

// A Wayland desktop without any X server while it lives: the compositor's headless back end with
// a runtime folder of its own; no name when weston is missing or does not come up.
class HeadlessCompositor : public DisplayServer {
public:
    explicit HeadlessCompositor(const QString& runtimeFolder) : m_runtime(runtimeFolder) {
        if (QStandardPaths::findExecutable("weston").isEmpty() || !QDir().mkpath(m_runtime) ||
            ::chmod(QFile::encodeName(m_runtime).constData(), 0700) != 0) {
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime);
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
            environment.remove(variable);
        }
        m_server.setProcessEnvironment(environment);
        m_server.setStandardOutputFile(logPath());
        m_server.setStandardErrorFile(logPath(), QIODevice::Append);
        m_server.start("weston",
                       {"--backend=headless-backend.so", "--socket=" + kSocket, "--idle-time=0"});
        QLocalSocket probe;
        const auto accepts = [&] {
            probe.connectToServer(QDir(m_runtime).filePath(kSocket));
            return probe.waitForConnected(200);
        };
        if (QTest::qWaitFor([&] { return accepts() || m_server.state() == QProcess::NotRunning; },
                            20000) &&
            probe.state() == QLocalSocket::ConnectedState) {
            m_name = kSocket;
        }
    }

    QString log() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(700))
                                              : QString();
    }

private:
    static inline const QString kSocket = QStringLiteral("wayland-kx-test");
    QString logPath() const { return QDir(m_runtime).filePath("weston.log"); }

    QString m_runtime;
};

// An X display number no server on this machine answers to: neither its lock nor its socket is
// there (a virtual display of another run takes the low numbers).
inline QString unservedXDisplay() {
    for (int number = 4700;; ++number) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
            return QStringLiteral(":%1").arg(number);
        }
    }
}

// A socket file as a compositor that is gone leaves it: bound once, never listened on again.
inline bool leaveStaleSocket(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    if (static_cast<size_t>(encoded.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return bound;
}
