#include "foundation/logging/LogRedaction.h"
#include "upload/FileDigests.h"
#include "upload/FileUploader.h"
#include "upload/OBSRequestSigner.h"
#include "upload/PieceRing.h"
#include "upload/UploadMetricsTracker.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>

namespace {

// HMAC straight from its definition, independent of the library's MAC type.
QByteArray referenceHmac(QCryptographicHash::Algorithm algorithm, QByteArray key,
                         const QByteArray& message) {
    constexpr int kBlock = 64;
    if (key.size() > kBlock) {
        key = QCryptographicHash::hash(key, algorithm);
    }
    key = key.leftJustified(kBlock, '\0');
    QByteArray inner(kBlock, '\0');
    QByteArray outer(kBlock, '\0');
    for (int i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(key[i] ^ 0x36);
        outer[i] = static_cast<char>(key[i] ^ 0x5c);
    }
    return QCryptographicHash::hash(outer + QCryptographicHash::hash(inner + message, algorithm),
                                    algorithm);
}

QString valueOf(const HeaderList& headers, const QString& name) {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return QStringLiteral("<absent>");
}

}  // namespace

class SigningTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void digestsOfFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("abc") << QByteArray("abc");
        // Crosses the 1 MiB piece boundary, so a lost or repeated piece shows.
        QTest::newRow("2.5 MiB") << QByteArray(2621440 + 7, 'x').replace(1048576, 3, "abc");
        // Pieces that all differ, read in turn into two buffers while the other digest works on
        // the previous one: a piece reused too early changes the digest.
        QByteArray varied(5 * 1048576 + 12, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(varied.data()), varied.size() / 4);
        QTest::newRow("5 MiB, every piece different") << varied;
    }
    void digestsOfFiles() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        const Result<QByteArray> md5 = fileMD5(path);
        const Result<QByteArray> sha = fileSHA256(path);
        QVERIFY(md5 && sha);
        QCOMPARE(digestHex(md5.value()),
                 QString::fromLatin1(
                     QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        QCOMPARE(digestHex(sha.value()),
                 QString::fromLatin1(
                     QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        if (content.isEmpty()) {
            QCOMPARE(digestHex(md5.value()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        }
        // One read feeding both digests must give what two separate reads give.
        const Result<FileMD5AndSHA256> both = fileMD5AndSHA256(path);
        QVERIFY(both);
        QCOMPARE(both.value().md5, md5.value());
        QCOMPARE(both.value().sha256, sha.value());
    }

    void pieceRingFeedsEveryConsumerInOrder_data() {
        QTest::addColumn<int>("consumers");
        QTest::addColumn<int>("ringPieces");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("finished");
        QTest::newRow("no consumer") << 0 << 1 << 3 << true;
        QTest::newRow("one consumer, one buffer") << 1 << 1 << 9 << true;
        QTest::newRow("two consumers, wrapping four buffers") << 2 << 4 << 97 << true;
        QTest::newRow("three consumers, two buffers") << 3 << 2 << 64 << true;
        QTest::newRow("ended without finishing") << 2 << 4 << 11 << false;
    }
    // Every consumer sees every piece once, in order, whole and unchanged while it reads it,
    // also when the ring goes before `finish` (a read error ends the digests that way).
    void pieceRingFeedsEveryConsumerInOrder() {
        QFETCH(int, consumers);
        QFETCH(int, ringPieces);
        QFETCH(int, pieces);
        QFETCH(bool, finished);
        constexpr std::size_t kSize = 4096;
        std::vector<QList<int>> seen(static_cast<std::size_t>(consumers));
        {
            std::vector<PieceRing::Consumer> readers;
            for (auto& list : seen) {
                readers.emplace_back([&list](const char* data, std::size_t size) {
                    const char mark = data[0];
                    const bool whole =
                        std::all_of(data, data + size, [mark](char byte) { return byte == mark; });
                    list << (whole ? static_cast<int>(size) : -1);
                });
            }
            PieceRing ring(kSize, static_cast<std::size_t>(ringPieces), std::move(readers));
            for (int i = 0; i < pieces; ++i) {
                char* piece = ring.nextPiece();
                const std::size_t size = 1 + static_cast<std::size_t>(i) * 37 % kSize;
                std::fill(piece, piece + kSize, static_cast<char>(i));
                ring.handOver(size);
            }
            if (finished) {
                ring.finish();
            }
        }
        QList<int> expected;
        for (int i = 0; i < pieces; ++i) {
            expected << 1 + i * 37 % static_cast<int>(kSize);
        }
        for (const QList<int>& list : seen) {
            QCOMPARE(list, expected);
        }
    }

    void unreadableFilesFail() {
        QTemporaryDir dir;
        QVERIFY(!fileMD5(dir.filePath(QStringLiteral("missing"))).ok());
        // A directory opens but cannot be read.
        QVERIFY(!fileSHA256(dir.path()).ok());
        QVERIFY(!fileMD5AndSHA256(dir.path()).ok());
    }

    void hmacKnownAnswers() {
        const QByteArray message("The quick brown fox jumps over the lazy dog");
        QCOMPARE(OBSRequestSigner::hmacSHA1("key", message).toHex(),
                 QByteArray("de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"));
        QCOMPARE(OBSRequestSigner::hmacSHA256("key", message).toHex(),
                 QByteArray("f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"));
    }

    // The GET-object example of the published Version 4 documentation.
    void versionFourPublishedExample() {
        const QString payload =
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        const HeaderList headers{
            {QStringLiteral("Host"), QStringLiteral("examplebucket.s3.amazonaws.com")},
            {QStringLiteral("Range"), QStringLiteral("bytes=0-9")},
            {QStringLiteral("x-amz-content-sha256"), payload},
            {QStringLiteral("x-amz-date"), QStringLiteral("20130524T000000Z")}};
        const QString canonical = OBSRequestSigner::canonicalRequestV4(
            QStringLiteral("GET"), QStringLiteral("test.txt"), headers, payload);
        QCOMPARE(canonical, QStringLiteral("GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\n"
                                           "range:bytes=0-9\nx-amz-content-sha256:") +
                                payload +
                                QStringLiteral("\nx-amz-date:20130524T000000Z\n\n"
                                               "host;range;x-amz-content-sha256;x-amz-date\n") +
                                payload);
        QCOMPARE(
            OBSRequestSigner::signatureV4(
                QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
                QStringLiteral("20130524T000000Z"), QStringLiteral("us-east-1"), canonical),
            QStringLiteral("f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"));
    }

    void versionFourHeaderSet_data() {
        QTest::addColumn<QString>("endPoint");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("contentMD5");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("signedHeaders");
        QTest::newRow("full") << "obs.cn-south-1.example.com"
                              << "text/plain"
                              << "bWQ1"
                              << "cn-south-1"
                              << "content-md5;content-type;host;x-amz-content-sha256;x-amz-date;"
                                 "x-amz-security-token";
        QTest::newRow("no md5, no dot") << "localstore"
                                        << "image/png"
                                        << ""
                                        << "cn-north-4"
                                        << "content-type;host;x-amz-content-sha256;x-amz-date;"
                                           "x-amz-security-token";
    }
    void versionFourHeaderSet() {
        QFETCH(QString, endPoint);
        QFETCH(QString, contentType);
        QFETCH(QString, contentMD5);
        QFETCH(QString, region);
        QFETCH(QString, signedHeaders);
        OBSConfig credential{QStringLiteral("AK"),
                             QStringLiteral("SK"),
                             QStringLiteral("bkt"),
                             std::nullopt,
                             endPoint,
                             QStringLiteral(" tok "),
                             0,
                             0};
        const QString amzDate = QStringLiteral("20260102T030405Z");
        const HeaderList headers = OBSRequestSigner::signRequestV4(
            QStringLiteral("PUT"), QStringLiteral("file/a%20b.txt"), contentType, contentMD5,
            QStringLiteral("abc"), credential, amzDate);
        QCOMPARE(valueOf(headers, QStringLiteral("Host")), QStringLiteral("bkt.") + endPoint);
        QCOMPARE(valueOf(headers, QStringLiteral("x-amz-security-token")), QStringLiteral(" tok "));
        QCOMPARE(valueOf(headers, QStringLiteral("Content-MD5")),
                 contentMD5.isEmpty() ? QStringLiteral("<absent>") : contentMD5);

        QVERIFY(valueOf(headers, QStringLiteral("Authorization"))
                    .startsWith(QStringLiteral("AWS4-HMAC-SHA256 Credential=AK/20260102/") +
                                region + QStringLiteral("/s3/aws4_request, SignedHeaders=") +
                                signedHeaders + QStringLiteral(", Signature=")));
        HeaderList signedSet = headers;
        signedSet.removeLast();
        QVERIFY(OBSRequestSigner::canonicalRequestV4(QStringLiteral("PUT"),
                                                     QStringLiteral("file/a%20b.txt"), signedSet,
                                                     QStringLiteral("abc"))
                    .contains(QStringLiteral("\nx-amz-security-token:tok\n")));
    }

    void headerSignatureKnownAnswer_data() {
        QTest::addColumn<QString>("contentMD5");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("all lines") << "1B2M2Y8AsgTpgAmY7PhCfg=="
                                   << "text/plain";
        QTest::newRow("empty md5 and type") << ""
                                            << "";
    }
    void headerSignatureKnownAnswer() {
        QFETCH(QString, contentMD5);
        QFETCH(QString, contentType);
        const OBSRequestSigner::V2Input input{QStringLiteral("AKID"),
                                              QStringLiteral("s3cr3t/K+ey"),
                                              QStringLiteral("bucket"),
                                              QStringLiteral("ios-client-log/u1/Mac/a b.log"),
                                              contentType,
                                              contentMD5,
                                              QStringLiteral("Fri, 02 Jan 2026 03:04:05 GMT")};
        const QByteArray stringToSign = "PUT\n" + contentMD5.toUtf8() + "\n" +
                                        contentType.toUtf8() +
                                        "\nFri, 02 Jan 2026 03:04:05 GMT\n"
                                        "/bucket/ios-client-log/u1/Mac/a b.log";
        const QByteArray expected =
            referenceHmac(QCryptographicHash::Sha1, "s3cr3t/K+ey", stringToSign).toBase64();
        const HeaderList headers = OBSRequestSigner::signV2(input);
        QCOMPARE(headers,
                 (HeaderList{{QStringLiteral("Date"), input.date},
                             {QStringLiteral("Authorization"),
                              QStringLiteral("OBS AKID:") + QString::fromLatin1(expected)}}));
    }

    // The published header-signature example (PUT of photos/puppy.jpg); only the scheme's name
    // differs.
    void headerSignaturePublishedExample() {
        const HeaderList headers = OBSRequestSigner::signV2(
            {QStringLiteral("AKIAIOSFODNN7EXAMPLE"),
             QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
             QStringLiteral("johnsmith"), QStringLiteral("photos/puppy.jpg"),
             QStringLiteral("image/jpeg"), QString(),
             QStringLiteral("Tue, 27 Mar 2007 21:15:45 +0000")});
        QCOMPARE(valueOf(headers, QStringLiteral("Authorization")),
                 QStringLiteral("OBS AKIAIOSFODNN7EXAMPLE:MyyxeRY7whkBe+bq8fHCL/2kKUg="));
    }

    void dateTexts() {
        const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
        QCOMPARE(RFC1123DateFormatter::string(time),
                 QStringLiteral("Fri, 02 Jan 2026 03:04:05 GMT"));
        QCOMPARE(LocalISO8601DateFormatter::string(time.toOffsetFromUtc(8 * 3600)),
                 QStringLiteral("20260102T030405Z"));
    }

    void secretsAreMasked() {
        const QString headers = OBSRequestSigner::maskedHeaders(OBSRequestSigner::signRequestV4(
            QStringLiteral("PUT"), QStringLiteral("k"), {}, {}, std::nullopt,
            OBSConfig{QStringLiteral("AKSECRET"), QStringLiteral("SK"), QStringLiteral("b"),
                      std::nullopt, QStringLiteral("e.r.c"), QStringLiteral("TOKENSECRET"), 0, 0},
            QStringLiteral("20260102T030405Z")));
        QVERIFY(!headers.contains(QStringLiteral("AKSECRET")));
        QVERIFY(!headers.contains(QStringLiteral("TOKENSECRET")));
        QVERIFY(headers.contains(QStringLiteral("Signature=***")));
        // The credential reply as its console line shows it.
        const QString reply = LogRedaction::maskedLine(QStringLiteral(
            "{\"data\":{\"ak\":\"A1\",\"sk\":\"S\\\"2\",\"token\":\"T3\",\"bucket\":\"b\"}}"));
        QCOMPARE(
            reply,
            QStringLiteral(
                "{\"data\":{\"ak\":\"***\",\"sk\":\"***\",\"token\":\"***\",\"bucket\":\"b\"}}"));
    }

    void speedAndTimeTexts_data() {
        QTest::addColumn<bool>("isSpeed");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << true << 500.0 << "500 B";
        QTest::newRow("kilo") << true << 3072.0 << "3.00 KB";
        QTest::newRow("mega") << true << 1572864.0 << "1.50 MB";
        QTest::newRow("giga") << true << 2147483648.0 << "2.00 GB";
        QTest::newRow("59.4 s") << false << 59.4 << "59秒";
        QTest::newRow("61 s") << false << 61.0 << "1分1秒";
        QTest::newRow("3725 s") << false << 3725.0 << "1小时2分";
        QTest::newRow("infinite") << false << std::numeric_limits<double>::infinity()
                                  << "9223372036854775807小时0分";
    }
    void speedAndTimeTexts() {
        QFETCH(bool, isSpeed);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(isSpeed ? FileUploader::formatSpeed(value) : FileUploader::formatTime(value),
                 text);
    }

    void metricsSampling() {
        using namespace std::chrono;
        UploadMetricsTracker tracker;
        const auto start = UploadMetricsTracker::Clock::time_point{} + hours(1);
        const auto update = [&](qint64 sent, milliseconds at) {
            return tracker.update(sent, 10000, &FileUploader::formatSpeed,
                                  &FileUploader::formatTime, start + at);
        };
        const std::pair<QString, QString> placeholder{UploadMetricsTracker::kPlaceholder,
                                                      UploadMetricsTracker::kPlaceholder};
        QCOMPARE(update(1000, milliseconds(0)), placeholder);
        QCOMPARE(update(1500, milliseconds(400)), placeholder);
        // Measured over the whole 0.6 s since the first sample: 1536 bytes.
        QCOMPARE(update(2536, milliseconds(600)),
                 std::make_pair(QStringLiteral("2.50 KB/s"), QStringLiteral("3秒")));
        QCOMPARE(update(2536, milliseconds(1600)),
                 std::make_pair(QStringLiteral("0 B/s"), UploadMetricsTracker::kPlaceholder));
    }
};

QTEST_GUILESS_MAIN(SigningTest)
#include "tst_Signing.moc"
