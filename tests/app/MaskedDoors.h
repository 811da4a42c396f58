#pragma once

// What an attacker sends through each door by which a credential or a personal value could reach
// a line: the object store's refusals, a line forged into another and the page's texts.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The object store's answer to a signature it does not accept: the request it signed, headers
// and all, and the same as bytes.
inline const QByteArray kSignatureError =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SignatureDoesNotMatch</Code>"
    "<Message>The request signature we calculated does not match the signature you provided."
    "</Message><AWSAccessKeyId>AKID-door6</AWSAccessKeyId><StringToSign>AWS4-HMAC-SHA256\n"
    "20260102T030405Z\n20260102/cn-east-3/s3/aws4_request\n9a1f</StringToSign>"
    "<SignatureProvided>SIG-door6</SignatureProvided><StringToSignBytes>41 57 53 34"
    "</StringToSignBytes><CanonicalRequest>PUT\n/file/door6.txt\n\ncontent-md5:x\nhost:bkt.obs."
    "example.com\nx-amz-content-sha256:UNSIGNED-PAYLOAD\nx-amz-date:20260102T030405Z\n"
    "x-amz-security-token:STS-door6\n\ncontent-md5;host;x-amz-content-sha256;x-amz-date;"
    "x-amz-security-token\nUNSIGNED-PAYLOAD</CanonicalRequest><CanonicalRequestBytes>78 2d 61 "
    "6d 7a 3a 53 54 53 2d 64 6f 6f 72 36</CanonicalRequestBytes><RequestId>r1</RequestId>"
    "</Error>";

// The store's answer to a security token it does not accept, in the forms of its other errors.
inline const QByteArray kRefusedArgument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>InvalidToken</Code>"
    "<Token-0>TK-door11</Token-0><ArgumentName>x-amz-security-token</ArgumentName>"
    "<ArgumentValue>AV-door11</ArgumentValue><RequestId>r2</RequestId></Error>";

// A line written into the middle of another, as a request could try to.
inline const QString kForged = QStringLiteral("22:00:00.000 [ERROR][APP] forged");

enum Door {
    storeCredentialReply = 1,
    jsonTextInJsonText,
    addresses,
    bodiesThatAreNotJson,
    keysThatMatchedNothing,
    storeSignatureError,
    pageConsole,
    qtWarning,
    requestsWritingLines,
    headersHashesAndAttributes,
    storeRefusedArgument,
    escapedQuery,
    escapedJson,
    escapedTwice,
    listOfNamesAndValues,
    phoneInGroups,
    unicodeControls,
    escapedQuotes,
    formBlanks,
    pairsAndLetterCase,
    digitsInWideGroups,
    openQuoteInSentScript,
    arabicLetterMark,
    prettyPrintedJson,
};

// Text the page writes, in the order of the doors from `escapedQuery` on.
inline const QStringList kPageTexts = {
    "redirect_uri=https%3A%2F%2Fapp.example%2Fhome%3Ftoken%3DENCTOKA1%26phone%3D13800000021",
    "form data=%7B%22token%22%3A%22ENCTOKB2%22%2C%22phone%22%3A%2213800000022%22%7D",
    "next=%2Fhome%3Fsign%3DENCTOK3 back=%2Fa%3Ftoken%253DENCTOK4%2526x%253D1",
    R"(cookies [{"name":"token","value":"NVTOKA1"},{"name":"phone","value":"13800000031"},)"
    R"({"value":"NVTOKB2","attrs":{"path":"/"},"name":"token"}])",
    "phone: 138 0000 0032 saved r=%2Fa%3Fphone%3D139%200000%200033",
    QString::fromUtf16(u"设备🙂 A\u2028") + kForged +
        QString::fromUtf16(u"\u2029B \u202eevil\u2066x\u2069"),
    R"(reply {"data":"{\u0022token\u0022:\u0022QUTOK1\u0022}"} )"
    "f=%7B%22d%22%3A%22%7B%5C%22sign%5C%22%3A%5C%22QUTOK2%5C%22%7D%22%7D "
    "next=%2Fh%3Ftoken%25253DQUTOK3%252526x%25253D1",
    "form data=%7B%22token%22%3A+%22PLTOK1%22%7D d=%7B%22sign%22%20%3A%20%22PLTOK2%22%7D",
    R"(pairs [["authorization","Bearer PRTOK1"],["token","PRTOK2"]] {"Name":"token",)"
    R"("Value":"PRTOK3"} {"Key":"password","Value":"PRTOK4"} {"name":"sign","type":)"
    R"({"value":"string"},"value":"PRTOK5"} {"value":"PRTOK6","t":{"value":"x"},"name":"token"})",
    QString::fromUtf16(u"phone: 138\u00a00000\u00a00051 mobile: 138\u20090000\u20090052 "
                       u"phone: 138\u30000000\u30000053 idcard: 110101 19900307 044X "
                       u"phone: 13800000054 10054 2026-12-10"),
};

// Unicode's line and paragraph separators and the marks of direction sent above.
inline const QList<QChar> kFormatControls = {QChar(0x2028), QChar(0x2029), QChar(0x202e),
                                             QChar(0x2066), QChar(0x061c)};

// Reorders what follows it as the mark of right-to-left does.
inline const QString kArabicLetterMarkText = QString::fromUtf16(u"100 \u061c200 300");
