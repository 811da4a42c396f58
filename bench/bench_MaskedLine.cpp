// The last pass every console and log line takes (LogRedaction::maskedLine) over lines of 10 KB,
// 100 KB and 1 MB of each shape that once cost it more than linear time, and of those it hides.
// Its cost must grow with a line's length alone: for each shape the time at 1 MB is at most 15
// times the time at 100 KB, and at most 20 times that of a plain line of 1 MB (log text with
// nothing to hide), measured in the same run; a hidden key's object or array of 1 MB, whose every
// member is hidden, at most 50 times. The program ends with the table of both ratios.
//
// Besides, ordinary console lines of 200 characters, masked with no secret remembered, with 200,
// with 200 of which some are of six units, with 1,024 and with 200 of six units, against turning
// the same line into UTF-8 (what each sink does with it next), measured in the same run: the ratio
// an ordinary line pays for the pass. And what a new secret costs the thread that remembers it and
// masks the next line, with 64, 256 and 1,024 known: the mean and the worst of its iterations,
// against the plain console line. And the known secrets' pass alone over a line that begins a long
// value at every place, by the set's matcher and by the index of the values not yet built into one.
#include "RatioReporter.h"
#include "foundation/logging/KnownSecrets.h"
#include "foundation/logging/LogLineMasker.h"
#include "foundation/logging/LogRedaction.h"
#include "foundation/logging/SecretForms.h"
#include "foundation/logging/SecretIndex.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <time.h>

namespace {

struct Shape {
    const char* name;
    // What the line starts with, then a unit repeated to the length asked, then what closes it.
    const char16_t* head;
    const char16_t* unit;
    const char16_t* tail = u"";
};

const std::array<Shape, 43> kShapes = {{
    {"plain line", u"",
     u"📥 收到请求: GET /screenshot?deviceId=12&t=3 HTTP/1.1 status: 200, size=1024; "},
    {"JSON with secrets", u"",
     u"{\"uid\":\"u1\",\"token\":\"T0k3n\",\"phone\":\"13800000000\",\"extra\":"
     u"\"{\\\"sign\\\":\\\"S1\\\"}\"},"},
    {"runs of key:\"", u"", u"key:\""},
    {"runs of value:\"", u"", u"value:\""},
    {"runs of key:'", u"", u"key:'"},
    {"runs of key:\\\"", u"", u"key:\\\""},
    {"many {", u"{\"token\":", u"{"},
    {"many \"", u"{\"token\":", u"\""},
    {"many \\", u"{\"token\":\"", u"\\"},
    {"Set-Cookie, Proxy-Authorization", u"",
     u"Set-Cookie: SESSION=abc; Path=/\nProxy-Authorization: Basic dXNlcg==\n"},
    {"hashes, escaped =", u"", u"\"token\"=>\"v\", token=>v, token\\u003dv "},
    {"<Token type=\"x\">, <Token-0>", u"", u"<Token type=\"x\">v</Token><Token-0>v</Token-0>"},
    {"ArgumentName, ArgumentValue", u"",
     u"<ArgumentName>x-amz-security-token</ArgumentName><ArgumentValue>v</ArgumentValue>"},
    {"runs of key:value=", u"", u"key:value="},
    {"%3D-separated pairs", u"", u"token%3Dv%26phone%3D138%26x%3D1%26"},
    {"encoded JSON", u"", u"%7B%22token%22%3A%22v%22%2C%22phone%22%3A%22138%22%7D%2C"},
    {"escaped twice", u"", u"token%253Dv%2526x%253D%2522sign%2522%253A%2522w%2522"},
    {"runs of value%3A%22", u"", u"value%3A%22"},
    {"names and values", u"",
     u"{\"name\":\"token\",\"value\":\"v\"},{\"value\":\"w\",\"name\":\"lang\"},"},
    {"values before names, objects between", u"",
     u"{\"value\":\"v\",\"x\":{\"a\":\"}\"},\"name\":\"token\"},"
     u"{\"value\":{\"b\":[1]},\"name\":\"sign\"},"},
    {"quotes written \\u0022", u"",
     u"{\"data\":\"{\\u0022token\\u0022:\\u0022v\\u0022,\\u0022n\\u0022:1}\"},"},
    {"a form's blanks, escapes three deep", u"",
     u"data=%7B%22token%22%3A+%22v%22%7D next=%2Fh%3Fsign%25253Dv%252526x%25253D1 "},
    {"pairs, names in any letter case", u"",
     u"[[\"authorization\",\"Bearer v\"],[\"lang\",\"zh\"]] {\"Name\":\"token\",\"Value\":\"v\"} "},
    {"digits in groups, wide spaces", u"",
     u"phone: 138\u00a00000\u00a00041 idcard: 110101 19900307 044X phone: 13800000000 10001 "},
    {"runs of [\"token\",\"", u"", u"[\"token\",\""},
    {"runs of %22token%22+%3A+%22", u"", u"%22token%22+%3A+%22"},
    {"keys inside hidden values", u"", u"{\"token\":\"a:b='c\",\"sign\":\"k=v\"},"},
    {"a hidden key's object", u"{\"token\":{", u"\"a\":1,"},
    {"a hidden key's array", u"{\"token\":[", u"{\"a\":1},"},
    {"nested objects of a hidden key", u"{\"credentials\":{", u"\"k\":{\"v\":{\"w\":\"x\"}},"},
    {"token: {a: 1, …}", u"token: {", u"a: 1, "},
    {"a cookie list", u"{\"cookie\":[", u"{\"name\":\"SESSION\",\"value\":\"v\"},"},
    {"a hidden key's object over lines", u"{\n  \"token\": {\n", u"    \"a\": 1,\n", u"\n  }\n}"},
    {"texts ending in an escaped \\", u"{\"token\":[", u"\"C:\\\\dir\\\\\",{\"a\":\"x\"},"},
    {"brackets that end texts", u"", u"{\"error\":\"unexpected token: {\",\"deviceId\":\"1\"},"},
    {"lists of numbers, a device id after", u"",
     u"phone: 13912345678;13800001111 82160517008 idCard: 110105194912310021 757698229190210185 "},
    {"forms in a field, blanks written %2B", u"data=",
     u"msg%3Dtoken%253A%2B%255B%26sign%253D%2BZq7%26lang%3Dzh%26"},
    {"brackets inside texts, hidden texts ending in =", u"",
     u"{\"error\":\"unexpected token: { at 3\",\"token\":\"Rgqd=\",\"n\":\"a:b\"},"},
    {"keys inside texts of JSON text", u"",
     u"{\"d\":\"{\\\"e\\\":\\\"token: [ at\\\",\\\"sign\\\":\\\"S=\\\"}\",\"n\":1},"},
    {"credentials after their scheme, forms with ' and )", u"",
     u"token: Bearer eyJ.eyJ.Zq7 ok password=a)b'c&x=1 a=1&cookie=s%3D1&b=2 "},
    {"texts in pieces, types' names, tuples, bytes", u"",
     u"{ privateKey: 'a\\n' +\n 'b', token: Token { raw: 'v' }, "
     u"x: [('token', b'v'), ('n', 1)], s: Set(1) { 'v' } },\n"},
    {"words glued to \"(\" in texts", u"js: [", u"{\"a\":\"token: x(y\",\"b\":1},", u"]"},
    {"a page's items, Python's calls in texts", u"js: sync failed: [",
     u"{\"msg\":\"token: x(y\",\"n\":1},{\"msg\":\"sign: md5(deviceId+ts\",\"n\":2},"
     u"{\"msg\":\"token: x(a=1\",\"n\":3},",
     u"{\"msg\":\"ok\"}]"},
}};

constexpr qsizetype kConsoleLineSize = 200;
constexpr int kRememberedSecrets = 200;

const std::array<Shape, 2> kConsoleLines = {{
    {"page message", u"📤 发送消息到 Web: response-mac-get data:",
     u"{\"requestid\":\"r7\",\"code\":0,\"msg\":\"ok\",\"data\":{\"deviceId\":12,\"name\":"
     u"\"设备12\",\"online\":true}} "},
    {"request with escapes",
     u"📥 收到请求: GET /screenshot?deviceId=12&path=%2Fdata%2Fshot%201.png&t=3 HTTP/1.1 ",
     u"status: 200, size=1024; "},
}};

constexpr std::array<qsizetype, 3> kSizes = {10 * 1024, 100 * 1024, 1024 * 1024};

QString lineOf(const Shape& shape, qsizetype size) {
    QString line = QString::fromUtf16(shape.head);
    const QString unit = QString::fromUtf16(shape.unit);
    line.reserve(size + unit.size());
    const QString tail = QString::fromUtf16(shape.tail);
    while (line.size() < size - tail.size()) {
        line += unit;
    }
    line.truncate(size - tail.size());
    return line + tail;
}

// Each iteration hands `pass` a line of the shape's, `size` characters long.
template <typename Pass>
void timePass(benchmark::State& state, const Shape& shape, qsizetype size, Pass pass) {
    const QString line = lineOf(shape, size);
    for (auto _ : state) {
        auto result = pass(line);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(shape.name);
}

void BM_MaskedLine(benchmark::State& state) {
    timePass(state, kShapes[static_cast<size_t>(state.range(0))], state.range(1),
             LogRedaction::maskedLine);
}

BENCHMARK(BM_MaskedLine)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kShapes.size() - 1, 1),
                   {kSizes[0], kSizes[1], kSizes[2]}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

QString drawn(std::mt19937& random, const char* alphabet, int size) {
    QString text;
    const auto letters = static_cast<int>(std::strlen(alphabet));
    for (int at = 0; at < size; ++at) {
        text.append(QLatin1Char(alphabet[random() % static_cast<unsigned>(letters)]));
    }
    return text;
}

// The secrets a client holds, as it remembers them: phone numbers, keys, tokens and base64 texts.
QString secretNumber(int number) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(number));
    const char* base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    switch (number % 4) {
        case 0:
            return QStringLiteral("139") + drawn(random, "0123456789", 8);
        case 1:
            return drawn(random, "0123456789abcdef", 32);
        case 2:
            return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + drawn(random, base64 + 26, 60) +
                   QLatin1Char('.') + drawn(random, base64, 43);
        default:
            return drawn(random, base64, 40);
    }
}

// A code of six letters and digits, the shortest value remembered; a digit among them, since six
// letters alone make a word, which is not remembered.
QString shortSecret(int number) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(number));
    QString code =
        drawn(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 6);
    if (std::ranges::none_of(code, [](QChar unit) { return unit.isDigit(); })) {
        code[number % code.size()] = QLatin1Char(static_cast<char>('0' + number % 10));
    }
    return code;
}

void waitForRebuild(const KnownSecrets& secrets) {
    while (secrets.building()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What LogRedaction::maskedLine does, with a set of secrets of the benchmark's own.
[[gnu::noinline]] QString maskedWith(KnownSecrets& secrets, const QString& line) {
    return LogLineMasker(line).masked(secrets.spans(line));
}

// The secrets of each mix: none; 200 of the kinds above; the same with every twentieth of six
// units; 1,024 of the kinds above (as many as the set holds); 200 of six units. Their automaton is
// built before the timing starts, as it is once per change in the client.
const std::array<const char*, 5> kMixes = {"none", "200", "200, 10 of six units",
                                           "1,024 of the kinds", "200 of six units"};
constexpr size_t kMostKindsMix = 3;
constexpr size_t kShortMix = 4;

QString secretOfMix(size_t mix, int number) {
    const bool shortOne = mix == kShortMix || (mix == 2 && number % 20 == 19);
    return shortOne ? shortSecret(number) : secretNumber(number);
}

KnownSecrets& secretsOf(size_t mix, const QString& line) {
    static std::array<KnownSecrets, kMixes.size()> sets;
    static std::array<bool, kMixes.size()> filled{};
    KnownSecrets& secrets = sets[mix];
    const int count = mix == 0               ? 0
                      : mix == kMostKindsMix ? static_cast<int>(KnownSecrets::kReceivedBound.values)
                                             : kRememberedSecrets;
    for (int number = 0; !filled[mix] && number < count; ++number) {
        secrets.remember(secretOfMix(mix, number));
    }
    if (!std::exchange(filled[mix], true)) {
        benchmark::DoNotOptimize(secrets.spans(line));
        waitForRebuild(secrets);
    }
    return secrets;
}

// Arguments: the mix of remembered secrets, then the line.
void BM_ConsoleLine(benchmark::State& state) {
    const Shape& shape = kConsoleLines[static_cast<size_t>(state.range(1))];
    KnownSecrets& secrets =
        secretsOf(static_cast<size_t>(state.range(0)), lineOf(shape, kConsoleLineSize));
    timePass(state, shape, kConsoleLineSize,
             [&secrets](const QString& line) { return maskedWith(secrets, line); });
    state.counters["values"] = static_cast<double>(secrets.size());
}

void BM_ConsoleLineUtf8(benchmark::State& state) {
    timePass(state, kConsoleLines[static_cast<size_t>(state.range(0))], kConsoleLineSize,
             [](const QString& line) { return line.toUtf8(); });
}

BENCHMARK(BM_ConsoleLine)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kMixes.size() - 1, 1),
                   benchmark::CreateDenseRange(0, kConsoleLines.size() - 1, 1)})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ConsoleLineUtf8)
    ->DenseRange(0, kConsoleLines.size() - 1, 1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

QString longValue() {
    return QString(999, QLatin1Char('a')) + QLatin1Char('b');
}

// The known secrets' pass alone, a set of its own, its matcher built, over a line that begins a
// long remembered value at every place and never ends it: its cost must grow with the line's
// length alone.
void BM_KnownSecretsLine(benchmark::State& state) {
    static KnownSecrets secrets;
    secrets.remember(longValue());
    const QString line(state.range(0), QLatin1Char('a'));
    benchmark::DoNotOptimize(secrets.spans(line));
    waitForRebuild(secrets);
    for (auto _ : state) {
        benchmark::DoNotOptimize(secrets.spans(line));
    }
}

BENCHMARK(BM_KnownSecretsLine)->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMicrosecond);

// The same line asked of the index that holds the values no matcher reads yet (SecretIndex).
void BM_SecretIndexLine(benchmark::State& state) {
    SecretIndex index;
    index.add(std::make_shared<const QStringList>(SecretForms::of(longValue())));
    const QString line(state.range(0), QLatin1Char('a'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.spans(line));
    }
}

BENCHMARK(BM_SecretIndexLine)->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMicrosecond);

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A set full at `size` values (the oldest forgotten as each new one comes) remembers a new value,
// then masks the page message line: the time the thread that does both waits, its mean and its
// worst, and the CPU time of the whole process (the set's rebuilding thread too) per iteration.
void BM_NewSecretThenLine(benchmark::State& state) {
    const auto size = static_cast<int>(state.range(0));
    KnownSecrets secrets({size, KnownSecrets::kReceivedBound.units});
    const QString line = lineOf(kConsoleLines[0], kConsoleLineSize);
    for (int number = 0; number < size; ++number) {
        secrets.remember(secretNumber(number));
    }
    benchmark::DoNotOptimize(secrets.spans(line));
    waitForRebuild(secrets);
    std::vector<QString> fresh;
    for (benchmark::IterationCount number = 0; number < state.max_iterations; ++number) {
        fresh.push_back(secretNumber(size + static_cast<int>(number)));
    }
    double worst = 0;
    double worstCpu = 0;
    const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    auto next = fresh.cbegin();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        secrets.remember(*next++);
        benchmark::DoNotOptimize(maskedWith(secrets, line));
        worstCpu = std::max(worstCpu, cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        worst = std::max(worst, spent.count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["worst_us"] = worst * 1e6;
    state.counters["worst_cpu_us"] = worstCpu * 1e6;
    state.counters["process_us"] =
        (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) * 1e6 / iterations;
    waitForRebuild(secrets);
}

BENCHMARK(BM_NewSecretThenLine)
    ->Arg(64)
    ->Arg(256)
    ->Arg(KnownSecrets::kReceivedBound.values)
    ->Iterations(512)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

std::string runName(size_t shape, qsizetype size) {
    return "BM_MaskedLine/" + std::to_string(shape) + "/" + std::to_string(size);
}

void printTable(const RatioReporter& reporter) {
    const auto time = [&reporter](size_t shape, qsizetype size) {
        const auto found = reporter.byRunName.find(runName(shape, size));
        return found == reporter.byRunName.end() ? 0.0 : found->second / 1000.0;
    };
    const double plain = time(0, kSizes[2]);
    std::printf("\n| shape | 10 KB | 100 KB | 1 MB | 1 MB / 100 KB | 1 MB / plain 1 MB |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (size_t shape = 0; shape < kShapes.size(); ++shape) {
        const double large = time(shape, kSizes[2]);
        const double middle = time(shape, kSizes[1]);
        std::printf("| %s | %.0f µs | %.0f µs | %.0f µs | %.1f× | %.1f× |\n", kShapes[shape].name,
                    time(shape, kSizes[0]), middle, large, middle > 0 ? large / middle : 0.0,
                    plain > 0 ? large / plain : 0.0);
    }
    std::printf(
        "\n| console line of %lld characters | secrets remembered | masked | UTF-8 | "
        "masked / UTF-8 |\n",
        static_cast<long long>(kConsoleLineSize));
    std::printf("|---|---|---|---|---|\n");
    const auto found = [&reporter](const std::string& name) {
        const auto run = reporter.byRunName.find(name);
        return run == reporter.byRunName.end() ? 0.0 : run->second;
    };
    for (size_t line = 0; line < kConsoleLines.size(); ++line) {
        const double utf8 = found("BM_ConsoleLineUtf8/" + std::to_string(line));
        for (size_t mix = 0; mix < kMixes.size(); ++mix) {
            const double masked =
                found("BM_ConsoleLine/" + std::to_string(mix) + "/" + std::to_string(line));
            std::printf("| %s | %s | %.0f ns | %.0f ns | %.2f× |\n", kConsoleLines[line].name,
                        kMixes[mix], masked, utf8, utf8 > 0 ? masked / utf8 : 0.0);
        }
    }
    const double plainConsoleLine = found("BM_ConsoleLine/0/0");
    std::printf(
        "\n| secrets known | new secret, then a line: mean | worst | worst CPU | process CPU | "
        "mean / plain line | worst / plain line |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const int size : {64, 256, static_cast<int>(KnownSecrets::kReceivedBound.values)}) {
        const std::string name = "BM_NewSecretThenLine/" + std::to_string(size);
        const auto counters = reporter.counters.find(name);
        if (counters == reporter.counters.end() || plainConsoleLine <= 0) {
            continue;
        }
        const auto counter = [&counters](const char* counterName) {
            return counters->second.at(counterName).value;
        };
        const double mean = reporter.realByRunName.at(name) / 1000.0;
        std::printf("| %d | %.0f µs | %.0f µs | %.0f µs | %.0f µs | %.0f× | %.0f× |\n", size, mean,
                    counter("worst_us"), counter("worst_cpu_us"), counter("process_us"),
                    mean * 1000.0 / plainConsoleLine,
                    counter("worst_us") * 1000.0 / plainConsoleLine);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // glibc hands blocks above its threshold back to the system when they are freed and faults
    // them in afresh on the next use; a 1 MB line's copies are such blocks. Kept, each iteration
    // measures the pass, as in a process whose heap has grown.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printTable(reporter);
    return 0;
}
