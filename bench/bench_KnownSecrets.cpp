// What the known secrets (KnownSecrets) cost when their values are many and long: the thread that
// remembers them and writes the lines after them, measured by its own CPU time and by the time it
// waits, and the process as a whole.
//
// - BM_BatchThenLine: one page message's 1,100 values of 1,000 printable ASCII units under "token",
//   or one value of 1 MB, remembered as the client remembers a page message's (SecretMembers, the
//   process-wide set), then the console line after it masked (LogRedaction::maskedLine); also with
//   the message's JSON text read first, as the whole message costs that thread. Goal: at most
//   150 ms for the batch and its line, 100 ms for the value of 1 MB and its line.
// - BM_ValuesInARow: a set of its own remembers 400 values of 1,000 units, one after another, and
//   masks a line after each: the mean CPU time over values 301–400 at most 1.5 times the mean
//   over values 1–100.
// - BM_PeakMemory: the process's peak resident memory (VmHWM) with the set at its most (every
//   share filled past its bounds: the received and the client's own with values of 1,000 units,
//   the devices' with a base64 token of 1,024 units each, a build of the matcher run to its end)
//   less that of the same process with no value remembered: at most 64 MB. Each is a run of this
//   program in a mode of its own.
// - BM_EndAfterSigterm: SIGTERM to the end of a run of this program that quits its event loop on
//   SIGTERM as the client does, with a build of the set at its most under way, against the same
//   with no value: at most 0.2 s more.
//
// The program ends with a table of each against its goal.
#include "RatioReporter.h"
#include "foundation/concurrency/ProcessMemory.h"
#include "foundation/logging/KnownSecrets.h"
#include "foundation/logging/LogLineMasker.h"
#include "foundation/logging/LogRedaction.h"
#include "foundation/logging/SecretMembers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kBatchValues = 1100;
constexpr qsizetype kValueUnits = 1000;
constexpr qsizetype kLargeValueUnits = qsizetype{1} << 20;
// More than each share holds, by count and by the units of their forms.
constexpr int kReceivedFill = kBatchValues;
constexpr int kOwnFill = 300;
constexpr int kDeviceFill = 20;
constexpr int kValuesInARow = 400;
constexpr int kRowPart = 100;

// The set's uses, as the client makes them.
void rememberMessage(const QJsonObject& message) {
    SecretMembers::rememberHidden(message, SecretSource::received);
}

void rememberValue(const QString& value, SecretSource source) {
    LogRedaction::rememberSecret(value, source);
}

// A device opened with its credentials.
void rememberDevice(int device, const QString& token) {
    LogRedaction::rememberSecretsOf(QStringLiteral("device %1").arg(device), {token},
                                    SecretSource::device);
}

bool processWideBuilding() {
    return KnownSecrets::processWide().building();
}

qsizetype processWideSize() {
    return KnownSecrets::processWide().size();
}

// What LogRedaction::maskedLine does, with a set of the benchmark's own.
QString maskedWith(KnownSecrets& secrets, const QString& line) {
    return LogLineMasker(line).masked(secrets.spans(line));
}

// BM_ConsoleLine's page message: 200 characters, nothing to hide.
QString pageMessageLine() {
    QString line = QStringLiteral("📤 发送消息到 Web: response-mac-get data:");
    while (line.size() < 200) {
        line += QStringLiteral(
            "{\"requestid\":\"r7\",\"code\":0,\"msg\":\"ok\",\"data\":{\"deviceId\":12,\"name\":"
            "\"设备12\",\"online\":true}} ");
    }
    line.truncate(200);
    return line;
}

QString printable(std::mt19937& random, qsizetype units) {
    QString text(units, Qt::Uninitialized);
    for (QChar& unit : text) {
        unit = QChar(static_cast<char16_t>(u' ' + random() % 95));
    }
    return text;
}

std::vector<QString> printableValues(std::mt19937& random, int count, qsizetype units) {
    std::vector<QString> values;
    values.reserve(static_cast<size_t>(count));
    for (int number = 0; number < count; ++number) {
        values.push_back(printable(random, units));
    }
    return values;
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void waitForBuild() {
    while (processWideBuilding()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A page message with its values under "token": as an object, or as the page's JSON text.
struct Message {
    QJsonObject object;
    QString text;
};

Message messageOf(const std::vector<QString>& values) {
    QJsonArray array;
    for (const QString& value : values) {
        array.append(value);
    }
    Message message{QJsonObject{{QStringLiteral("token"), array}}, {}};
    message.text = QString::fromUtf8(QJsonDocument(message.object).toJson(QJsonDocument::Compact));
    return message;
}

// The thread's CPU time and wall time for each step of remembering a message and masking a line.
struct Step {
    double parse = 0;
    double remember = 0;
    double line = 0;
    double wall = 0;
};

Step messageThenLine(const Message& message, bool fromText, const QString& line) {
    const double wallStart = wallSeconds();
    const double start = threadSeconds();
    QJsonObject object = message.object;
    if (fromText) {
        object = QJsonDocument::fromJson(message.text.toUtf8()).object();
    }
    const double parsed = threadSeconds();
    rememberMessage(object);
    const double remembered = threadSeconds();
    benchmark::DoNotOptimize(LogRedaction::maskedLine(line));
    const double masked = threadSeconds();
    return {parsed - start, remembered - parsed, masked - remembered, wallSeconds() - wallStart};
}

// Arguments: 0 for 1,100 values of 1,000 units, 1 for one of 1 MB; 1 to read the message's text.
// The process-wide set: a message before the timing, and each iteration waits for the build its
// message started, so that every one starts from a set full of the last message's values, built.
void BM_BatchThenLine(benchmark::State& state) {
    const bool large = state.range(0) == 1;
    const bool fromText = state.range(1) == 1;
    std::mt19937 random(static_cast<std::mt19937::result_type>(11 + state.range(0)));
    std::vector<Message> messages;
    for (benchmark::IterationCount number = 0; number <= state.max_iterations; ++number) {
        messages.push_back(messageOf(large ? printableValues(random, 1, kLargeValueUnits)
                                           : printableValues(random, kBatchValues, kValueUnits)));
    }
    const QString line = pageMessageLine();
    messageThenLine(messages.back(), fromText, line);
    Step total;
    Step worst;
    double built = 0;
    auto next = messages.cbegin();
    for (auto _ : state) {
        waitForBuild();
        const Step step = messageThenLine(*next++, fromText, line);
        state.SetIterationTime(step.wall);
        const double cpu = step.parse + step.remember + step.line;
        worst.wall = std::max(worst.wall, step.wall);
        worst.line = std::max(worst.line, cpu);
        total.parse += step.parse;
        total.remember += step.remember;
        total.line += step.line;
        const double lineEnd = wallSeconds();
        waitForBuild();
        built += wallSeconds() - lineEnd;
    }
    const auto mean = [&state](double seconds) {
        return benchmark::Counter(seconds * 1e3 / static_cast<double>(state.iterations()));
    };
    state.counters["cpu_ms"] = mean(total.parse + total.remember + total.line);
    state.counters["parse_ms"] = mean(total.parse);
    state.counters["remember_ms"] = mean(total.remember);
    state.counters["line_ms"] = mean(total.line);
    state.counters["worst_ms"] = worst.wall * 1e3;
    state.counters["worst_cpu_ms"] = worst.line * 1e3;
    state.counters["built_after_ms"] = mean(built);
    state.counters["values"] = static_cast<double>(processWideSize());
}

BENCHMARK(BM_BatchThenLine)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each repetition a set of its own, the client's bounds, the same values in the same order.
void BM_ValuesInARow(benchmark::State& state) {
    std::mt19937 random(5);
    const std::vector<QString> values = printableValues(random, kValuesInARow, kValueUnits);
    const QString line = pageMessageLine();
    std::vector<double> cpu(values.size());
    for (auto _ : state) {
        KnownSecrets secrets;
        const double wallStart = wallSeconds();
        for (size_t number = 0; number < values.size(); ++number) {
            const double start = threadSeconds();
            secrets.remember(values[number]);
            benchmark::DoNotOptimize(maskedWith(secrets, line));
            cpu[number] = threadSeconds() - start;
        }
        state.SetIterationTime(wallSeconds() - wallStart);
    }
    const auto meanOf = [&cpu](size_t from) {
        return std::accumulate(cpu.cbegin() + static_cast<std::ptrdiff_t>(from),
                               cpu.cbegin() + static_cast<std::ptrdiff_t>(from + kRowPart), 0.0) *
               1e6 / kRowPart;
    };
    const double first = meanOf(0);
    const double last = meanOf(values.size() - kRowPart);
    state.counters["first_us"] = first;
    state.counters["last_us"] = last;
    state.counters["last_per_first"] = last / first;
    state.counters["worst_us"] = *std::ranges::max_element(cpu) * 1e6;
}

BENCHMARK(BM_ValuesInARow)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// This program run again in a mode of its own, its standard output read through a pipe.
struct Child {
    pid_t pid = -1;
    FILE* output = nullptr;

    static Child start(const std::vector<std::string>& arguments) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        const std::string program = QCoreApplication::applicationFilePath().toStdString();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        Child child;
        if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) !=
            0) {
            child.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        child.output = ::fdopen(ends[0], "r");
        return child;
    }

    std::string line() const {
        char text[256] = {};
        return output && std::fgets(text, sizeof text, output) ? std::string(text) : std::string();
    }

    // Whether it ended by returning 0.
    bool ended() {
        int status = 0;
        const bool waited = ::waitpid(pid, &status, 0) == pid;
        if (output) {
            std::fclose(output);
            output = nullptr;
        }
        return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

long peakKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// A device's token as base64 of 766 random bytes: 1,024 units with "+", "/" and "==".
QString base64Token(std::mt19937& random) {
    QByteArray bytes(766, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return QString::fromLatin1(bytes.toBase64());
}

// Every share filled past its bounds: values of 1,000 units, devices' tokens of 1,024; a line
// after each value or after all. The values are made in either case, remembered only when `full`.
// A set that builds on the line's thread before its own thread builds is given values until a
// build of its own is under way.
void fillToBound(bool full, bool lineAfterEach, const QString& line) {
    std::mt19937 random(7);
    const std::vector<QString> received = printableValues(random, kReceivedFill, kValueUnits);
    const std::vector<QString> own = printableValues(random, kOwnFill, kValueUnits);
    std::vector<QString> tokens;
    for (int device = 0; device < kDeviceFill; ++device) {
        tokens.push_back(base64Token(random));
    }
    const auto remembered = [full, lineAfterEach, &line](const auto& remember) {
        if (full) {
            remember();
        }
        if (lineAfterEach) {
            benchmark::DoNotOptimize(LogRedaction::maskedLine(line));
        }
    };
    for (const QString& value : received) {
        remembered([&value] { rememberValue(value, SecretSource::received); });
    }
    for (int device = 0; device < kDeviceFill; ++device) {
        remembered([device, &tokens] { rememberDevice(device, tokens[device]); });
    }
    for (const QString& value : own) {
        remembered([&value] { rememberValue(value, SecretSource::own); });
    }
    benchmark::DoNotOptimize(LogRedaction::maskedLine(line));
    for (int more = 0; full && !processWideBuilding() && more < 4; ++more) {
        rememberValue(printable(random, kValueUnits), SecretSource::received);
        benchmark::DoNotOptimize(LogRedaction::maskedLine(line));
    }
}

// Prints the peak resident memory in kilobytes and the values the set holds.
int memoryChild(bool full, bool lineAfterEach) {
    fillToBound(full, lineAfterEach, pageMessageLine());
    waitForBuild();
    std::printf("%ld %lld\n", peakKilobytes(), static_cast<long long>(processWideSize()));
    return 0;
}

struct Peak {
    double megabytes = -1;
    double values = 0;
};

Peak peakOf(bool full, bool lineAfterEach) {
    Child child =
        Child::start({"--child=memory", full ? "full" : "empty", lineAfterEach ? "each" : "once"});
    Peak peak;
    long kilobytes = -1;
    long long values = 0;
    if (std::sscanf(child.line().c_str(), "%ld %lld", &kilobytes, &values) == 2) {
        peak = {static_cast<double>(kilobytes) / 1024.0, static_cast<double>(values)};
    }
    return child.ended() ? peak : Peak{};
}

// Argument: 1 for a line after each value, 0 for a line after all of them.
void BM_PeakMemory(benchmark::State& state) {
    const bool lineAfterEach = state.range(0) == 1;
    Peak full;
    Peak empty;
    for (auto _ : state) {
        full = peakOf(true, lineAfterEach);
        empty = peakOf(false, lineAfterEach);
    }
    if (full.megabytes < 0 || empty.megabytes < 0) {
        state.SkipWithError("a child did not report its memory");
        return;
    }
    state.counters["full_MB"] = full.megabytes;
    state.counters["empty_MB"] = empty.megabytes;
    state.counters["grown_MB"] = full.megabytes - empty.megabytes;
    state.counters["values"] = full.values;
}

BENCHMARK(BM_PeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

// Quits the event loop on SIGTERM as the client does: the handler writes a byte to a pipe, which
// the loop reads.
int g_terminated[2] = {-1, -1};

void quitOnSigterm(QCoreApplication& application) {
    if (::pipe2(g_terminated, O_CLOEXEC) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_terminated[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = [](int) {
        [[maybe_unused]] const auto written = ::write(g_terminated[1], "", 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

// Prints "ready" once a build of the set at its most is under way (at once for no value), then
// runs its event loop until SIGTERM.
int endChild(bool full, int argc, char** argv) {
    QCoreApplication application(argc, argv);
    quitOnSigterm(application);
    const QString line = pageMessageLine();
    fillToBound(full, false, line);
    // Under way, not only asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (full && !processWideBuilding()) {
        std::printf("built already\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Argument: 1 with the set at its most and a build under way, 0 with no value.
void BM_EndAfterSigterm(benchmark::State& state) {
    const bool full = state.range(0) == 1;
    for (auto _ : state) {
        Child child = Child::start({"--child=end", full ? "full" : "empty"});
        if (child.line() != "ready\n") {
            state.SkipWithError("the child was not ready");
            child.ended();
            return;
        }
        const double start = wallSeconds();
        ::kill(child.pid, SIGTERM);
        const bool ended = child.ended();
        state.SetIterationTime(wallSeconds() - start);
        if (!ended) {
            state.SkipWithError("the child did not end by returning 0");
            return;
        }
    }
}

BENCHMARK(BM_EndAfterSigterm)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int runChild(const std::string& mode, int argc, char** argv) {
    const bool full = argc > 2 && std::strcmp(argv[2], "full") == 0;
    if (mode == "memory") {
        QCoreApplication application(argc, argv);
        return memoryChild(full, argc > 3 && std::strcmp(argv[3], "each") == 0);
    }
    return mode == "end" ? endChild(full, argc, argv) : 2;
}

double counter(const RatioReporter& reporter, const std::string& name, const char* counterName) {
    const auto counters = reporter.counters.find(name);
    if (counters == reporter.counters.end()) {
        return 0;
    }
    const auto found = counters->second.find(counterName);
    return found == counters->second.end() ? 0.0 : found->second.value;
}

void printSummary(const RatioReporter& reporter) {
    std::printf(
        "\n| what | thread CPU | wall, mean | wall, worst | goal |\n|---|---|---|---|---|\n");
    const std::array<const char*, 2> kinds = {"1,100 values of 1,000 units", "a value of 1 MB"};
    const std::array<const char*, 2> goals = {"150 ms", "100 ms"};
    for (const int large : {0, 1}) {
        for (const int fromText : {0, 1}) {
            const std::string name =
                "BM_BatchThenLine/" + std::to_string(large) + "/" + std::to_string(fromText);
            const auto wall = reporter.realByRunName.find(name);
            std::printf("| %s%s, then a line | %.1f ms | %.1f ms | %.1f ms | %s |\n",
                        kinds[static_cast<size_t>(large)],
                        fromText == 1 ? " (the message's text read)" : "",
                        counter(reporter, name, "cpu_ms"),
                        wall == reporter.realByRunName.end() ? 0.0 : wall->second / 1e6,
                        counter(reporter, name, "worst_ms"), goals[static_cast<size_t>(large)]);
        }
    }
    std::printf(
        "\n| values in a row (medians) | values 1–100 | values 301–400 | 301–400 / 1–100 | "
        "goal |\n|---|---|---|---|---|\n| %d of %lld units | %.0f µs | %.0f µs | %.2f× | "
        "1.5× |\n",
        kValuesInARow, static_cast<long long>(kValueUnits),
        counter(reporter, "BM_ValuesInARow", "first_us"),
        counter(reporter, "BM_ValuesInARow", "last_us"),
        counter(reporter, "BM_ValuesInARow", "last_per_first"));
    std::printf(
        "\n| peak memory (medians) | at its most | empty | grown | goal "
        "|\n|---|---|---|---|---|\n");
    for (const int lineAfterEach : {0, 1}) {
        const std::string name = "BM_PeakMemory/" + std::to_string(lineAfterEach);
        std::printf("| a line after %s | %.1f MB | %.1f MB | %.1f MB | 64 MB |\n",
                    lineAfterEach == 1 ? "each value" : "all values",
                    counter(reporter, name, "full_MB"), counter(reporter, name, "empty_MB"),
                    counter(reporter, name, "grown_MB"));
    }
    const auto end = [&reporter](const char* name) {
        const auto found = reporter.realByRunName.find(name);
        return found == reporter.realByRunName.end() ? 0.0 : found->second / 1e6;
    };
    std::printf(
        "\n| SIGTERM to end (medians) | no value | a build under way | more | goal |\n"
        "|---|---|---|---|---|\n| | %.1f ms | %.1f ms | %.1f ms | 200 ms |\n",
        end("BM_EndAfterSigterm/0"), end("BM_EndAfterSigterm/1"),
        end("BM_EndAfterSigterm/1") - end("BM_EndAfterSigterm/0"));
}

}  // namespace

int main(int argc, char** argv) {
    // As the client sets its allocator up, before any thread is made.
    ProcessMemory::limitAllocatorArenas();
    const std::string childFlag = "--child=";
    if (argc > 1 && std::string(argv[1]).starts_with(childFlag)) {
        return runChild(std::string(argv[1]).substr(childFlag.size()), argc, argv);
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary(reporter);
    return 0;
}
