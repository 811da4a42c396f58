#include "foundation/concurrency/NotificationNames.h"
#include "foundation/crashreporting/CrashReportDsn.h"
#include "foundation/crashreporting/CrashReportSender.h"
#include "foundation/crashreporting/LocalCrashReportClient.h"
#include "foundation/crashreporting/SentryService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using Tags = QVariantMap;

namespace {

// Stands in for the reporting service: answers each POST with the next queued status (else 200).
class ReportServer : public QObject {
public:
    struct Request {
        QByteArray head;  // request line and headers
        QByteArray body;
    };
    QList<Request> requests;
    QList<int> statuses;

    ReportServer() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString dsn() const {
        return QStringLiteral("http://0123456789abcdef@127.0.0.1:%1/42").arg(m_server.serverPort());
    }

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        const qsizetype lengthAt = buffer.toLower().indexOf("content-length:");
        const qsizetype length =
            buffer.mid(lengthAt + 15, buffer.indexOf('\r', lengthAt) - lengthAt - 15)
                .trimmed()
                .toLongLong();
        if (end < 0 || buffer.size() < end + 4 + length) {
            return;
        }
        requests << Request{buffer.left(end), buffer.mid(end + 4, length)};
        m_buffers.remove(socket);
        const int status = statuses.isEmpty() ? 200 : statuses.takeFirst();
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// An envelope with one event: header line, item header line, event line.
struct Envelope {
    QJsonObject header;
    QJsonObject event;

    static Envelope parse(const QByteArray& bytes) {
        const QList<QByteArray> lines = bytes.trimmed().split('\n');
        if (lines.size() != 3 || QJsonDocument::fromJson(lines[1])["type"] != "event") {
            return {};
        }
        return {QJsonDocument::fromJson(lines[0]).object(),
                QJsonDocument::fromJson(lines[2]).object()};
    }
    Tags tags() const { return event.value("tags").toObject().toVariantMap(); }
    QJsonArray breadcrumbs() const { return event.value("breadcrumbs")["values"].toArray(); }
    QStringList breadcrumbMessages() const {
        QStringList messages;
        for (const QJsonValue& crumb : breadcrumbs()) {
            messages << crumb["message"].toString();
        }
        return messages;
    }
};

QStringList spooled(const QString& folder) {
    return QDir(folder).entryList({"*.envelope"}, QDir::Files, QDir::Name);
}

}  // namespace

class CrashReportingTest : public QObject {
    Q_OBJECT

private:
    NotificationCenter m_center;
    std::unique_ptr<QTemporaryDir> m_dir;
    LocalCrashReportClient* m_client = nullptr;
    std::optional<SentryService::UserInfo> m_storedUser;

    std::unique_ptr<SentryService> service(const QString& dsn = {}, QStringList serialFiles = {},
                                           QString mac = "AA:BB:CC:00:11:22") {
        auto client = std::make_unique<LocalCrashReportClient>(
            LocalCrashReportClient::Settings{m_dir->filePath("spool"), false, 5000, 30});
        m_client = client.get();
        DeviceInfoManager device({[] {
                                      return QVariantMap{{"CFBundleShortVersionString", "1.2.3.4"},
                                                         {"CFBundleVersion", "56"}};
                                  },
                                  [] { return QStringLiteral("6.1.0-18-amd64"); },
                                  [mac] {
                                      return QList<DeviceInfoManager::Interface>{
                                          {"eth0", QNetworkInterface::Ethernet, false, mac}};
                                  },
                                  serialFiles});
        auto sentry = std::make_unique<SentryService>(
            SentryService::Environment{dsn, QStringLiteral("com.example.client"), device, "x86_64",
                                       &m_center},
            std::move(client));
        sentry->setUserProvider([this] { return m_storedUser; });
        return sentry;
    }
    // What a report captured now carries, read back from the spool folder.
    Envelope report() {
        const QString id = m_client->captureMessage("probe", CrashReportLevel::info);
        for (const QString& name : spooled(m_client->spoolDirectory())) {
            QFile file(QDir(m_client->spoolDirectory()).filePath(name));
            if (!id.isEmpty() && name.contains(id) && file.open(QIODevice::ReadOnly)) {
                return Envelope::parse(file.readAll());
            }
        }
        return {};
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_storedUser.reset();
    }

    void dsnParsing_data() {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("url");  // empty: not usable
        QTest::newRow("http with port") << "http://abc@127.0.0.1:9000/42"
                                        << "http://127.0.0.1:9000/api/42/envelope/";
        QTest::newRow("https with path") << "https://k:secret@reports.example.com/sub/7/"
                                         << "https://reports.example.com/sub/api/7/envelope/";
        QTest::newRow("no key") << "https://reports.example.com/7"
                                << "";
        QTest::newRow("no project number") << "https://k@reports.example.com/seven"
                                           << "";
        QTest::newRow("other scheme") << "ftp://k@reports.example.com/7"
                                      << "";
    }
    void dsnParsing() {
        QFETCH(QString, dsn);
        QFETCH(QString, url);
        const std::optional<CrashReportDsn> parsed = CrashReportDsn::parse(dsn);
        QCOMPARE(parsed ? parsed->envelopeUrl().toString() : QString(), url);
    }

    void cpuArchitecture_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QString>("tag");
        QTest::newRow("arm64") << QByteArray("arm64") << "apple_silicon";
        QTest::newRow("aarch64") << QByteArray("aarch64") << "apple_silicon";
        QTest::newRow("x86_64") << QByteArray("x86_64") << "intel";
        QTest::newRow("not utf-8") << QByteArray("arm\xff") << "intel";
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
        QTest::newRow("neither") << "\n"
                                 << ""
                                 << "unknown-mac-device";
    }
    void appDeviceID() {
        QFETCH(QString, serial);
        QFETCH(QString, mac);
        QFETCH(QString, id);
        QFile file(m_dir->filePath("serial"));
        if (serial != "-") {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(serial.toUtf8());
            file.close();
        }
        QCOMPARE(service({}, {file.fileName()}, mac)->appDeviceID(), id);
    }

    void callsBeforeStartAreDroppedAndStartIsOnce() {
        const auto sentry = service();
        sentry->setActiveCloudDevice(7, QStringLiteral("phone"));
        sentry->addCloudPhoneBreadcrumb("cloud_phone.event", "early", CrashReportLevel::info, {},
                                        "7");
        m_center.post(NotificationNames::userLogin);
        QVERIFY(m_client->captureMessage("early", CrashReportLevel::error).isEmpty());
        QVERIFY(!sentry->activeCloudDeviceID());

        sentry->start();
        sentry->start();
        QCOMPARE(m_center.observerCount(NotificationNames::userLogin), 1);
        QCOMPARE(m_center.observerCount(NotificationNames::userLogout), 1);
        const Envelope envelope = report();
        QCOMPARE(envelope.event["release"].toString(), "com.example.client@1.2.3.4+56");
        QCOMPARE(envelope.event["environment"].toString(), "release");
        QCOMPARE(envelope.tags(), (Tags{{"app_device_id", "aa:bb:cc:00:11:22"},
                                        {"bundle_id", "com.example.client"},
                                        {"app_version", "1.2.3.4"},
                                        {"build_version", "56"},
                                        {"macos_version", "6.1.0"},
                                        {"cpu_arch", "intel"},
                                        {"window_context", "app_window"},
                                        {"user_id", "anonymous"}}));
        QVERIFY(envelope.breadcrumbs().isEmpty());
        QCOMPARE(spooled(m_client->spoolDirectory()).size(), 1);
    }

    void userFollowsTheStoredRecord() {
        const auto sentry = service();
        sentry->start();
        QVERIFY(!report().event.contains("user"));

        m_storedUser = SentryService::UserInfo{"1001", QStringLiteral("li"), QStringLiteral("138")};
        m_center.post(NotificationNames::userLogin);
        Envelope envelope = report();
        QCOMPARE(envelope.event["user"].toObject(),
                 (QJsonObject{{"id", "1001"}, {"username", "li"}, {"email", "138"}}));
        QCOMPARE(envelope.tags()["user_id"], "1001");

        m_storedUser = SentryService::UserInfo{"", QStringLiteral("nobody"), std::nullopt};
        m_center.post(NotificationNames::userLogin);
        envelope = report();
        QVERIFY(!envelope.event.contains("user"));
        QCOMPARE(envelope.tags()["user_id"], "anonymous");

        m_storedUser = SentryService::UserInfo{"1002", std::nullopt, std::nullopt};
        m_center.post(NotificationNames::userLogin);
        m_storedUser.reset();
        m_center.post(NotificationNames::userLogout);
        QCOMPARE(report().tags()["user_id"], "anonymous");
    }

    void activeCloudDevice_data() {
        QTest::addColumn<QList<QVariantList>>("calls");  // {id, name} sets, {id} clears
        QTest::addColumn<QStringList>("tags");           // window context, device id, device name
        QTest::addColumn<QString>("active");
        QTest::newRow("set with name") << QList<QVariantList>{{7, "手机 7"}}
                                       << QStringList{"cloud_phone_window", "7", "手机 7"} << "7";
        QTest::newRow("empty name removes it") << QList<QVariantList>{{7, "手机 7"}, {8, ""}}
                                               << QStringList{"cloud_phone_window", "8", ""} << "8";
        QTest::newRow("clear active")
            << QList<QVariantList>{{7, "a"}, {7}} << QStringList{"app_window", "", ""} << "";
        QTest::newRow("clear other keeps it") << QList<QVariantList>{{7, "a"}, {8}}
                                              << QStringList{"cloud_phone_window", "7", "a"} << "7";
    }
    void activeCloudDevice() {
        QFETCH(QList<QVariantList>, calls);
        QFETCH(QStringList, tags);
        QFETCH(QString, active);
        const auto sentry = service();
        sentry->start();
        for (const QVariantList& call : calls) {
            if (call.size() == 2) {
                sentry->setActiveCloudDevice(call[0].toLongLong(), call[1].toString());
            } else {
                sentry->clearActiveCloudDevice(call[0].toLongLong());
            }
        }
        const Tags shown = report().tags();
        QCOMPARE((QStringList{shown.value("window_context").toString(),
                              shown.value("cloud_device_id").toString(),
                              shown.value("cloud_device_name").toString()}),
                 tags);
        QCOMPARE(shown.contains("cloud_device_name"), !tags[2].isEmpty());
        QCOMPARE(sentry->activeCloudDeviceID().value_or(QString()), active);
    }

    void breadcrumbData_data() {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<qint64>("active");  // 0: none
        QTest::addColumn<QJsonValue>("attached");
        QTest::newRow("nothing") << QVariantMap() << "" << qint64(0)
                                 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("everything")
            << QVariantMap{{"code", 3}} << "12" << qint64(30)
            << QJsonValue(
                   QJsonObject{{"code", 3}, {"device_id", "12"}, {"active_cloud_device_id", "30"}});
    }
    void breadcrumbData() {
        QFETCH(QVariantMap, data);
        QFETCH(QString, deviceId);
        QFETCH(qint64, active);
        QFETCH(QJsonValue, attached);
        const auto sentry = service();
        sentry->start();
        if (active != 0) {
            sentry->setActiveCloudDevice(active, std::nullopt);
        }
        sentry->addCloudPhoneBreadcrumb("cloud_phone.stream", "stalled", CrashReportLevel::warning,
                                        data, deviceId);
        const QJsonValue crumb = report().breadcrumbs().first();
        QCOMPARE(crumb["level"].toString(), "warning");
        QCOMPARE(crumb["data"], attached);
    }

    void capturedEventReachesTheService() {
        ReportServer server;
        const auto sentry = service(server.dsn());
        m_storedUser = SentryService::UserInfo{"1001", QStringLiteral("li"), std::nullopt};
        sentry->start();
        for (const char* message : {"connected", "stream ready", "first frame"}) {
            sentry->addCloudPhoneBreadcrumb("cloud_phone.event", message, CrashReportLevel::info,
                                            {}, "5");
        }
        const QString eventId = m_client->captureMessage("boom", CrashReportLevel::error);

        QTRY_COMPARE(server.requests.size(), 1);
        const ReportServer::Request& request = server.requests[0];
        QVERIFY(request.head.startsWith("POST /api/42/envelope/ HTTP/1.1\r\n"));
        QVERIFY(request.head.contains("sentry_key=0123456789abcdef"));
        const Envelope envelope = Envelope::parse(request.body);
        QCOMPARE(envelope.header["event_id"].toString(), eventId);
        QCOMPARE(envelope.event["event_id"].toString(), eventId);
        QCOMPARE(envelope.event["message"]["formatted"].toString(), "boom");
        QCOMPARE(envelope.event["user"]["id"].toString(), "1001");
        QCOMPARE(envelope.tags()["user_id"], "1001");
        QCOMPARE(envelope.tags()["app_device_id"], "aa:bb:cc:00:11:22");
        QCOMPARE(envelope.breadcrumbMessages(),
                 (QStringList{"connected", "stream ready", "first frame"}));
        QTRY_VERIFY(spooled(m_client->spoolDirectory()).isEmpty());
    }

    void nothingLeavesWithoutADsn() {
        ReportServer server;
        const auto sentry = service();
        sentry->start();
        QVERIFY(!m_client->captureMessage("kept here", CrashReportLevel::error).isEmpty());
        QTest::qWait(100);  // nothing is sent later either
        QVERIFY(m_client->sender() == nullptr);
        QVERIFY(server.requests.isEmpty());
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
        server.statuses << status;
        LocalCrashReportClient client({m_dir->filePath("spool"), false, 100, 30});
        client.start({server.dsn(), "r", "release", false});
        QSignalSpy idle(client.sender(), &CrashReportSender::idle);
        QTRY_COMPARE(idle.size(), 1);  // the start's look at an empty folder
        client.captureMessage("first", CrashReportLevel::error);
        QTRY_COMPARE(idle.size(), 2);
        QCOMPARE(spooled(client.spoolDirectory()).size(), kept ? 1 : 0);

        client.captureMessage("second", CrashReportLevel::error);
        QTRY_COMPARE(idle.size(), 3);
        QCOMPARE(server.requests.size(), kept ? 3 : 2);
        QCOMPARE(Envelope::parse(server.requests.last().body)
                     .event.value("message")["formatted"]
                     .toString(),
                 "second");
        QVERIFY(spooled(client.spoolDirectory()).isEmpty());
    }

    void breadcrumbsFromWorkerThreads() {
        const auto sentry = service();
        sentry->start();
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&sentry, t] {
                for (int i = 0; i < 500; ++i) {
                    sentry->addCloudPhoneBreadcrumb("cloud_phone.event", QString::number(i),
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
        const QJsonArray crumbs = report().breadcrumbs();
        QCOMPARE(crumbs.size(), 2000);
        for (const QJsonValue& crumb : crumbs) {
            const QString active = crumb["data"]["active_cloud_device_id"].toString();
            QVERIFY(active.isEmpty() || QStringList({"1", "2", "3"}).contains(active));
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
        QCOMPARE(envelope.event["level"].toString(), "fatal");
        QCOMPARE(envelope.event["release"].toString(), "child@1");
        QCOMPARE(envelope.event["exception"]["values"][0]["type"].toString(), "SIGABRT");
        QVERIFY(envelope.event["timestamp"].toDouble() > 1.6e9);
        QCOMPARE(envelope.tags()["user_id"], "7");
        QCOMPARE(envelope.event["user"]["id"].toString(), "7");
        QCOMPARE(envelope.breadcrumbMessages(), (QStringList{"opened", "about to fail"}));
        QCOMPARE(envelope.header["event_id"], envelope.event["event_id"]);
        QTRY_VERIFY(spooled(spool).isEmpty());
    }
};

QTEST_GUILESS_MAIN(CrashReportingTest)
#include "tst_CrashReporting.moc"
