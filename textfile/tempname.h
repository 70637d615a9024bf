// The hidden names that the writer gives its files beside a target, and
// the terminating signals that must not leave them behind.
//
// A hidden name is ".BASE.<16 hex digits>.tmp" (BASE cut to keep the name
// within NAME_MAX). While a name is in use it waits in a slot that a
// signal handler can read without locks or allocation: SIGINT, SIGTERM and
// SIGHUP remove every name in use and then end the program by the signal's
// default action. A step during which a name changes its meaning (the
// replace itself) defers the signals to its end. SIGKILL cannot be caught:
// it can leave one hidden name for each file being replaced at that moment.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// How many writers may wait at once with their new content ready to take
// its place (sjisconv -i converts that many files before it replaces them).
inline constexpr int kMaxWaitingWriters = 16;

// How often a new hidden name is drawn when the one drawn is taken.
inline constexpr int kMaxNameAttempts = 100;

// A hidden name beside base that is not likely to be taken.
std::string HiddenName(const std::string& base);

// Whether name has the form of a hidden name that HiddenName makes: what
// a writer killed with SIGKILL can leave behind.
bool IsHiddenName(std::string_view name);

// A hidden name in use, removed by a terminating signal while it is held.
// Holding fails quietly (the slots are full, the name too long): a signal
// then leaves the file behind.
class HeldName {
public:
    HeldName() = default;
    ~HeldName() { Release(); }
    HeldName(const HeldName&) = delete;
    HeldName& operator=(const HeldName&) = delete;

    // Holds name in the folder open on dir, releasing what was held.
    void Hold(int dir, const std::string& name);
    // The name is no longer ours to remove (renamed, or removed by us).
    void Release();

private:
    int slot_ = -1;
};

// A step that a terminating signal must not cut: the signal takes effect
// at its end.
class SignalsDeferred {
public:
    SignalsDeferred();
    ~SignalsDeferred();
    SignalsDeferred(const SignalsDeferred&) = delete;
    SignalsDeferred& operator=(const SignalsDeferred&) = delete;
};

}  // namespace velloran
