// Page objects and forms with known secrets under hidden keys and ordinary members around them,
// written as real writers write them (tests/support/WrittenMessages.h), from the seed each input
// gives: no secret shows, and every ordinary member outside a hidden value shows whole. One node
// and one python3 process write their ways for the whole run.
#include "FuzzSupport.h"
#include "MessageWriters.h"
#include "WrittenMessages.h"

#include <QHashFunctions>

#include <cstdio>
#include <cstdlib>

namespace {

MessageWriters* writers = nullptr;
WrittenMessages::Counts checked;

}  // namespace

// The generator builds its objects by recursion, and every way through it is a stack of its own:
// with AddressSanitizer's allocation stacks of 30 frames, its record of them grew with almost every
// input, some 20 MB a thousand inputs; four frames keep it flat.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=4";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startQuietly(argc, argv);
    writers = new MessageWriters;
    if (const QString failed =
            writers->start(KX_WRITE_MESSAGES_SCRIPT, KX_WRITE_MESSAGES_PYTHON_SCRIPT);
        !failed.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failed));
        fuzz::violated("a writer did not start");
    }
    std::atexit([] {
        std::fprintf(
            stderr, "written messages: %lld messages, %lld secrets, %lld ordinary members\n",
            static_cast<long long>(checked.messages), static_cast<long long>(checked.secrets),
            static_cast<long long>(checked.shown));
        for (auto departure = checked.departures.cbegin(); departure != checked.departures.cend();
             ++departure) {
            std::fprintf(stderr,
                         "departure \"%s\": %lld messages, %lld with a secret shown, %lld with a "
                         "member hidden\n",
                         qPrintable(departure.key()), static_cast<long long>(departure->messages),
                         static_cast<long long>(departure->secretsShown),
                         static_cast<long long>(departure->membersHidden));
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quint64 seed = qHashBits(data, size, 0);
    const QList<WrittenMessages::Message> messages = WrittenMessages(seed).write(8, 4, *writers);
    if (messages.isEmpty()) {
        fuzz::violated("a writer wrote nothing");
    }
    for (const WrittenMessages::Message& message : messages) {
        if (const QString finding = WrittenMessages::findingIn(message, checked);
            !finding.isEmpty()) {
            std::fprintf(stderr, "seed %llu: %s\n", static_cast<unsigned long long>(seed),
                         qPrintable(finding));
            fuzz::violated("a written message showed a secret or hid an ordinary member");
        }
    }
    return 0;
}
