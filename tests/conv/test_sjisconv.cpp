#include <gtest/gtest.h>

#include "sjisconv.h"

using namespace sjisconv;

TEST(ConvertToSjis, JisKanjiBetweenEscapes) {
    KanjiMode = KanaMode = 0;
    TAutoSjisConv conv(nullptr);
    EXPECT_EQ(conv.ConvertToSjis("\x1b$B0!\x1b(B"), "\x88\x9f");
    EXPECT_EQ(KanjiMode, 0);
}
