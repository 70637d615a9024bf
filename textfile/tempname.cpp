/*
 * Builds random hidden file names, recognises them later, and keeps those in use in a fixed table
 * of slots that a terminating signal's handler can walk. A name enters the table through Hold and
 * leaves it through Release, while the handler unlinks what it finds there and then lets the
 * signal end the program. While a SignalsDeferred exists the handler only records the signal, and
 * the destructor that brings the count to zero does the removal instead.
 */
#include "textfile/tempname.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace velloran {

namespace {

// Keeps a hidden name within NAME_MAX (255) for any target.
constexpr std::size_t kMaxHiddenBase = 200;
constexpr std::size_t kRandomDigits = 16;
constexpr std::string_view kHiddenEnd = ".tmp";

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Each waiting writer holds its new file's name and a staged backup's;
// one more writer (the window's save, the -o file) may be busy beside them.
constexpr int kNamesPerWriter = 2;
constexpr int kSlots = (kMaxWaitingWriters + 1) * kNamesPerWriter;

struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a name
    int dir = -1;
    char name[NAME_MAX + 1];
};
Slot g_slots[kSlots];
std::atomic<int> g_critical{0};
volatile std::sig_atomic_t g_pending = 0;

void RemoveHeldNames() {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == 2) ::unlinkat(slot.dir, slot.name, 0);
    }
}

// The default action must be back before the raise, or the signal would enter OnTerminatingSignal
// again.
void EndBySignal(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    ::raise(sig);
}

extern "C" void OnTerminatingSignal(int sig) {
    const int saved = errno;
    if (g_critical.load() > 0) {
        g_pending = sig;
        errno = saved;
        return;
    }
    RemoveHeldNames();
    EndBySignal(sig);  // delivered once this handler returns
    errno = saved;
}

// Installs the handler for each signal whose action is still the default;
// a program that handles or ignores a signal itself keeps its choice.
void InstallSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = OnTerminatingSignal;
        sigemptyset(&action.sa_mask);
        // Blocks all three signals while the handler runs, so that a second one cannot interrupt
        // the removal on the same thread.
        for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
        action.sa_flags = SA_RESTART;
        for (int sig : kSignals) {
            struct sigaction old {};
            // sa_handler is meaningful only without SA_SIGINFO, so the flag is tested first.
            if (::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
                old.sa_handler == SIG_DFL) {
                ::sigaction(sig, &action, nullptr);
            }
        }
    });
}

std::string RandomDigits() {
    static thread_local std::mt19937_64 random(std::random_device{}() ^
                                               static_cast<std::uint64_t>(::getpid()));
    char text[kRandomDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

}  // namespace

std::string HiddenName(const std::string& base) {
    const std::string digits = RandomDigits();
    const std::string_view kept = std::string_view(base).substr(0, kMaxHiddenBase);
    std::string name;
    // At most 2 + 200 + 16 + 4 = 222 bytes.
    name.reserve(2 + kept.size() + digits.size() + kHiddenEnd.size());
    name.append(".").append(kept).append(".").append(digits).append(kHiddenEnd);
    return name;
}

bool IsHiddenName(std::string_view name) {
    // "." BASE "." DIGITS ".tmp", BASE not empty.
    constexpr std::size_t kTail = 1 + kRandomDigits + kHiddenEnd.size();
    // kTail is 1 + 16 + 4 = 21, so the shortest match has 23 bytes: a dot, one byte of BASE and
    // the tail.
    if (name.size() < 2 + kTail || name[0] != '.') return false;
    if (name.substr(name.size() - kHiddenEnd.size()) != kHiddenEnd) return false;
    const std::string_view digits = name.substr(name.size() - kTail + 1, kRandomDigits);
    if (name[name.size() - kTail] != '.') return false;
    for (char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Keeps the descriptor itself, not a duplicate, so dir must stay open while the name is held.
void HeldName::Hold(int dir, const std::string& name) {
    Release();
    InstallSignalHandlers();
    if (name.size() > NAME_MAX) return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        // Moving 0 to 1 in one step claims the slot, so two threads cannot fill the same one.
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            g_slots[i].dir = dir;
            std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
            // Stored last: a signal that comes during the copy sees 1 and skips the half-written
            // name.
            g_slots[i].state.store(2);
            slot_ = i;
            return;
        }
    }
}

void HeldName::Release() {
    if (slot_ >= 0) g_slots[slot_].state.store(0);
    slot_ = -1;
}

SignalsDeferred::SignalsDeferred() {
    InstallSignalHandlers();
    ++g_critical;
}

SignalsDeferred::~SignalsDeferred() {
    // Deferrals may overlap: with two alive, the first to end leaves the count at 1 and the signal
    // waiting. Only the latest signal recorded is raised.
    if (--g_critical == 0 && g_pending != 0) {
        const int sig = g_pending;
        g_pending = 0;
        RemoveHeldNames();
        EndBySignal(sig);
    }
}

}  // namespace velloran
