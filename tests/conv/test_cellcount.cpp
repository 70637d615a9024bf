// The cell count's rule (conv/cellcount.h) as CompleteCellRule derives it
// from a table of pairs, and the vector steps that decide pairs by it. The
// tables here are made up, with more leads with gaps, and more gaps per
// lead, than code page 932 has, so that every bit of both planes is used;
// code page 932's own table is tested through the codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "conv/cellcount.h"
#include "conv/internal/dispatch.h"
#include "conv/internal/kernels.h"
#include "tests/support/bytes.h"

using velloran::testutil::Hex;

namespace {

struct Range {
    unsigned lo, hi;
};

// A table of pairs: leads 0x81-0x9F and 0xE0-0xFC, trails 0x40-0x7E and
// 0x80-0xFC, every pair a character but those of gaps[lead].
class Table {
public:
    explicit Table(const std::vector<std::pair<unsigned, std::vector<Range>>>& gaps) {
        for (unsigned lead = 0; lead < 256; ++lead) {
            for (unsigned trail = 0; trail < 256; ++trail) {
                if (IsLead(lead) && IsTrail(trail)) Set(lead, trail, true);
            }
        }
        for (const auto& [lead, ranges] : gaps) {
            for (const Range& r : ranges) {
                for (unsigned trail = r.lo; trail <= r.hi; ++trail) Set(lead, trail, false);
            }
        }
        for (unsigned lead = 0; lead < 256; ++lead) {
            for (unsigned trail = 0; trail < 256; ++trail) first_[lead] |= IsPair(lead, trail);
        }
        rule.pairs = bits_.data();
        rule.firstBytes = first_.data();
        rule.leads.lo[0] = 0x81, rule.leads.hi[0] = 0x9F;
        rule.leads.lo[1] = 0xE0, rule.leads.hi[1] = 0xFC;
        rule.leads.count = 2;
        rule.trails.lo[0] = 0x40, rule.trails.hi[0] = 0x7E;
        rule.trails.lo[1] = 0x80, rule.trails.hi[1] = 0xFC;
        rule.trails.count = 2;
    }

    static bool IsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
    static bool IsTrail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

    bool IsPair(unsigned lead, unsigned trail) const {
        const unsigned code = lead << 8 | trail;
        return (bits_[code >> 6] >> (code & 63) & 1) != 0;
    }

    sjisconv::CellRule rule;

private:
    void Set(unsigned lead, unsigned trail, bool on) {
        const unsigned code = lead << 8 | trail;
        const std::uint64_t bit = std::uint64_t{1} << (code & 63);
        bits_[code >> 6] = on ? bits_[code >> 6] | bit : bits_[code >> 6] & ~bit;
    }

    std::array<std::uint64_t, 1024> bits_{};
    std::array<bool, 256> first_{};
};

// Up to max disjoint gaps inside the trail bytes, some of them running over
// 0x7F, some single bytes.
std::vector<Range> RandomGaps(std::mt19937& rng, unsigned max) {
    std::vector<Range> gaps;
    unsigned at = 0x40 + rng() % 8;
    for (unsigned n = 1 + rng() % max; n > 0 && at <= 0xFC; --n) {
        const unsigned hi = std::min(0xFCu, at + static_cast<unsigned>(rng() % 12));
        gaps.push_back({at, hi});
        at = hi + 2 + rng() % 10;
    }
    return gaps;
}

// Every pair decided by the planes, and by the gapped leads' ranges, as
// the rule's table decides it.
void ExpectFormsMatchTable(const Table& table) {
    const sjisconv::CellRule& rule = table.rule;
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        for (unsigned trail = 0; trail < 256; ++trail) {
            const unsigned both0 = rule.leadBits[0][lead - 0x80] & rule.trailBits[0][trail];
            const unsigned both1 = rule.leadBits[1][lead - 0x80] & rule.trailBits[1][trail];
            const bool byPlanes = (both0 & 0x80) != 0 && (both0 & 0x7F) == 0 && both1 == 0;
            bool byRanges = rule.leads.Holds(static_cast<std::uint8_t>(lead)) &&
                            rule.trails.Holds(static_cast<std::uint8_t>(trail));
            for (unsigned k = 0; k < rule.gappedCount; ++k) {
                if (rule.gapped[k].lead == lead &&
                    rule.gapped[k].gaps.Holds(static_cast<std::uint8_t>(trail)))
                    byRanges = false;
            }
            ASSERT_EQ(byPlanes, table.IsPair(lead, trail))
                << Hex(std::string{char(lead), char(trail)});
            ASSERT_EQ(byRanges, table.IsPair(lead, trail))
                << Hex(std::string{char(lead), char(trail)});
        }
    }
}

// The cells of text[0, n) with text[0, readable) readable, with every
// kernel set, as the scalar walk over the table counts them.
void ExpectCountsMatchWalk(const Table& table, const std::string& text, std::size_t n,
                           std::size_t readable) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const sjisconv::CellCount walked =
        sjisconv::kernels::scalar::CountCells(p, n, readable, table.rule);
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        ASSERT_TRUE(sjisconv::ForceKernelSet(set));
        const sjisconv::CellCount counted = sjisconv::CountCells(p, n, readable, table.rule);
        EXPECT_EQ(counted.cells, walked.cells) << sjisconv::KernelSetName(set) << " " << Hex(text);
        EXPECT_EQ(counted.read, walked.read) << sjisconv::KernelSetName(set) << " " << Hex(text);
    }
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
}

}  // namespace

// As many leads with gaps as the rule holds, each with up to as many gaps as
// a lead may have: both forms of the rule decide every pair as the table,
// and every kernel set counts as the walk, each pair on its own and in runs
// of leads across windows.
TEST(CellRule, BothFormsDecideEveryPairAsTheTable) {
    std::mt19937 rng(6502);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::pair<unsigned, std::vector<Range>>> gaps;
        std::vector<unsigned> leads;
        for (unsigned b = 0; b < 256; ++b) {
            if (Table::IsLead(b)) leads.push_back(b);
        }
        std::shuffle(leads.begin(), leads.end(), rng);
        const unsigned gapped = round == 0 ? 7 : sjisconv::CellRule::kMaxGapped;
        for (unsigned k = 0; k < gapped; ++k)
            gaps.emplace_back(leads[k], RandomGaps(rng, sjisconv::ByteRanges::kMax));
        Table table(gaps);
        ASSERT_TRUE(sjisconv::CompleteCellRule(table.rule));
        ASSERT_EQ(table.rule.gappedCount, gapped);
        ExpectFormsMatchTable(table);

        for (unsigned lead = 0x80; lead < 256; ++lead) {
            std::string text;
            for (unsigned trail = 0; trail < 256; ++trail) text += {char(lead), char(trail), ' '};
            ExpectCountsMatchWalk(table, text, text.size(), text.size());
        }
        // Runs of gapped leads and trails, cut anywhere, with and without a
        // byte readable behind the cut.
        std::string often;
        for (const auto& [lead, ranges] : gaps) {
            often += static_cast<char>(lead);
            often += static_cast<char>(ranges.front().lo);
            often += static_cast<char>(ranges.back().hi + 1);
        }
        for (int n = 0; n < 100; ++n) {
            std::string text(64 + rng() % 200, '\0');
            for (char& c : text) c = rng() % 4 ? often[rng() % often.size()] : char(rng());
            const std::size_t cut = 1 + rng() % (text.size() - 1);
            ExpectCountsMatchWalk(table, text, cut, cut);
            ExpectCountsMatchWalk(table, text, cut, cut + 1);
        }
    }
}

// A table that the rule cannot hold is refused, not decided wrongly: one
// lead with gaps more than it holds, one gapped lead more than it holds,
// and a lead byte below 0x80.
TEST(CellRule, RefusesWhatItCannotHold) {
    std::vector<Range> most;
    for (unsigned k = 0; k < sjisconv::ByteRanges::kMax; ++k)
        most.push_back({0x40 + 4 * k, 0x41 + 4 * k});
    std::vector<Range> tooMany = most;
    tooMany.push_back({0xF0, 0xF0});
    std::vector<std::pair<unsigned, std::vector<Range>>> fullLeads;
    for (unsigned k = 0; k < sjisconv::CellRule::kMaxGapped; ++k)
        fullLeads.emplace_back(0x81 + k, most);
    std::vector<std::pair<unsigned, std::vector<Range>>> tooManyLeads = fullLeads;
    tooManyLeads.emplace_back(0xE0, most);

    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, std::vector<Range>>> gaps;
        bool lowLead;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"a lead with the most gaps", {{0x88, most}}, false, true},
        {"a lead with one gap more", {{0x88, tooMany}}, false, false},
        {"the most gapped leads", fullLeads, false, true},
        {"one gapped lead more", tooManyLeads, false, false},
        {"a lead below 0x80", {}, true, false},
    };
    for (const Case& c : cases) {
        Table table(c.gaps);
        if (c.lowLead) table.rule.leads.lo[0] = 0x7F;
        EXPECT_EQ(sjisconv::CompleteCellRule(table.rule), c.fits) << c.what;
        if (c.fits) ExpectFormsMatchTable(table);
    }
}
