/*
 * The searches hand their text to the active kernel set, and FindLineEnd turns the offset it gets
 * back into a pointer. The line guess uses no kernel: it counts breaks in samples from the
 * caller's reader and scales them to the full size.
 */
#include "conv/breaks.h"

#include <algorithm>

#include "conv/internal/kernels.h"

namespace sjisconv {

std::size_t FindBreakBytes(const char* text, std::size_t len, std::uint32_t* at) {
    return kernels::Active().findBreaks(reinterpret_cast<const kernels::Byte*>(text), len, at);
}

std::size_t FindLineFeeds(const char* text, std::size_t len, std::uint32_t* at) {
    return kernels::Active().findLineFeeds(reinterpret_cast<const kernels::Byte*>(text), len, at);
}

LineEnd FindLineEnd(const char* p, const char* end) {
    const kernels::LineStop found = kernels::Active().findLineEnd(
        reinterpret_cast<const kernels::Byte*>(p), static_cast<std::size_t>(end - p));
    return {p + found.stop, found.plain};
}

std::size_t GuessLineCount(std::size_t size, const SampleReader& read) {
    constexpr std::size_t kSamples = 8;
    constexpr std::size_t kSampleBytes = 8192;
    // From 262144 bytes on, sample starts lie at least 36278 bytes apart, so samples never
    // overlap.
    if (size < 4 * kSamples * kSampleBytes) return 0;
    char sample[kSampleBytes];
    std::size_t breaks = 0;
    std::size_t sampled = 0;
    for (std::size_t k = 0; k < kSamples; ++k) {
        // The outer min keeps the loop below inside sample whatever count read returns.
        const std::size_t n = std::min(read((size - kSampleBytes) / (kSamples - 1) * k, sample,
                                            kSampleBytes),
                                       kSampleBytes);
        for (std::size_t i = 0; i < n; ++i) {
            // A CR LF counts once, at its LF.
            if (sample[i] == '\n' || (sample[i] == '\r' && (i + 1 == n || sample[i + 1] != '\n'))) {
                ++breaks;
            }
        }
        sampled += n;
    }
    if (sampled == 0) return 0;
    const double perByte = static_cast<double>(breaks) / static_cast<double>(sampled);
    // With 1024 breaks in 65536 sampled bytes, a text of 262144 bytes gives 4096, then 4608 with
    // the eighth, then 4672.
    const auto guess = static_cast<std::size_t>(perByte * static_cast<double>(size) * 9 / 8) + 64;
    return std::min(guess, size + 1);
}

}  // namespace sjisconv
