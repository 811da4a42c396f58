#include "LogCapture.h"
#include "TestHttpServer.h"
#include "WordsReply.h"
#include "WrittenMessages.h"

#include "api/KXNetworkManager.h"
#include "foundation/logging/LogRedaction.h"
#include "foundation/logging/SecretMembers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A sign-in reply as the service sends it, with every credential it may carry.
const QString kSignInReply = QStringLiteral(
    R"({"code":0,"msg":"ok","data":{"uid":"u7","token":"TOKEN-7f3a","sign":"SIGN-55e1",)"
    R"("phone":"138****0000","unsetPassword":false,"thirdAccountList":[{"type":1,)"
    R"("accessToken":"WX-ACCESS-9c"}],"obs":{"AK":"AK-1c2d","Sk":"SK-3e4f",)"
    R"("security_token":"STS-8a9b","expires":3600}}})");
const QStringList kSecrets = {"TOKEN-7f3a", "SIGN-55e1", "WX-ACCESS-9c",
                              "AK-1c2d",    "SK-3e4f",   "STS-8a9b"};

}  // namespace

class LogRedactionTest : public QObject {
    Q_OBJECT

private:
    LogCapture m_log;

private Q_SLOTS:
    void maskedLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("credential values at any depth")
            << R"({"a":{"b":[{"Token":"t1"}]},"token":"t2","x":"token"})"
            << R"({"a":{"b":[{"Token":"***"}]},"token":"***","x":"token"})";
        QTest::newRow("spacing and order kept")
            << "{ \"sk\" : \"s\",\n  \"z\":1, \"ak\":\"a\" }"
            << "{ \"sk\" : \"***\",\n  \"z\":1, \"ak\":\"***\" }";
        QTest::newRow("numbers hidden, flags kept")
            << R"({"sign":123456,"password":-1.5e3,"unsetPassword":true,"token":null})"
            << R"({"sign":"***","password":"***","unsetPassword":true,"token":null})";
        QTest::newRow("a credential holding a structure")
            << R"({"credentials":{"id":"k","list":["p",2]},"after":"shown"})"
            << R"({"credentials":{"id":"***","list":["***","***"]},"after":"shown"})";
        QTest::newRow("personal fields, flags about them kept")
            << R"({"phone":"139","realName":"Li","cardID":12,"id_card":"x","isbindphone":1})"
            << R"({"phone":"***","realName":"***","cardID":"***","id_card":"***","isbindphone":1})";
        QTest::newRow("JSON text in JSON text in JSON text")
            << "{\"uid\":\"u1\",\"extra\":\"{\\\"accessToken\\\":\\\"A1\\\",\\\"in\\\":\\\"{"
               "\\\\\\\"phone\\\\\\\":\\\\\\\"P1\\\\\\\"}\\\"}\"}"
            << "{\"uid\":\"u1\",\"extra\":\"{\\\"accessToken\\\":\\\"***\\\",\\\"in\\\":\\\"{"
               "\\\\\\\"phone\\\\\\\":\\\\\\\"***\\\\\\\"}\\\"}\"}";
        QTest::newRow("JSON text in a script's quoted string")
            << "receiveNativeMessage('{\"data\":\"{\\\\\"sign\\\\\":\\\\\"S\\\\\\\\\\\\\"x\\\\\","
               "\\\\\"n\\\\\":2}\"}');"
            << "receiveNativeMessage('{\"data\":\"{\\\\\"sign\\\\\":\\\\\"***\\\\\",\\\\\"n\\\\\":"
               "2}\"}');";
        QTest::newRow("escaped key, escaped quote in the value")
            << "{\"\\u0074oken\":\"a\\\"b\",\"note\":\"x\"}"
            << "{\"\\u0074oken\":\"***\",\"note\":\"x\"}";
        QTest::newRow("a letter escaped for no reason in a key")
            << R"({"to\ken":"t","pass\word":"p","\name":"n"})"
            << R"({"to\ken":"***","pass\word":"***","\name":"n"})";
        QTest::newRow("a key after a JSON line break") << "{\"body\":\"a=1\\nsign=S2\\n\"}"
                                                       << "{\"body\":\"a=1\\nsign=***\\n\"}";
        QTest::newRow("a description's unescaped quote")
            << "[\"password\": \"p\"ss\", \"uid\": \"u\"]"
            << R"(["password": "***", "uid": "u"])";
        QTest::newRow("a header's name before an object or array written with URL escapes")
            << "d=%7B%22cookie%22%3A%5B%22Zq7%22%5D%2C%22n%22%3A1%7D&x=1 "
               "d=%7B%22Authorization%22%3A%7B%22a%22%3A%22Zq8%22%7D%7D&y=2"
            << "d=%7B%22cookie%22%3A%22***%22&x=1 d=%7B%22Authorization%22%3A%22***%22&y=2";
        QTest::newRow("an entry's object read past texts of the other quote")
            << "{'fields': [{'name': 'token', 'value': \"Zq7 it's\"}], 'n': 'C:\\\\dir\\\\', "
               "'m': [{'name': 'lang', 'value': 'zh'}]}"
            << "{'fields': [{'name': 'token', 'value': \"***\"}], 'n': 'C:\\\\dir\\\\', "
               "'m': [{'name': 'lang', 'value': 'zh'}]}";
        QTest::newRow("a credential after its scheme word, where the key is no header")
            << "js: token: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.Zq7Wx9Kp4Vb2sig status: "
               "online accessToken= bearer Zq7a uid: 7\nx-api-key: Bearer Zq7b\n"
               "> X-Auth-Token: Bearer Zq7c\n> Host: h {\"sign\":\"s\",\"token\":Token "
               "\"Zq7d\",\"n\":1}"
            << "js: token: *** status: online accessToken= *** uid: 7\nx-api-key: ***\n"
               "> X-Auth-Token: ***\n> Host: h {\"sign\":\"***\",\"token\":\"***\",\"n\":1}";
        QTest::newRow(
            "a form's value as URL writers leave it, to \"&\", a blank or its text's close")
            << "password=abc)Zq7Wx9Kp4Vb2&x=1 secret=abc123'Zq7b&y=2 sign=(a!b*c~d)'Zq7c&z=3 "
               "data=password%3Dabc)Zq7d%26x%3D1&from=page {'body': 'token=Zq7e', 'n': 1} "
               "{\"url\": \"/p?sk=a'b)Zq7f\", \"n\": 2} sign=Zq7g)&w=4"
            << "password=***&x=1 secret=***&y=2 sign=***&z=3 data=password%3D***%26x%3D1&from=page "
               "{'body': 'token=***', 'n': 1} {\"url\": \"/p?sk=***\", \"n\": 2} sign=***&w=4";
        QTest::newRow("a form's field named as a header ends with its field, a header's line not")
            << "a=1&authorization=Bearer+Zq7Wx9Kp4Vb2&deviceId=1234567890123&page=2 "
               "a=1&Cookie=sid%3Dabc&deviceId=1234567890124&page=2 "
               "q=%3Fauthorization%3DBasic%2BZq7%26n%3D1&m=2\nCookie: sid=abc; lang=zh\nHost: h"
            << "a=1&authorization=***&deviceId=1234567890123&page=2 "
               "a=1&Cookie=***&deviceId=1234567890124&page=2 "
               "q=%3Fauthorization%3D***%26n%3D1&m=2\nCookie: ***\nHost: h";
        QTest::newRow("query and fragment")
            << "https://h/p?md5=1&token=T&Access_Token=A#access_token=F&token=U"
            << "https://h/p?md5=1&token=***&Access_Token=***#access_token=***&token=***";
        QTest::newRow("URL-escaped key") << "GET /a?access%5Ftoken=T&%74oken=U HTTP/1.1"
                                         << "GET /a?access%5Ftoken=***&%74oken=*** HTTP/1.1";
        QTest::newRow("a percent sign that escapes nothing") << "100%phone=13800000000 50%"
                                                             << "100%phone=*** 50%";
        QTest::newRow("form body") << "type=get&token=T"
                                   << "type=get&token=***";
        QTest::newRow("single-quoted setting")
            << "{'type':'set','data':{'key':'account-user_token','value':'T'}}"
            << "{'type':'set','data':{'key':'account-user_token','value':'***'}}";
        QTest::newRow("unquoted value of a secret setting")
            << R"({"type":"set","data":{"key":"token","value":T}})"
            << R"({"type":"set","data":{"key":"token","value":"***"}})";
        QTest::newRow("setting value before its key")
            << R"({"value":"T","key":"login-usertoken"})"
            << R"({"value":"***","key":"login-usertoken"})";
        QTest::newRow("a setting that is none") << R"(["key": "close-panel", "value": "min"])"
                                                << R"(["key": "close-panel", "value": "min"])";
        QTest::newRow("canonical request headers")
            << "x-amz-date:20260102T030405Z\nx-amz-security-token:STS\nhost:h"
            << "x-amz-date:20260102T030405Z\nx-amz-security-token:***\nhost:h";
        QTest::newRow("authorization header to the end of its line")
            << "Authorization: AWS4-HMAC-SHA256 Credential=AK/2026/r/s3/aws4_request, "
               "Signature=ab\nHost: h"
            << "Authorization: ***\nHost: h";
        QTest::newRow("authorization's parts")
            << "AWS4-HMAC-SHA256 Credential=AK/2026/r/s3/aws4_request, SignedHeaders=host, "
               "Signature=0a1b"
            << "AWS4-HMAC-SHA256 Credential=***, SignedHeaders=host, Signature=***";
        QTest::newRow("signed query")
            << "?X-Amz-Credential=AK%2F2026&X-Amz-Signature=ff&X-Amz-Security-Token=T&x=1"
            << "?X-Amz-Credential=***&X-Amz-Signature=***&X-Amz-Security-Token=***&x=1";
        QTest::newRow("store error body")
            << "<Error><Code>SignatureDoesNotMatch</Code><AWSAccessKeyId>AK</AWSAccessKeyId>"
               "<SignatureProvided>S</SignatureProvided><StringToSignBytes>41 "
               "57</StringToSignBytes>"
               "<CanonicalRequestBytes>50 55</CanonicalRequestBytes></Error>"
            << "<Error><Code>SignatureDoesNotMatch</Code><AWSAccessKeyId>***</AWSAccessKeyId>"
               "<SignatureProvided>***</SignatureProvided><StringToSignBytes>***</"
               "StringToSignBytes>"
               "<CanonicalRequestBytes>***</CanonicalRequestBytes></Error>";
        QTest::newRow("headers named after a hidden name")
            << "Set-Cookie: SESSION=S1; Path=/\nProxy-Authorization: Basic dXNl\nX-Sign-2: "
               "7\nHost: h"
            << "Set-Cookie: ***\nProxy-Authorization: ***\nX-Sign-2: ***\nHost: h";
        QTest::newRow("hashes and an escaped equals sign")
            << "{\"token\"=>\"T1\"} token=>T2 token\\u003dT3&x=1"
            << "{\"token\"=>\"***\"} token=>*** token\\u003d***&x=1";
        QTest::newRow("elements with attributes or a number")
            << "<Token type=\"x\">T1</Token><Token-0>T2</Token-0><Note a=\"b\">n</Note>"
            << "<Token type=\"x\">***</Token><Token-0>***</Token-0><Note a=\"b\">n</Note>";
        QTest::newRow("the store's argument")
            << "<ArgumentName>x-amz-security-token</ArgumentName><ArgumentValue>T</ArgumentValue>"
               "<ArgumentName>x-amz-date</ArgumentName><ArgumentValue>20260102</ArgumentValue>"
            << "<ArgumentName>x-amz-security-token</ArgumentName><ArgumentValue>***</ArgumentValue>"
               "<ArgumentName>x-amz-date</ArgumentName><ArgumentValue>20260102</ArgumentValue>";
        QTest::newRow("a query inside a parameter, escaped once")
            << "redirect_uri=https%3A%2F%2Fa.example%2Fhome%3Ftoken%3DT1%26phone%3d13800000021%26"
               "x%3D1&next=%2Fh%3Fsign%3AS2"
            << "redirect_uri=https%3A%2F%2Fa.example%2Fhome%3Ftoken%3D***%26phone%3d***%26"
               "x%3D1&next=%2Fh%3Fsign%3A***";
        QTest::newRow("escaped twice")
            << "r=%2Fa%3Ftoken%253DT1%2526uid%253Du1 d=%257B%2522sign%2522%253A%2522S2%2522%257D"
            << "r=%2Fa%3Ftoken%253D***%2526uid%253Du1 d=%257B%2522sign%2522%253A%2522***%2522%257D";
        QTest::newRow("JSON text in a form field")
            << "data=%7B%22token%22%3A%20%22a%5C%22b%22%2C%22phone%22%3A13800000022%2C%22n%22%3A1%"
               "7D"
            << "data=%7B%22token%22%3A%20%22***%22%2C%22phone%22%3A%22***%22%2C%22n%22%3A1%7D";
        QTest::newRow("JSON text partly escaped")
            << R"(a=%7B"token":"T1"%2C"uid":"u1"%7D b=%7B%22phone%22: 13800000000%2C%22n%22: 1%7D)"
            << R"(a=%7B"token":"***"%2C"uid":"u1"%7D b=%7B%22phone%22: %22***%22%2C%22n%22: 1%7D)";
        QTest::newRow("an escaped bracket that ends a field's text, a form's blanks written %2B")
            << "a=1&x=%7B%22m%22%3A%22unexpected%20token%3A%20%255B%22%7D&b=2 "
               "data=msg%3Dtoken%253A%2B%255B%26lang%3Dzh%26sign%253D%2BZq7&from=page"
            << "a=1&x=%7B%22m%22%3A%22unexpected%20token%3A%20%255B%22%7D&b=2 "
               "data=msg%3Dtoken%253A%2B%255B%26lang%3Dzh%26sign%253D%2B***&from=page";
        QTest::newRow("an escaped structure runs on as before")
            << "x=1%26sk%3D%7B%22a%22%3A%22K%22%7D y=2"
            << "x=1%26sk%3D*** y=2";
        QTest::newRow("lists of names and values, in either order, in JSON text")
            << R"([{"name":"token","value":"N1"},{"value":"13800000031","name":"phone"},)"
               R"({"name":"lang","value":"zh"},{"key":"token","name":"n","value":"N2"}] )"
               "{\"cookies\":\"[{\\\"name\\\":\\\"SESSION_TOKEN\\\",\\\"value\\\":\\\"N3\\\"}]\"}"
            << R"([{"name":"token","value":"***"},{"value":"***","name":"phone"},)"
               R"({"name":"lang","value":"zh"},{"key":"token","name":"n","value":"***"}] )"
               "{\"cookies\":\"[{\\\"name\\\":\\\"SESSION_TOKEN\\\",\\\"value\\\":\\\"***\\\"}]\"}";
        QTest::newRow("a value before its name, past objects and braces in texts, not into them")
            << "{\"value\":\"ok\",\"x\":[{\"key\":\"token\",\"value\":\"N3\"}]} "
               "[{\"value\":\"N1\",\"attrs\":{\"path\":\"/\"},\"note\":\"}\",\"name\":"
               "\"token\"},{\"value\":{\"a\":\"N2\",\"b\":[7]},\"name\":\"sign\"},"
               "{\"value\":\"zh\",\"name\":\"lang\"},{\"x\":{\"value\":\"en\"},"
               "\"name\":\"token\"}]"
            << "{\"value\":\"ok\",\"x\":[{\"key\":\"token\",\"value\":\"***\"}]} "
               "[{\"value\":\"***\",\"attrs\":{\"path\":\"/\"},\"note\":\"}\",\"name\":"
               "\"token\"},{\"value\":{\"a\":\"***\",\"b\":[\"***\"]},\"name\":\"sign\"},"
               "{\"value\":\"zh\",\"name\":\"lang\"},{\"x\":{\"value\":\"en\"},"
               "\"name\":\"token\"}]";
        QTest::newRow("a text left open between a value and its name hides the next value too")
            << "{\"value\":\"V1\",\"note\":\"a\"b\",\"name\":\"token\"} {\"value\":\"V2\"}"
            << "{\"value\":\"***\",\"note\":\"a\"b\",\"name\":\"token\"} {\"value\":\"***\"}";
        QTest::newRow("a number written in groups")
            << "phone: 138 0000 0032, +86 ok; mobile=+86 139-0000-0033 uid: 7 sign: 12 ab "
               "r=%2Fa%3Fphone%3D138%200000%200034%26x%3D1 s=%2Fb%3Fphone%253D138%25200035"
            << "phone: ***, +86 ok; mobile=*** uid: 7 sign: *** ab "
               "r=%2Fa%3Fphone%3D***%26x%3D1 s=%2Fb%3Fphone%253D***";
        QTest::newRow("JSON text whose quotes are written \\u0022")
            << R"({"data":"{\u0022token\u0022:\u0022S1\u0022}"} OBS: {"code":0,"data":)"
               R"("{\u0022ak\u0022:\u0022A1\u0022,\u0022sk\u0022:\u0022K1\u0022,\u0022n\u0022:2}"})"
            << R"({"data":"{\u0022token\u0022:\u0022***\u0022}"} OBS: {"code":0,"data":)"
               R"("{\u0022ak\u0022:\u0022***\u0022,\u0022sk\u0022:\u0022***\u0022,\u0022n\u0022:2}"})";
        QTest::newRow("a quote after an escaped backslash, and escapes three deep")
            << "f=%7B%22d%22%3A%22%7B%5C%22token%5C%22%3A%5C%22S2%5C%22%7D%22%7D "
               "next=%2Fh%3Fsign%25253DS3%252526x%25253D1"
            << "f=%7B%22d%22%3A%22%7B%5C%22token%5C%22%3A%5C%22***%5C%22%7D%22%7D "
               "next=%2Fh%3Fsign%25253D***%252526x%25253D1";
        QTest::newRow("blanks of a form: a plus, and escaped around the colon")
            << "data=%7B%22token%22%3A+%22S4%22%7D d=%7B%22sign%22%20%3A%20%22S5%22%7D"
            << "data=%7B%22token%22%3A+%22***%22%7D d=%7B%22sign%22%20%3A%20%22***%22%7D";
        QTest::newRow("lists of pairs, and entries in any letter case")
            << R"([["authorization","Bearer S6"],["lang","zh"],["token", "S7"]] )"
               R"({"Name":"token","Value":"S8"} {"Key":"password","Value":"S9"})"
            << R"([["authorization","***"],["lang","zh"],["token", "***"]] )"
               R"({"Name":"token","Value":"***"} {"Key":"password","Value":"***"})";
        QTest::newRow("an entry's own value past an object with a value of its own")
            << R"({"name":"token","type":{"value":"string"},"value":"S10"} )"
               R"({"value":"S11","type":{"value":"string"},"name":"sign"})"
            << R"({"name":"token","type":{"value":"***"},"value":"***"} )"
               R"({"value":"***","type":{"value":"string"},"name":"sign"})";
        QTest::newRow("digits grouped by wide and narrow spaces, an ID card's X")
            << QString::fromUtf16(
                   u"phone: 138\u00a00000\u00a00041; mobile: 138\u20090000\u20090042; "
                   u"phone=138\u30000000\u30000043 idcard: 110101 19900307 044X "
                   u"r=%3Fphone%3D138%E3%80%800000%C2%A00044")
            << "phone: ***; mobile: ***; phone=*** idcard: *** r=%3Fphone%3D***";
        QTest::newRow("a device id, a date, a count or a time after a whole number")
            << "phone: 13800000000 10001 2026-12-10 idcard: 11010119900307044X 12 mobile: +86 "
               "138 0000 0045 7 phone: 13800000046 12:30"
            << "phone: *** 10001 2026-12-10 idcard: *** 12 mobile: *** 7 phone: *** 12:30";
        QTest::newRow("every personal number of a list")
            << "phone: 13912345678 13800001111 mobile: 139 1234 5678 138 0000 1111 idCard: "
               "110105194912310021 13912345678 phone=13912345678 13800001111&x=1"
            << "phone: *** *** mobile: *** *** idCard: *** *** phone=*** ***&x=1";
        QTest::newRow("numbers of a list after a comma, 、, ；, / and with a country code")
            << QString::fromUtf16(
                   u"phone: 13912345678,13800001111、13800001112；+86 138 0000 "
                   u"1113/13800001114，11010519491231002X ok")
            << QString::fromUtf16(u"phone: ***,***、***；***/***，*** ok");
        QTest::newRow("after a whole number, one that is no mobile or ID-card number shows")
            << "phone: 13912345678 82160517008 uid: 1 phone: 13912345678\t4765-5707-312 uid: 2 "
               "phone: 139 1234 5678、76310 899519 uid: 3 phone: 13912345678 1733900000 1 "
               "idCard: 110105194912310021 757698229190210185 order phone: 8613912345678 10001 "
               "mobile: +86 139 1234 5678 86 138 0000 1111 1765432100 phone: 13912345678 "
               "1391-234-5678"
            << "phone: *** 82160517008 uid: 1 phone: ***\t4765-5707-312 uid: 2 "
               "phone: ***、76310 899519 uid: 3 phone: *** 1733900000 1 "
               "idCard: *** 757698229190210185 order phone: *** 10001 "
               "mobile: *** *** 1765432100 phone: *** 1391-234-5678";
        QTest::newRow("an ID card of a list has a date, a leap day on a leap year")
            << "idCard: 110105194912310021 11010520000229002X 110105190002290021 order"
            << "idCard: *** *** 110105190002290021 order";
        QTest::newRow(
            "numbers of a list after \";\", a URL-escaped \"+\" and an escaped wide space")
            << "phone: 13912345678;13800001111 mobile: 139-1234-5678 ; 138-0000-1111 uid: 7 "
               "?phoneNumber%3D%2B86%2013912345678%2C%20%2B8613800001111&r=%3Fphone%3D13912345678"
               "%E3%80%8013800001111%E3%80%8082160517008%26x%3D1"
            << "phone: ***;*** mobile: *** ; *** uid: 7 "
               "?phoneNumber%3D***%2C%20***&r=%3Fphone%3D***"
               "%E3%80%80***%E3%80%8082160517008%26x%3D1";
        QTest::newRow("a key whose last character is escaped")
            << R"(token%2e:z1 token\u002e=z2 "pwd%2d":"z3" a=1&token%252e=z4)"
            << R"(token%2e:*** token\u002e=*** "pwd%2d":"***" a=1&token%252e=***)";
        QTest::newRow("a hidden name after an escape that reads as a letter of it")
            << R"(idcard:1\phone:1 n: 2)"
            << R"(idcard:***\phone:*** n: 2)";
        QTest::newRow("an entry's name after an escape that reads as a letter of it, as a key's")
            << R"({"key":"1\token","value":"S1"} {"key":"lang","value":"zh"} 1\token: S2 n: 1)"
            << R"({"key":"1\token","value":"***"} {"key":"lang","value":"zh"} 1\token: *** n: 1)";
        QTest::newRow("pretty-printed objects and arrays of hidden keys, to their close")
            << "js: login {\n  \"token\": {\n    \"value\": \"Zq7Wx9\",\n    \"expiresIn\": 7200\n"
               "  },\n  \"uid\": \"u1\",\n  \"cookie\": [\n {\"name\": \"SESSION\",\n \"value\": "
               "\"S1\"}],\n  \"credentials\": {\n \"pass\": \"p1\"},\n  \"password\": [\n "
               "\"p2\"\n],\n"
               "  \"idCard\": {\n \"number\": \"110105194912310021\"},\n  \"lang\": \"zh\"\n}"
            << "js: login {\n  \"token\": {\n    \"value\": \"***\",\n    \"expiresIn\": \"***\"\n"
               "  },\n  \"uid\": \"u1\",\n  \"cookie\": [\n {\"name\": \"***\",\n \"value\": "
               "\"***\"}],\n  \"credentials\": {\n \"pass\": \"***\"},\n  \"password\": [\n "
               "\"***\"\n],\n"
               "  \"idCard\": {\n \"number\": \"***\"},\n  \"lang\": \"zh\"\n}";
        QTest::newRow("a text that ends in an escaped backslash closes at its quote")
            << "js: {\"token\": [\"C:\\\\dir\\\\\", {\"a\": \"x\"}, {\"b\": \"Zq7Wx9Kp4Vb2\"}]} "
               "{\"password\":\"C:\\\\dir\\\\\",\"user\":\"bob\"} "
               "{\"extra\":\"{\\\"pwd\\\":\\\"C:\\\\\\\\dir\\\\\\\\\\\",\\\"user\\\":\\\"bob\\\"}"
               "\",\"n\":1}"
            << "js: {\"token\": [\"***\", {\"a\": \"***\"}, {\"b\": \"***\"}]} "
               "{\"password\":\"***\",\"user\":\"bob\"} "
               "{\"extra\":\"{\\\"pwd\\\":\\\"***\\\",\\\"user\\\":\\\"bob\\\"}\",\"n\":1}";
        QTest::newRow("a text that ends in an escaped backslash, written with URL escapes")
            << "d=%7B%22fields%22%3A%5B%7B%22name%22%3A%22token%22%2C%22value%22%3A%22Zq7%20%5C%5C%"
               "22"
               "%7D%5D%2C%22m%22%3A1%7D&x=1 "
               "d=%7B%22password%22%3A%22C%3A%5C%5Cdir%5C%5C%22%2C%22user"
               "%22%3A%22bob%22%7D"
            << "d=%7B%22fields%22%3A%5B%7B%22name%22%3A%22token%22%2C%22value%22%3A%22***%22%7D%5D"
               "%2C%22m%22%3A1%7D&x=1 d=%7B%22password%22%3A%22***%22%2C%22user%22%3A%22bob%22%7D";
        QTest::newRow(
            "a hidden entry's value that ends in an escaped backslash, later entries shown")
            << "{\"data\":{\"fields\":[{\"name\":\"SESSION_TOKEN\",\"value\":\"Zq1 \\\\\"}],"
               "\"items\":[{\"mobile\":\"1 unexpected token: "
               "{\"}]},\"fields\":[{\"name\":\"theme0\","
               "\"value\":\"zh\"}]}"
            << "{\"data\":{\"fields\":[{\"name\":\"SESSION_TOKEN\",\"value\":\"***\"}],"
               "\"items\":[{\"mobile\":\"***\"}]},\"fields\":[{\"name\":\"theme0\","
               "\"value\":\"zh\"}]}";
        QTest::newRow("pretty-printed, a text that ends in an escaped backslash")
            << "js: {\n  \"token\": [\n    \"C:\\\\dir\\\\\",\n    {\n      \"a\": \"x\"\n    },\n"
               "    {\n      \"b\": \"Zq7Wx9Kp4Vb2\"\n    }\n  ],\n  \"user\": \"bob\"\n}"
            << "js: {\n  \"token\": [\n    \"***\",\n    {\n      \"a\": \"***\"\n    },\n"
               "    {\n      \"b\": \"***\"\n    }\n  ],\n  \"user\": \"bob\"\n}";
        QTest::newRow("a text closed by a quote glued to what follows ends at its line's end")
            << QString::fromUtf16(
                   u"js: sign: \"已签到\"，连续 3 天\ndevice \"16698987303\" online\n"
                   u"sign: \"已签到\"。\ndevice \"16698987304\" online\n"
                   u"token: \"Zq7Wx9Kp4Vb2\"：ok\nstatus: \"online\"\n"
                   u"password: \"Zq7Wx9Kp4Vb3\"abc\ndevice \"82160517008\"")
            << QString::fromUtf16(
                   u"js: sign: \"***\ndevice \"16698987303\" online\nsign: \"***\n"
                   u"device \"16698987304\" online\ntoken: \"***\nstatus: \"online\"\n"
                   u"password: \"***\ndevice \"82160517008\"");
        QTest::newRow("a word with an apostrophe in a hidden object, the object closed on its line")
            << "sign: {day: 3, msg: don't}\ndevice: 43711961028 online\n}"
            << "sign: {day: ***, msg: ***}\ndevice: 43711961028 online\n}";
        QTest::newRow(
            "a bracket that ends an ordinary text opens nothing, an empty text after one does")
            << "js: {\n  \"error\": \"unexpected token: {\",\n  \"deviceId\": \"1234567890123\",\n"
               "  \"status\": \"online\"\n} js: {\"error\": \"unexpected token: [\", \"deviceId\": "
               "\"1234567890124\", \"status\": \"online\"} {\"e\":\"token: {\"} {\"uid\":\"u1\"} "
               "{\"token\":[\"\"S1\"]} n: 1"
            << "js: {\n  \"error\": \"unexpected token: {\",\n  \"deviceId\": \"1234567890123\",\n"
               "  \"status\": \"online\"\n} js: {\"error\": \"unexpected token: [\", \"deviceId\": "
               "\"1234567890124\", \"status\": \"online\"} {\"e\":\"token: {\"} {\"uid\":\"u1\"} "
               "{\"token\":[\"***\"]} n: 1";
        QTest::newRow("a bracket inside an ordinary text opens nothing beyond that text")
            << "{\"error\": \"unexpected token: { at line 3\", \"status\": \"online\", "
               "\"deviceId\": "
               "\"1234567890123\"}\n{\n  \"error\": \"unexpected token: [ at 3\",\n  \"status\": "
               "\"online\"\n}\n{ error: 'unexpected token: { at 3', status: 'online' } "
               "{\"data\":\"{\\\"e\\\":\\\"token: { at\\\",\\\"status\\\":\\\"online\\\"}\"} "
               "d=%7B%22e%22%3A%22token%3A%20%7B%20at%22%2C%22status%22%3A%22online%22%7D&n=1 "
               "{\"token\": {\"a\": \"Zq7\"}, \"status\": \"online\"}"
            << "{\"error\": \"unexpected token: { *** *** ***\", \"status\": \"online\", "
               "\"deviceId\": \"1234567890123\"}\n{\n  \"error\": \"unexpected token: [ *** "
               "***\",\n"
               "  \"status\": \"online\"\n}\n{ error: 'unexpected token: { *** ***', status: "
               "'online' "
               "} {\"data\":\"{\\\"e\\\":\\\"token: { ***\\\",\\\"status\\\":\\\"online\\\"}\"} "
               "d=%7B%22e%22%3A%22token%3A%20***%22%2C%22status%22%3A%22online%22%7D&n=1 "
               "{\"token\": {\"a\": \"***\"}, \"status\": \"online\"}";
        QTest::newRow(
            "a hidden text ending in \"=\" or \":\" starts no key, the members after show")
            << "{\"token\": \"Rgqd=\", \"status\": \"online\", \"n\": \"1234\"} "
               "{'token': 'Rgqd==', 'status': 'online'} {\"sign\": \"abc:\", \"deviceId\": \"12\"} "
               "{\"sign\": [\"Rgqd=\"], \"status\": \"online\"} {\"token\": \"[\\\"sign\\\",\", "
               "\"status\": \"online\"} set token: Basic dXNlcjpaUTdXeDk= ok"
            << "{\"token\": \"***\", \"status\": \"online\", \"n\": \"1234\"} "
               "{'token': '***', 'status': 'online'} {\"sign\": \"***\", \"deviceId\": \"12\"} "
               "{\"sign\": [\"***\"], \"status\": \"online\"} {\"token\": \"***\", "
               "\"status\": \"online\"} set token: *** ok";
        QTest::newRow("a text between backticks, util.inspect's with both kinds of quote")
            << "js: { token: `a'b \"Zq7\" c`, status: 'online' } "
               "{ sign: { a: `x'y\"z, n: 1`, b: 'Zq8' }, note: 'it\\'s', deviceId: 12 } "
               "{ a: `Zq1 \"q\"`, password: [ 'Zq3', \"Zq4 Zq6\", 'Zq7,Zq8' ], n: 1 } "
               "{ fields: [ { name: 'SESSION_TOKEN', value: `Zq1) Zq3'Zq4 say \"hi\"` } ], "
               "n: 'x', list: { fields: [ { name: 'lang0', value: '88 zh' } ] } }"
            << "js: { token: `***`, status: 'online' } "
               "{ sign: { a: `***`, b: '***' }, note: 'it\\'s', deviceId: 12 } "
               "{ a: `Zq1 \"q\"`, password: [ '***', \"***\", '***' ], n: 1 } "
               "{ fields: [ { name: 'SESSION_TOKEN', value: `***` } ], "
               "n: 'x', list: { fields: [ { name: 'lang0', value: '88 zh' } ] } }";
        QTest::newRow("a quoted secret over lines, to its close")
            << "{\"privateKey\":\"-----BEGIN PRIVATE KEY-----\nMIIEvQIB\n-----END PRIVATE "
               "KEY-----\","
               "\"id\":1} password: \"abc\ndef\" next: 1"
            << "{\"privateKey\":\"***\",\"id\":1} password: \"***\" next: 1";
        QTest::newRow("an escaped line break in a hidden structure ends its line")
            << "{\"token\": [\\\n\"a\"], \"b\": 1} {\"credentials\": [\n  {\"k\": \\\n}}\n{\"a\":1}"
            << "{\"token\": [\\\n\"***\"], \"b\": 1} {\"credentials\": [\n  {\"k\": "
               "\\\n}}\n{\"a\":1}";
        QTest::newRow("a text over lines in a hidden array is no key")
            << "{\"token\":[\"S\n\":\"\"]} n: 1"
            << "{\"token\":[\"***\":\"\"]} n: 1";
        QTest::newRow("an open quote over a line break, the next line shown")
            << "password: \"abc\nuid: 7"
            << "password: \"***\nuid: 7";
        QTest::newRow("an object and a text that never close end at their line's end")
            << "{\"sign\":{\"k\":\"v\",\n\"uid\": 7\r\"phone\":\"d\nok"
            << "{\"sign\":{\"k\":\"***\",\n\"uid\": 7\r\"phone\":\"***\nok";
        QTest::newRow("API keys in every spelling, the key mapping's names shown")
            << "x-api-key: Zq1\nX-API-Key: Zq2\n{\"apiKey\":\"Zq3\"} ?api_key=Zq4&x=1 "
               "mappingKey=F eventWindowsKey=70"
            << "x-api-key: ***\nX-API-Key: ***\n{\"apiKey\":\"***\"} ?api_key=***&x=1 "
               "mappingKey=F eventWindowsKey=70";
        QTest::newRow("an element written \\u003c…\\u003e, the fields after it shown")
            << "{\"xml\":\"\\u003cSignatureProvided\\u003eZq7\\u003c/SignatureProvided\\u003e"
               "\\u003cRequestId\\u003e0000018F\\u003c/RequestId\\u003e\",\"status\":\"ok\"}"
            << "{\"xml\":\"\\u003cSignatureProvided\\u003e***\\u003c/SignatureProvided\\u003e"
               "\\u003cRequestId\\u003e0000018F\\u003c/RequestId\\u003e\",\"status\":\"ok\"}";
        QTest::newRow("digit groups and \"=>\" written with escapes")
            << "{\"msg\":\"phone: 139\\u00201234\\u00205678 uid: 7\"} "
               "data=token%20%3D%3E%20Zq7&x=1 "
               "token\\u003d\\u003eZq8 n=1"
            << "{\"msg\":\"phone: *** uid: 7\"} data=token%20%3D%3E%20***&x=1 "
               "token\\u003d\\u003e*** n=1";
        QTest::newRow("\"=>\" with only its \"=\" escaped")
            << "log token \\u003d> Zq7Wx9Kp4Vb2 end log access_token %3D> Zq7a end "
               "token %253D> Zq7b end {\"o\":\"password \\\\u003d> Zq7c\",\"n\":1} "
               "phone \\u003d> 13912345678 uid: 7"
            << "log token \\u003d> *** end log access_token %3D> *** end "
               "token %253D> *** end {\"o\":\"password \\\\u003d> ***\",\"n\":1} "
               "phone \\u003d> *** uid: 7";
        QTest::newRow("a header's quoted parameters")
            << "Authorization: Digest username=\"u\", nonce=\"abc\", response=\"Zq7\"\nHost: h\n"
               "Authorization: Bearer \"Zq8\"\n[\"Authorization: Bearer x\",\"Host: h\"] "
               "{\"m\":\"Cookie: a=\\\"b\\\"\",\"n\":1}\nCookie: a=%22b%22; c=d%2522e\nHost: h"
            << "Authorization: ***\nHost: h\nAuthorization: ***\n"
               "[\"Authorization: ***\",\"Host: h\"] {\"m\":\"Cookie: ***\",\"n\":1}\n"
               "Cookie: ***\nHost: h";
        QTest::newRow("a text in pieces: util.inspect's \" +\", pprint's one under another")
            << "{ privateKey: '-----BEGIN KEY-----\\n' +\n    'Zq1\\n' +\n    'Zq2', n: 'ok' }\n"
               "{'authorization': 'Bearer '\n          'eyJZq3.eyJZq4.Zq5',\n 'token': 'Zq6) '\n"
               "          \"Zq7'Zq8\",\n 'msg': 'accessToken: Bearer '\n         'eyJZq9 ok',\n"
               " 'note': 'phone: '\n         '13912345678 '\n         '28765432101 online'}"
            << "{ privateKey: '***', n: 'ok' }\n{'authorization': '***',\n 'token': '***',\n"
               " 'msg': 'accessToken: *** ok',\n 'note': 'phone: '\n         '*** '\n"
               "         '28765432101 online'}";
        QTest::newRow("a piece that does not close on its line is none, but at the message's end")
            << "{'token': 'a'\n  'b\n 'n': 'ok'} {'token': 'Bearer '\n  'eyJZq1"
            << "{'token': '***'\n  'b\n 'n': 'ok'} {'token': '***";
        QTest::newRow("pairs over lines, tuples")
            << "[\n  [\n    \"authorization\",\n    \"Bearer eyJZq1\"\n  ],\n  [\n    \"n\",\n"
               "    \"ok\"\n  ]\n] [\n    'token',\n    'Zq2'\n  ] "
               "[('Set-Cookie', 'sid=Zq3; Path=/'), ('n', 'ok')] {'token': ('Zq4', 'Zq5'), 'n': 1}"
            << "[\n  [\n    \"authorization\",\n    \"***\"\n  ],\n  [\n    \"n\",\n"
               "    \"ok\"\n  ]\n] [\n    'token',\n    '***'\n  ] "
               "[('Set-Cookie', '***'), ('n', 'ok')] {'token': ('***', '***'), 'n': 1}";
        QTest::newRow("bytes")
            << "{'token': b'ZXlK=', 'n': 'ok'} {'token': [b'Zq1'], 'desc': 'ok', 'n': 1} "
               "[('error', b'unexpected token: { at 3'), ('n', b'ok')] "
               "{'cookie': b'sid=Zq2; uid=Zq3', 'n': 1}\nauthorization: b'Bearer Zq4' n"
            << "{'token': b'***', 'n': 'ok'} {'token': [b'***'], 'desc': 'ok', 'n': 1} "
               "[('error', b'unexpected token: { *** ***'), ('n', b'ok')] "
               "{'cookie': b'***', 'n': 1}\nauthorization: b'***' n";
        QTest::newRow("a type's name before its contents")
            << "{ token: Token { raw: 'Zq1', exp: 3600 }, n: 'ok' } "
               "{ secret: Set(2) { 'Zq2', 'Zq3' }, n: 'ok' } Map(1) { 'token' => Map(1) { 'a' => "
               "'Zq4' } } { cookie: Reply { sid: 'Zq5' }, n: 'ok' } "
               "{'token': bytearray(b'Zq6'), 'n': 'ok'} {'token': Token(raw='Zq7', exp=3600), "
               "'n': 'ok'}\nCookie: sid(Zq8); uid=Zq9\nHost: h"
            << "{ token: *** { raw: '***', exp: *** }, n: 'ok' } "
               "{ secret: ***(***) { '***', '***' }, n: 'ok' } Map(1) { 'token' => '***'('***') { "
               "'a' => '***' } } { cookie: *** { sid: '***' }, n: 'ok' } "
               "{'token': '***'(b'***'), 'n': 'ok'} {'token': '***'(raw='***', exp='***'), "
               "'n': 'ok'}\nCookie: ***\nHost: h";
        QTest::newRow("a hidden array's text ending in \"=\" inside JSON text in a text")
            << "{ body: '{\"token\":[\"Zq1=\"],\"secret\":[\"Zq2\",\"Zq3\"],\"s\":\"ok\"}', n: 1 }"
            << "{ body: '{\"token\":[\"***\"],\"secret\":[\"***\",\"***\"],\"s\":\"ok\"}', n: 1 }";
        QTest::newRow("a form's quote with a letter after it is its value's own")
            << "msg=%22hello&token=Zq1%22Zq2&b=1 a=%27&secret=Zq3%27Zq4&c=2 "
               "'x=1&token=Zq5', next"
            << "msg=%22hello&token=***&b=1 a=%27&secret=***&c=2 'x=1&token=***', next";
        QTest::newRow("a form's nested names")
            << "user%5Bpassword%5D=Zq1&user%5Bname%5D=bob user[token]=Zq2&list[0]=ok "
               "password[0]=Zq3&token[]=Zq4&x[]=1"
            << "user%5Bpassword%5D=***&user%5Bname%5D=bob user[token]=***&list[0]=ok "
               "password[0]=***&token[]=***&x[]=1";
        QTest::newRow("a selector's labels")
            << "CloudPhoneCommunicator.add(deviceID:userID:userToken:completionHandler:),设备5"
            << "CloudPhoneCommunicator.add(deviceID:userID:userToken:completionHandler:),设备5";
        QTest::newRow("a header's flag, null or number: the keys after it keep their rule")
            << "js: {\"withCookie\":false,\"cookie\":false,\"token\":"
               "\"7f3c9a1e5b2d4c6f8a0e1d3c5b7a9f2e\",\"status\":\"online\"}\n"
               R"({"headers":{"Authorization":null},"token":{"raw":"Sx0002Qz9"},"page":2})"
            << "js: {\"withCookie\":false,\"cookie\":\"***\"\"***\",\"status\":\"online\"}\n"
               R"({"headers":{"Authorization":"***""raw":"***"},"page":2})";
        QTest::newRow("a header's name before \"=\" ends with a form's field only")
            << "js: cookie=SESSIONID=S3ss10nV4lu3Xq; JSESSIONID=J5e55Qw8Rt3Zx\n"
               "Authorization=Digest username=\"a\", response=\"Zq7Wx9Kp4Vb2\"\n"
               "a=1&cookie=s%3D1&b=2"
            << "js: cookie=***\nAuthorization=***\na=1&cookie=***&b=2";
        QTest::newRow("a header's name before \"=\" in a map ends with its member")
            << "js: {Authorization=Bearer abcdefgh, status=true} {n=1, cookie=sid=Zq1abc; "
               "uid=Zq2def, m=2}\n{headers={Authorization=Basic dXNlcjpw==}, page=2} "
               "{Authorization=Digest qop=auth, nc=1, response=\"Zq7Wx9Kp4Vb2\", n=1}"
            << "js: {Authorization=***, status=true} {n=1, cookie=***, m=2}\n"
               "{headers={Authorization=***}, page=2} {Authorization=***";
        QTest::newRow("a quote inside a header's value")
            << "js: note=online, Authorization=aRDGHGqG'L3pMxVhxKvn, page=2\n"
               "{cookie=a1\"b2''c3, n=1} Authorization: aRDGHGqG'L3pMxVhxKvn\n"
               "[\"Cookie: s=Zq1\",\"n\"]"
            << "js: note=online, Authorization=***, page=2\n{cookie=***, n=1} Authorization: ***\n"
               "[\"Cookie: ***\",\"n\"]";
        QTest::newRow("a word glued to \"(\" after a hidden key is its value")
            << "js: user: xiaoming, sign: v2YsTT(yRZk7g:Rcw5jd, deviceId: dev-1, page: 1\n"
               "password: Zq1(x=Zq2, n: 1 {'token': Token(raw='Zq3', exp=3600), 'n': 'ok'}"
            << "js: user: xiaoming, sign: ***, deviceId: dev-1, page: 1\n"
               "password: ***, n: 1 {'token': '***'(raw='***', exp='***'), 'n': 'ok'}";
        QTest::newRow("the text after a hidden key's word glued to \"(\"")
            << QStringLiteral(
                   "js: token: none(expired, device dev-20261213-0042 online at 10:20:30\n"
                   "error=unexpected%20token%3A%20(%20at%20line%203&status=online&deviceId=dev-1\n"
                   "📝 写入日志: unexpected token: ( at line 1, column 12")
            << QStringLiteral(
                   "js: token: ***, device dev-20261213-0042 online at 10:20:30\n"
                   "error=unexpected%20token%3A%20***%20at%20line%203&"
                   "status=online&deviceId=dev-1\n"
                   "📝 写入日志: unexpected token: *** at line 1, column 12");
        QTest::newRow("a value's quote escaped as the text around its key")
            << "js: %22sign%3D%22Zq7Wx9Kp4Vb2%22 q=%2522token%253D%2522Zq8%2522"
            << "js: %22sign%3D%22***%22 q=%2522token%253D%2522***%2522";
        QTest::newRow("a form's quote escaped deeper than its fields")
            << "js: pwd=NnGC1T14%E8%AF%95%E5%AF%86%E9%AA%8C%27hevvoro5&refresh_token=ZRQw3sYB%27%27"
               "88z00HCL%21 pwd=Zq1%21%27Zq2&refresh_token=Zq3%27%27Zq4&lang=zh"
            << "js: pwd=***&refresh_token=*** pwd=***&refresh_token=***&lang=zh";
        // Each text read on its own: a look for a call's close ends with the text around its key.
        QTest::newRow("16,000 items of JSON.stringify, a word glued to \"(\" in each text")
            << QString(QStringLiteral("js: sync failed: [") +
                       QStringLiteral("{\"msg\":\"token: x(y\",\"n\":1},").repeated(16000) +
                       QStringLiteral("{\"msg\":\"ok\",\"n\":2}]"))
            << QString(QStringLiteral("js: sync failed: [") +
                       QStringLiteral("{\"msg\":\"token: ***\",\"n\":1},").repeated(16000) +
                       QStringLiteral("{\"msg\":\"ok\",\"n\":2}]"));
        QTest::newRow("6,000 of util.inspect's items, Python's call among them")
            << QString(QStringLiteral("js: sync failed: [ ") +
                       QStringLiteral("{ a: 'token: x(y', b: 1 }, { a: 'sign: md5(deviceId+ts', "
                                      "b: 2 }, { a: 'token: x(a=1', b: 3 }, ")
                           .repeated(2000) +
                       QStringLiteral("{ a: 'ok' } ]"))
            << QString(QStringLiteral("js: sync failed: [ ") +
                       QStringLiteral("{ a: 'token: ***', b: 1 }, { a: 'sign: ***', b: 2 }, "
                                      "{ a: 'token: ***(a=***', b: 3 }, ")
                           .repeated(2000) +
                       QStringLiteral("{ a: 'ok' } ]"));
        QTest::newRow("no key") << "<html>token</html> token expired: 3"
                                << "<html>token</html> token expired: 3";
        QTest::newRow("empty and masked values") << R"(?token=&x=1 {"sign":"","sk":"***"})"
                                                 << R"(?token=&x=1 {"sign":"","sk":"***"})";
        // Raw strings that end inside a JSON string confuse moc; these are plain literals.
        QTest::newRow("cut short") << "{\"token\":\"abc"
                                   << "{\"token\":\"***";
    }
    void maskedLine() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        const QString masked = LogRedaction::maskedLine(line);
        QCOMPARE(masked, shown);
        // A line with nothing to hide is handed back, not copied.
        QCOMPARE(masked.isSharedWith(line), shown == line);
    }

    // Past the reads the mask allows a line its rest is hidden unread. Objects left open over
    // lines, each read again from a key of its own, reach them within a few thousand characters.
    void aLinePastItsReadsHidesTheRest_data() {
        QTest::addColumn<int>("objects");
        QTest::addColumn<bool>("restShown");
        QTest::newRow("ten, read through") << 10 << true;
        QTest::newRow("a thousand, past the reads") << 1000 << false;
    }
    void aLinePastItsReadsHidesTheRest() {
        QFETCH(int, objects);
        QFETCH(bool, restShown);
        const QString rest = QStringLiteral("deviceId: dev-1 online");
        const QString line = QStringLiteral("js: ") +
                             QStringLiteral("{\"token\":[1,\"a\n\"token\":{\"x\":\"}\ntoken:[ '\n")
                                 .repeated(objects) +
                             rest;
        const QString masked = LogRedaction::maskedLine(line);
        QVERIFY(masked.startsWith(
            QStringLiteral("js: {\"token\":[\"***\",\"***\n\"token\":{\"x\":\"***\n")));
        QCOMPARE(masked.endsWith(rest), restShown);
        QCOMPARE(masked.endsWith(LogRedaction::kMask), !restShown);
    }

    // Against written truth: 1,500 page objects and 1,000 forms, each written every way.
    // With a reply's ordinary words remembered too: they hide no ordinary member.
    void writtenMessagesShowNoSecretAndEveryOrdinaryMember() {
        SecretMembers::rememberHidden(QJsonDocument::fromJson(kWordsReply).object(),
                                      SecretSource::received);
        MessageWriters writers;
        const QString started =
            writers.start(KX_WRITE_MESSAGES_SCRIPT, KX_WRITE_MESSAGES_PYTHON_SCRIPT);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QList<WrittenMessages::Message> messages =
            WrittenMessages(20261211).write(1500, 1000, writers);
        writers.finish();
        QCOMPARE(messages.size(),
                 1500 * WrittenMessages::kObjectWays + 1000 * WrittenMessages::kFormWays);
        WrittenMessages::Counts counts;
        for (const WrittenMessages::Message& message : messages) {
            const QString finding = WrittenMessages::findingIn(message, counts);
            QVERIFY2(finding.isEmpty(), qPrintable(finding));
        }
        qInfo("%lld messages, %lld secrets, %lld ordinary members", counts.messages, counts.secrets,
              counts.shown);
        for (auto departure = counts.departures.cbegin(); departure != counts.departures.cend();
             ++departure) {
            qInfo(
                "departure \"%s\": %lld messages, %lld with a secret shown, %lld with a member "
                "hidden",
                qPrintable(departure.key()), departure->messages, departure->secretsShown,
                departure->membersHidden);
        }
    }

    void singleLineShowsControlsEscaped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line breaks") << "a\nb\r\nc"
                                     << "a\\nb\\r\\nc";
        QTest::newRow("escape sequence and bell") << "\x1b]0;title\x07x"
                                                  << "\\x1b]0;title\\x07x";
        QTest::newRow("DEL, C1, NUL")
            << QString::fromUtf16(u"a\u007f\u009b2J") + QChar(0) << "a\\x7f\\x9b2J\\x00";
        QTest::newRow("Unicode's line separators and marks of direction")
            << QString::fromUtf16(
                   u"12:00:00 a\u2028FORGED\u2029b\u202eevil\u2066x\u2069\u200e\u200f")
            << "12:00:00 a\\u2028FORGED\\u2029b\\u202eevil\\u2066x\\u2069\\u200e\\u200f";
        QTest::newRow("the Arabic letter mark")
            << QString::fromUtf16(u"100 \u061c200 300") << "100 \\u061c200 300";
        QTest::newRow("punctuation beside them kept")
            << QString::fromUtf16(
                   u"“引号” — 你好… ‘x’ \u2030 \u2070 👍🏽 \u200d")
            << QString::fromUtf16(
                   u"“引号” — 你好… ‘x’ \u2030 \u2070 👍🏽 \u200d");
        QTest::newRow("tab and the rest kept")
            << QString::fromUtf16(u"a\tb \u00a0é 🚀") << QString::fromUtf16(u"a\tb \u00a0é 🚀");
    }
    void singleLineShowsControlsEscaped() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const QString line = LogRedaction::singleLine(text);
        QCOMPARE(line, shown);
        QCOMPARE(line.isSharedWith(text), shown == text);
    }

    void typedTextShowsItsLengthOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("typed");  // what a key press with these characters types
        QTest::newRow("letters") << "hunter2"
                                 << "<7 chars>" << true;
        QTest::newRow("characters as seen, not code units")
            << QString::fromUtf8("你好\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301")
            << "<4 chars>" << true;
        QTest::newRow("nothing") << ""
                                 << "<0 chars>" << false;
        QTest::newRow("Return") << "\r"
                                << "<1 chars>" << false;
        QTest::newRow("Escape") << "\x1b"
                                << "<1 chars>" << false;
    }
    void typedTextShowsItsLengthOnly() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, typed);
        QCOMPARE(LogRedaction::textLength(text), shown);
        QCOMPARE(LogRedaction::isTypedText(text), typed);
    }

    void signInReplyLeavesNoCredentialInTheLog() {
        TestHttpServer server;
        server.setReplies({{200, kSignInReply.toUtf8()}});
        KXNetworkManager::Configuration config;
        config.apiBaseUrl = server.baseUrl();
        KXNetworkManager manager(config, [] {
            return UserCredentials{QStringLiteral("u7"), QStringLiteral("TOKEN-7f3a")};
        });
        bool done = false;
        m_log.take();
        manager.request<KXAPIResponse<EmptyResponse>>(
            XDYGlobalAPI::fileCheck(QStringLiteral("d41d")), std::nullopt,
            [&done](auto) { done = true; });
        QTRY_VERIFY(done);

        const QStringList lines = m_log.take();
        for (const QString& secret : kSecrets) {
            QVERIFY2(!lines.join('\n').contains(secret), qPrintable(secret));
        }
        const QStringList body = lines.filter(QStringLiteral("📄 Response Body: "));
        QCOMPARE(body.size(), 1);
        QVERIFY(body.first().endsWith(
            R"({"code":0,"msg":"ok","data":{"uid":"u7","token":"***","sign":"***",)"
            R"("phone":"***","unsetPassword":false,"thirdAccountList":[{"type":1,)"
            R"("accessToken":"***"}],"obs":{"AK":"***","Sk":"***",)"
            R"("security_token":"***","expires":3600}}})"));
        QCOMPARE(lines.filter(QStringLiteral("token=***")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral(R"("token": "***")")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(LogRedactionTest)
#include "tst_LogRedaction.moc"
