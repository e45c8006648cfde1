// The PCM format rules: for every format the streams take, the frame shift agrees with the
// frame size, and silence is the zero level of the sample type; other formats are not covered.
#include <gtest/gtest.h>

#include "shell/pcm.h"

namespace {

TEST(Pcm, FrameSizeAndSilenceOfEveryCoveredFormat) {
    struct Format {
        int channels, bytespersample, framebytes;
        uint8_t silence;
    };
    for (Format f : {Format{1, 1, 1, 0x80}, Format{2, 1, 2, 0x80}, Format{1, 2, 2, 0}, Format{2, 2, 4, 0}}) {
        SCOPED_TRACE(testing::Message() << f.channels << " channels of " << f.bytespersample << " bytes");
        EXPECT_TRUE(pcmformatcovered(f.channels, f.bytespersample));
        EXPECT_EQ(pcmframebytes(f.channels, f.bytespersample), f.framebytes);
        EXPECT_EQ(1 << pcmframeshift(f.channels, f.bytespersample), f.framebytes);
        EXPECT_EQ(pcmsilence(f.bytespersample), f.silence);
    }
    for (auto [channels, bytespersample] : {std::pair{0, 2}, {3, 2}, {2, 0}, {2, 3}, {6, 2}}) {
        EXPECT_FALSE(pcmformatcovered(channels, bytespersample)) << channels << " channels of " << bytespersample;
    }
}

}  // namespace
