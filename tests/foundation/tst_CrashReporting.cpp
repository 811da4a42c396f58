#include "foundation/CrashReportDsn.h"
#include "foundation/CrashReportSender.h"
#include "foundation/LocalCrashReportClient.h"
#include "foundation/NotificationNames.h"
#include "foundation/SentryService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using Tags = QMap<QString, QString>;

namespace {

// Stands in for the reporting service: answers every POST with the next queued status (200 when
// none is queued) and keeps what it was sent.
class ReportServer : public QObject {
public:
    struct Request {
        QByteArray requestLine;
        QMap<QByteArray, QByteArray> headers;  // lower-case names
        QByteArray body;
    };

    ReportServer() {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString dsn(const QString& key = "0123456789abcdef0123456789abcdef") const {
        return QStringLiteral("http://%1@127.0.0.1:%2/42").arg(key).arg(m_server.serverPort());
    }
    void queueStatus(int status) { m_statuses << status; }
    QList<Request> requests;

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        request.requestLine = lines.first().trimmed();
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        requests << request;
        const int status = m_statuses.isEmpty() ? 200 : m_statuses.takeFirst();
        socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) +
                      " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<int> m_statuses;
};

// The three lines of an envelope with one event.
struct Envelope {
    QJsonObject header;
    QJsonObject itemHeader;
    QJsonObject event;

    static Envelope parse(const QByteArray& bytes) {
        const QList<QByteArray> lines = bytes.trimmed().split('\n');
        if (lines.size() != 3) {
            return {};
        }
        return {QJsonDocument::fromJson(lines[0]).object(),
                QJsonDocument::fromJson(lines[1]).object(),
                QJsonDocument::fromJson(lines[2]).object()};
    }
    Tags tags() const {
        Tags tags;
        const QJsonObject json = event.value("tags").toObject();
        for (auto it = json.begin(); it != json.end(); ++it) {
            tags.insert(it.key(), it.value().toString());
        }
        return tags;
    }
    QStringList breadcrumbMessages() const {
        QStringList messages;
        for (const QJsonValue& crumb : event.value("breadcrumbs")["values"].toArray()) {
            messages << crumb["message"].toString();
        }
        return messages;
    }
};

struct Recorded {
    std::mutex mutex;
    int starts = 0;
    CrashReportOptions options;
    CrashReportScope scope;
    int scopeChanges = 0;
    std::optional<CrashReportUser> user;
    int userChanges = 0;
    QList<CrashReportBreadcrumb> breadcrumbs;
};

// Records what the service asks of the reporting library.
class RecordingClient : public CrashReportClient {
public:
    explicit RecordingClient(std::shared_ptr<Recorded> recorded)
        : m_recorded(std::move(recorded)) {}
    void start(const CrashReportOptions& options) override {
        std::lock_guard lock(m_recorded->mutex);
        ++m_recorded->starts;
        m_recorded->options = options;
    }
    void configureScope(const std::function<void(CrashReportScope&)>& change) override {
        std::lock_guard lock(m_recorded->mutex);
        ++m_recorded->scopeChanges;
        change(m_recorded->scope);
    }
    void setUser(const std::optional<CrashReportUser>& user) override {
        std::lock_guard lock(m_recorded->mutex);
        ++m_recorded->userChanges;
        m_recorded->user = user;
    }
    void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) override {
        std::lock_guard lock(m_recorded->mutex);
        m_recorded->breadcrumbs << breadcrumb;
    }
    QString captureMessage(const QString&, CrashReportLevel) override { return {}; }

private:
    std::shared_ptr<Recorded> m_recorded;
};

DeviceInfoManager device(const QStringList& serialFiles = {},
                         const QString& mac = "AA:BB:CC:00:11:22") {
    return DeviceInfoManager(DeviceInfoManager::Sources{
        [] {
            return QVariantMap{{"CFBundleShortVersionString", "1.2.3.4"},
                               {"CFBundleVersion", "56"}};
        },
        [] { return QStringLiteral("6.1.0-18-amd64"); },
        [mac] {
            return QList<DeviceInfoManager::Interface>{
                {"eth0", QNetworkInterface::Ethernet, false, mac}};
        },
        serialFiles,
    });
}

QStringList spooled(const QString& folder) {
    return QDir(folder).entryList({"*.envelope"}, QDir::Files, QDir::Name);
}

}  // namespace

class CrashReportingTest : public QObject {
    Q_OBJECT

private:
    NotificationCenter m_center;
    std::unique_ptr<QTemporaryDir> m_dir;

    std::unique_ptr<SentryService> service(std::unique_ptr<CrashReportClient> client,
                                           const QString& dsn = {},
                                           DeviceInfoManager info = device()) {
        return std::make_unique<SentryService>(
            SentryService::Environment{dsn, QStringLiteral("com.example.client"), std::move(info),
                                       "x86_64", &m_center},
            std::move(client));
    }
    std::unique_ptr<SentryService> recordingService(const std::shared_ptr<Recorded>& recorded) {
        return service(std::make_unique<RecordingClient>(recorded));
    }
    LocalCrashReportClient* localClient(std::unique_ptr<LocalCrashReportClient>& holder) {
        holder = std::make_unique<LocalCrashReportClient>(
            LocalCrashReportClient::Settings{m_dir->filePath("spool"), false, 100, 30});
        return holder.get();
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void dsnParsing_data() {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("url");  // empty: not usable
        QTest::addColumn<QString>("key");
        QTest::newRow("http with port") << "http://abc@127.0.0.1:9000/42"
                                        << "http://127.0.0.1:9000/api/42/envelope/"
                                        << "abc";
        QTest::newRow("https with path") << "https://k:secret@reports.example.com/sub/7/"
                                         << "https://reports.example.com/sub/api/7/envelope/"
                                         << "k";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("no key") << "https://reports.example.com/7"
                                << ""
                                << "";
        QTest::newRow("project not a number") << "https://k@reports.example.com/seven"
                                              << ""
                                              << "";
        QTest::newRow("no project") << "https://k@reports.example.com"
                                    << ""
                                    << "";
        QTest::newRow("other scheme") << "ftp://k@reports.example.com/7"
                                      << ""
                                      << "";
    }
    void dsnParsing() {
        QFETCH(QString, dsn);
        QFETCH(QString, url);
        QFETCH(QString, key);
        const std::optional<CrashReportDsn> parsed = CrashReportDsn::parse(dsn);
        QCOMPARE(parsed.has_value(), !url.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->envelopeUrl().toString(), url);
            QCOMPARE(parsed->publicKey(), key);
            QVERIFY(parsed->authHeader().contains("sentry_key=" + key.toUtf8()));
        }
    }

    void cpuArchitecture_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QString>("tag");
        QTest::newRow("arm64") << QByteArray("arm64") << "apple_silicon";
        QTest::newRow("aarch64") << QByteArray("aarch64") << "apple_silicon";
        QTest::newRow("x86_64") << QByteArray("x86_64") << "intel";
        QTest::newRow("not utf-8") << QByteArray("arm\xff") << "intel";
        QTest::newRow("empty") << QByteArray() << "intel";
    }
    void cpuArchitecture() {
        QFETCH(QByteArray, machine);
        QFETCH(QString, tag);
        QCOMPARE(SentryService::cpuArchitectureTag(machine), tag);
    }

    void appDeviceID_data() {
        QTest::addColumn<QString>("serial");  // "-": no serial file
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("id");
        QTest::newRow("serial") << "C02XK1"
                                << "AA:BB:CC:00:11:22"
                                << "C02XK1";
        QTest::newRow("mac") << "-"
                             << "AA:BB:CC:00:11:22"
                             << "aa:bb:cc:00:11:22";
        QTest::newRow("blank serial") << "\n"
                                      << "AA:BB:CC:00:11:22"
                                      << "aa:bb:cc:00:11:22";
        QTest::newRow("neither") << "-"
                                 << ""
                                 << "unknown-mac-device";
    }
    void appDeviceID() {
        QFETCH(QString, serial);
        QFETCH(QString, mac);
        QFETCH(QString, id);
        const QString path = m_dir->filePath("serial");
        if (serial != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(serial.toUtf8());
        }
        const auto recorded = std::make_shared<Recorded>();
        const auto sentry =
            service(std::make_unique<RecordingClient>(recorded), {}, device({path}, mac));
        QCOMPARE(sentry->appDeviceID(), id);
    }

    void startTagsTheScopeOnce() {
        const auto recorded = std::make_shared<Recorded>();
        const auto sentry = recordingService(recorded);
        sentry->start();
        sentry->start();
        QCOMPARE(recorded->starts, 1);
        QCOMPARE(recorded->options.releaseName, "com.example.client@1.2.3.4+56");
        QCOMPARE(recorded->options.environment, "release");
        QVERIFY(!recorded->options.debug);
        QCOMPARE(recorded->scope.tags(), (Tags{{"app_device_id", "aa:bb:cc:00:11:22"},
                                               {"bundle_id", "com.example.client"},
                                               {"app_version", "1.2.3.4"},
                                               {"build_version", "56"},
                                               {"macos_version", "6.1.0"},
                                               {"cpu_arch", "intel"},
                                               {"window_context", "app_window"},
                                               {"user_id", "anonymous"}}));
        QCOMPARE(m_center.observerCount(NotificationNames::userLogin), 1);
        QCOMPARE(m_center.observerCount(NotificationNames::userLogout), 1);
    }

    void callsBeforeStartAreDropped() {
        const auto recorded = std::make_shared<Recorded>();
        const auto sentry = recordingService(recorded);
        sentry->setActiveCloudDevice(7, QStringLiteral("phone"));
        sentry->clearActiveCloudDevice(7);
        sentry->addCloudPhoneBreadcrumb("cloud_phone.event", "m", CrashReportLevel::info, {}, "7");
        sentry->updateUser();
        m_center.post(NotificationNames::userLogin);
        QCOMPARE(recorded->scopeChanges, 0);
        QCOMPARE(recorded->userChanges, 0);
        QVERIFY(recorded->breadcrumbs.isEmpty());
        QVERIFY(!sentry->activeCloudDeviceID());
    }

    void userFollowsTheStoredRecord() {
        const auto recorded = std::make_shared<Recorded>();
        const auto sentry = recordingService(recorded);
        std::optional<SentryService::UserInfo> stored;
        sentry->setUserProvider([&stored] { return stored; });
        sentry->start();
        QCOMPARE(recorded->user, std::nullopt);

        stored = SentryService::UserInfo{"1001", QStringLiteral("li"), std::nullopt};
        m_center.post(NotificationNames::userLogin);
        QCOMPARE(recorded->user, (CrashReportUser{"1001", QStringLiteral("li"), std::nullopt}));
        QCOMPARE(recorded->scope.tags().value("user_id"), "1001");

        stored = SentryService::UserInfo{"", QStringLiteral("nobody"), QStringLiteral("138")};
        m_center.post(NotificationNames::userLogin);
        QCOMPARE(recorded->user, std::nullopt);
        QCOMPARE(recorded->scope.tags().value("user_id"), "anonymous");

        stored = SentryService::UserInfo{"1002", std::nullopt, QStringLiteral("13800000000")};
        m_center.post(NotificationNames::userLogin);
        QCOMPARE(recorded->user->email, QStringLiteral("13800000000"));
        stored.reset();
        m_center.post(NotificationNames::userLogout);
        QCOMPARE(recorded->user, std::nullopt);
        QCOMPARE(recorded->scope.tags().value("user_id"), "anonymous");
    }

    void activeCloudDevice_data() {
        QTest::addColumn<QList<QVariantList>>("calls");  // {"set", id, name} or {"clear", id}
        QTest::addColumn<Tags>("tags");
        QTest::addColumn<QString>("active");
        const Tags app{{"window_context", "app_window"}};
        QTest::newRow("set with name") << QList<QVariantList>{{"set", 7, "手机 7"}}
                                       << Tags{{"window_context", "cloud_phone_window"},
                                               {"cloud_device_id", "7"},
                                               {"cloud_device_name", "手机 7"}}
                                       << "7";
        QTest::newRow("empty name removes it")
            << QList<QVariantList>{{"set", 7, "手机 7"}, {"set", 8, ""}}
            << Tags{{"window_context", "cloud_phone_window"}, {"cloud_device_id", "8"}} << "8";
        QTest::newRow("no name") << QList<QVariantList>{{"set", 9, QVariant()}}
                                 << Tags{{"window_context", "cloud_phone_window"},
                                         {"cloud_device_id", "9"}}
                                 << "9";
        QTest::newRow("clear active")
            << QList<QVariantList>{{"set", 7, "a"}, {"clear", 7}} << app << "";
        QTest::newRow("clear other keeps it") << QList<QVariantList>{{"set", 7, "a"}, {"clear", 8}}
                                              << Tags{{"window_context", "cloud_phone_window"},
                                                      {"cloud_device_id", "7"},
                                                      {"cloud_device_name", "a"}}
                                              << "7";
        QTest::newRow("clear without active") << QList<QVariantList>{{"clear", 7}} << app << "";
    }
    void activeCloudDevice() {
        QFETCH(QList<QVariantList>, calls);
        QFETCH(Tags, tags);
        QFETCH(QString, active);
        const auto recorded = std::make_shared<Recorded>();
        const auto sentry = recordingService(recorded);
        sentry->start();
        for (const QVariantList& call : calls) {
            if (call[0] == "set") {
                sentry->setActiveCloudDevice(
                    call[1].toLongLong(),
                    call[2].isNull() ? std::nullopt : std::optional(call[2].toString()));
            } else {
                sentry->clearActiveCloudDevice(call[1].toLongLong());
            }
        }
        Tags shown = recorded->scope.tags();
        for (const char* key : {"window_context", "cloud_device_id", "cloud_device_name"}) {
            QCOMPARE(shown.value(key), tags.value(key));
        }
        QCOMPARE(sentry->activeCloudDeviceID().value_or(QString()), active);
    }

    void breadcrumbData_data() {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<qint64>("active");  // 0: none
        QTest::addColumn<std::optional<QVariantMap>>("attached");
        QTest::newRow("nothing") << QVariantMap() << "" << qint64(0)
                                 << std::optional<QVariantMap>();
        QTest::newRow("device only") << QVariantMap() << "12" << qint64(0)
                                     << std::optional<QVariantMap>({{"device_id", "12"}});
        QTest::newRow("everything")
            << QVariantMap{{"code", 3}} << "12" << qint64(30)
            << std::optional<QVariantMap>(
                   {{"code", 3}, {"device_id", "12"}, {"active_cloud_device_id", "30"}});
    }
    void breadcrumbData() {
        QFETCH(QVariantMap, data);
        QFETCH(QString, deviceId);
        QFETCH(qint64, active);
        QFETCH(std::optional<QVariantMap>, attached);
        const auto recorded = std::make_shared<Recorded>();
        const auto sentry = recordingService(recorded);
        sentry->start();
        if (active != 0) {
            sentry->setActiveCloudDevice(active, std::nullopt);
        }
        sentry->addCloudPhoneBreadcrumb("cloud_phone.stream", "stalled", CrashReportLevel::warning,
                                        data, deviceId);
        QCOMPARE(recorded->breadcrumbs.size(), 1);
        QCOMPARE(recorded->breadcrumbs[0].category, "cloud_phone.stream");
        QCOMPARE(recorded->breadcrumbs[0].level, CrashReportLevel::warning);
        QCOMPARE(recorded->breadcrumbs[0].data, attached);
    }

    void capturedEventReachesTheService() {
        ReportServer server;
        std::unique_ptr<LocalCrashReportClient> holder;
        LocalCrashReportClient* client = localClient(holder);
        const auto sentry = service(std::move(holder), server.dsn());
        sentry->setUserProvider([] {
            return SentryService::UserInfo{"1001", QStringLiteral("li"), std::nullopt};
        });
        sentry->start();
        sentry->setActiveCloudDevice(5, QStringLiteral("P5"));
        for (const char* message : {"connected", "stream ready", "first frame"}) {
            sentry->addCloudPhoneBreadcrumb("cloud_phone.event", message, CrashReportLevel::info,
                                            {}, "5");
        }
        const QString eventId = client->captureMessage("boom", CrashReportLevel::error);
        QCOMPARE(eventId.size(), 32);

        QTRY_COMPARE(server.requests.size(), 1);
        const ReportServer::Request& request = server.requests[0];
        QCOMPARE(request.requestLine, "POST /api/42/envelope/ HTTP/1.1");
        QCOMPARE(request.headers.value("content-type"), "application/x-sentry-envelope");
        QVERIFY(request.headers.value("x-sentry-auth")
                    .contains("sentry_key=0123456789abcdef0123456789abcdef"));
        const Envelope envelope = Envelope::parse(request.body);
        QCOMPARE(envelope.header.value("event_id").toString(), eventId);
        QCOMPARE(envelope.header.value("dsn").toString(), server.dsn());
        QCOMPARE(envelope.itemHeader.value("type").toString(), "event");
        QCOMPARE(envelope.event.value("event_id").toString(), eventId);
        QCOMPARE(envelope.event.value("level").toString(), "error");
        QCOMPARE(envelope.event.value("message")["formatted"].toString(), "boom");
        QCOMPARE(envelope.event.value("release").toString(), "com.example.client@1.2.3.4+56");
        QCOMPARE(envelope.event.value("user").toObject(),
                 (QJsonObject{{"id", "1001"}, {"username", "li"}}));
        const Tags tags = envelope.tags();
        QCOMPARE(tags.value("app_device_id"), "aa:bb:cc:00:11:22");
        QCOMPARE(tags.value("macos_version"), "6.1.0");
        QCOMPARE(tags.value("user_id"), "1001");
        QCOMPARE(tags.value("cloud_device_name"), "P5");
        QCOMPARE(envelope.breadcrumbMessages(),
                 (QStringList{"connected", "stream ready", "first frame"}));
        QCOMPARE(envelope.event.value("breadcrumbs")["values"][0]["data"].toObject(),
                 (QJsonObject{{"device_id", "5"}, {"active_cloud_device_id", "5"}}));
        QTRY_VERIFY(spooled(client->spoolDirectory()).isEmpty());
    }

    void anonymousUserAndOldestBreadcrumbsDropped() {
        ReportServer server;
        std::unique_ptr<LocalCrashReportClient> holder;
        LocalCrashReportClient* client = localClient(holder);
        const auto sentry = service(std::move(holder), server.dsn());
        sentry->start();
        for (int i = 0; i < 105; ++i) {
            sentry->addCloudPhoneBreadcrumb("c", QString::number(i), CrashReportLevel::info, {},
                                            {});
        }
        client->captureMessage("m", CrashReportLevel::info);
        QTRY_COMPARE(server.requests.size(), 1);
        const Envelope envelope = Envelope::parse(server.requests[0].body);
        QVERIFY(!envelope.event.contains("user"));
        QCOMPARE(envelope.tags().value("user_id"), "anonymous");
        const QStringList messages = envelope.breadcrumbMessages();
        QCOMPARE(messages.size(), 100);
        QCOMPARE(messages.first(), "5");
        QCOMPARE(messages.last(), "104");
        QVERIFY(!envelope.event.value("breadcrumbs")["values"][0].toObject().contains("data"));
    }

    void nothingLeavesWithoutADsn() {
        ReportServer server;
        std::unique_ptr<LocalCrashReportClient> holder;
        LocalCrashReportClient* client = localClient(holder);
        const auto sentry = service(std::move(holder), {});
        sentry->start();
        QVERIFY(client->sender() == nullptr);
        QVERIFY(!client->captureMessage("kept here", CrashReportLevel::error).isEmpty());
        QTest::qWait(100);
        QVERIFY(server.requests.isEmpty());
        QCOMPARE(spooled(client->spoolDirectory()).size(), 1);
    }

    void failedUploadsWaitForTheNextFlush_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("server error") << 503 << true;
        QTest::newRow("rate limited") << 429 << true;
        QTest::newRow("refused for good") << 400 << false;
    }
    void failedUploadsWaitForTheNextFlush() {
        QFETCH(int, status);
        QFETCH(bool, kept);
        ReportServer server;
        server.queueStatus(status);
        LocalCrashReportClient client({m_dir->filePath("spool"), false, 100, 30});
        client.start({server.dsn(), "r", "release", false});
        QSignalSpy idle(client.sender(), &CrashReportSender::idle);
        QTRY_COMPARE(idle.size(), 1);  // the start's look at an empty folder
        client.captureMessage("first", CrashReportLevel::error);
        QTRY_COMPARE(idle.size(), 2);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(spooled(client.spoolDirectory()).size(), kept ? 1 : 0);

        client.captureMessage("second", CrashReportLevel::error);
        QTRY_COMPARE(idle.size(), 3);
        QCOMPARE(server.requests.size(), kept ? 3 : 2);
        // Oldest first.
        QCOMPARE(Envelope::parse(server.requests.last().body)
                     .event.value("message")["formatted"]
                     .toString(),
                 "second");
        QVERIFY(spooled(client.spoolDirectory()).isEmpty());
    }

    void unreachableServiceKeepsTheSpoolBounded() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        LocalCrashReportClient client({m_dir->filePath("spool"), false, 100, 3});
        client.start({QStringLiteral("http://k@127.0.0.1:%1/1").arg(port), "r", "release", false});
        for (int i = 0; i < 5; ++i) {
            client.captureMessage(QString::number(i), CrashReportLevel::error);
        }
        QSignalSpy idle(client.sender(), &CrashReportSender::idle);
        QTRY_VERIFY(idle.size() >= 1);
        QCOMPARE(spooled(client.spoolDirectory()).size(), 3);
    }

    void breadcrumbsFromWorkerThreads() {
        const auto recorded = std::make_shared<Recorded>();
        const auto sentry = recordingService(recorded);
        sentry->start();
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&sentry, t] {
                for (int i = 0; i < 500; ++i) {
                    sentry->addCloudPhoneBreadcrumb("cloud_phone.event", "e",
                                                    CrashReportLevel::info, {}, QString::number(t));
                }
            });
        }
        for (int i = 0; i < 500; ++i) {
            sentry->setActiveCloudDevice(i % 3 + 1, QStringLiteral("d"));
            sentry->clearActiveCloudDevice(i % 3 + 1);
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        QCOMPARE(recorded->breadcrumbs.size(), 2000);
        for (const CrashReportBreadcrumb& crumb : std::as_const(recorded->breadcrumbs)) {
            const QString active = crumb.data->value("active_cloud_device_id").toString();
            QVERIFY(active.isEmpty() || active == "1" || active == "2" || active == "3");
        }
    }

    void crashLeavesAReportThatTheNextStartSends() {
        const QString spool = m_dir->filePath("spool");
        QProcess child;
        child.start(QStringLiteral(KX_CRASHING_CHILD), {spool});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(spooled(spool).size(), 1);

        ReportServer server;
        LocalCrashReportClient client({spool, false, 100, 30});
        client.start({server.dsn(), "r", "release", false});
        QTRY_COMPARE(server.requests.size(), 1);
        const Envelope envelope = Envelope::parse(server.requests[0].body);
        QCOMPARE(envelope.event.value("level").toString(), "fatal");
        QCOMPARE(envelope.event.value("release").toString(), "child@1");
        QCOMPARE(envelope.event["exception"]["values"][0]["type"].toString(), "SIGABRT");
        QVERIFY(envelope.event.value("timestamp").toDouble() > 1.6e9);
        QCOMPARE(envelope.tags().value("user_id"), "7");
        QCOMPARE(envelope.event["user"]["id"].toString(), "7");
        QCOMPARE(envelope.breadcrumbMessages(), (QStringList{"opened", "about to fail"}));
        QCOMPARE(envelope.header.value("event_id"), envelope.event.value("event_id"));
        QTRY_VERIFY(spooled(spool).isEmpty());
    }
};

QTEST_GUILESS_MAIN(CrashReportingTest)
#include "tst_CrashReporting.moc"
