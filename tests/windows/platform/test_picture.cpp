// Offscreen pictures on the window system: lines and fills exact, text through GDI unsmoothed,
// PNG through the system's encoder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/picture.h"
#include "platform/text_codec.h"

namespace {

using quorvel::Picture;

// A line here covers both end points, so from x = 10 to x = 100 it colours 91 pixels, and 101 is
// the first column left white.
TEST(Picture, TextIsUnsmoothedAndLinesKeepBothEnds) {
    Picture picture(200, 60, RGB(255, 255, 255));
    picture.line({10, 50}, {100, 50}, RGB(255, 0, 0));
    EXPECT_EQ(picture.pixel(10, 50), RGB(255, 0, 0));
    EXPECT_EQ(picture.pixel(100, 50), RGB(255, 0, 0));
    EXPECT_EQ(picture.pixel(101, 50), RGB(255, 255, 255));
    // A picture 200 wide has columns 0 to 199, so x = 200 is already outside and reads as no value
    // instead of a colour.
    EXPECT_EQ(picture.pixel(200, 0), std::nullopt);

    const std::string text = J("ポストトリガ開始位置：500");
    const int width = picture.textWidth(text, 12);
    EXPECT_GT(width, 100);
    picture.text(4, 4, text, 12, RGB(0, 0, 0));
    std::set<COLORREF> colours;
    int dark = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 200; ++x) {
            // The scan stays above the red line at y = 50, so only the background and the text can
            // add colours to the set.
            colours.insert(*picture.pixel(x, y));
            dark += *picture.pixel(x, y) == RGB(0, 0, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 50) << "the text was drawn";
    EXPECT_EQ(colours, (std::set<COLORREF>{RGB(255, 255, 255), RGB(0, 0, 0)}))
        << "no smoothed pixel in between";
}

TEST(Picture, PngOfFewColoursHasAPalette) {
    Picture picture(80, 30, RGB(255, 255, 255));
    // Blue fills columns 0 to 39 and the rest stays white: two colours, few enough for a palette.
    picture.fillRect({0, 0, 40, 30}, RGB(0, 0, 255));
    const auto png = picture.png();
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_NE(png->find("PLTE"), std::string::npos);
    EXPECT_NE(png->find("IEND"), std::string::npos);
}

}  // namespace
