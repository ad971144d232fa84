// The plot shown anew only where its pixels differ from those on the screen.
#include <gtest/gtest.h>

#include <QImage>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/shown_pixels.h"
#include "platform/dc.h"
#include "platform/wnd.h"
#include "tests/support/platform_internals.h"

using quorvel::internal::differingBox;
using quorvel::internal::ShownPixels;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;

QImage white(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kWhite);
    return image;
}

struct BoxCase {
    std::string what;
    std::vector<std::pair<int, int>> changedPixels;  // in an 8 x 6 image
    QRect area;
    QRect expected;
};

class DifferingBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(DifferingBox, IsTheSmallestBoxOfDifferingPixelsInTheArea) {
    const BoxCase& c = GetParam();
    const QImage before = white(8, 6);
    QImage now = before.copy();
    for (auto [x, y] : c.changedPixels) now.setPixel(x, y, kRed);
    EXPECT_EQ(differingBox(now, before, c.area), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DifferingBox,
    ::testing::Values(
        BoxCase{"nothing differs", {}, QRect(0, 0, 8, 6), QRect()},
        BoxCase{"one pixel in a corner", {{7, 5}}, QRect(0, 0, 8, 6), QRect(7, 5, 1, 1)},
        BoxCase{"one pixel at the origin", {{0, 0}}, QRect(0, 0, 8, 6), QRect(0, 0, 1, 1)},
        BoxCase{"two pixels span a box", {{1, 4}, {6, 1}}, QRect(0, 0, 8, 6), QRect(1, 1, 6, 4)},
        BoxCase{"the leftmost and rightmost come from different rows",
                {{5, 1}, {2, 2}, {4, 3}},
                QRect(0, 0, 8, 6),
                QRect(2, 1, 4, 3)},
        BoxCase{"a whole row", {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}},
                QRect(0, 0, 8, 6),
                QRect(0, 2, 8, 1)},
        BoxCase{"within an area that starts inside the image", {{3, 3}}, QRect(2, 2, 4, 3),
                QRect(3, 3, 1, 1)},
        BoxCase{"a difference outside the area is not looked for", {{0, 0}, {7, 5}},
                QRect(2, 2, 4, 3), QRect()}),
    [](const ::testing::TestParamInfo<BoxCase>& info) {
        std::string name;
        for (char ch : info.param.what) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// The plot as the program draws it: its whole area filled, then its trace.
void drawTrace(DrawSurface& s, int fromY, int toY) {
    CDC dc(&s);
    dc.FillSolidRect(CRect{0, 0, s.image.width(), s.image.height()}, RGB(255, 255, 255));
    CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(0, fromY);
    dc.LineTo(s.image.width() - 1, toY);
    dc.SelectObject(old);
}

TEST(ShownPixels, ATraceDrawnAgainAsItWasShowsNothingAnew) {
    DrawSurface s;
    s.image = white(40, 30);
    ShownPixels shown;

    drawTrace(s, 0, 29);
    shown.narrow(s);
    EXPECT_EQ(s.takeChanged(), s.image.rect()) << "the first drawing shows all";

    drawTrace(s, 0, 29);
    shown.narrow(s);
    EXPECT_TRUE(s.takeChanged().isEmpty()) << "the same pixels again: nothing to send";

    // The same band the other way: every row differs, and every column but the last, where
    // neither line has a pixel (a line leaves out its end point).
    drawTrace(s, 29, 0);
    shown.narrow(s);
    EXPECT_EQ(s.takeChanged(), QRect(0, 0, 39, 30));

    drawTrace(s, 29, 0);
    shown.narrow(s);
    EXPECT_TRUE(s.takeChanged().isEmpty());
}

TEST(ShownPixels, OnlyTheBoxThatDiffersIsShownAnew) {
    DrawSurface s;
    s.image = white(40, 30);
    ShownPixels shown;
    drawTrace(s, 10, 10);
    shown.narrow(s);
    s.takeChanged();

    // One more dot on the same trace: the whole drawn band is marked, one pixel differs.
    drawTrace(s, 10, 10);
    {
        CDC dc(&s);
        CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
        CPen* old = dc.SelectObject(&pen);
        dc.MoveTo(20, 3);
        dc.LineTo(21, 3);
        dc.SelectObject(old);
    }
    shown.narrow(s);
    EXPECT_EQ(s.takeChanged(), QRect(20, 3, 1, 1));

    // And the dot gone again: that pixel is shown anew, nothing else.
    drawTrace(s, 10, 10);
    shown.narrow(s);
    EXPECT_EQ(s.takeChanged(), QRect(20, 3, 1, 1));
}

TEST(ShownPixels, ANewImageIsShownWholeAndTakenIn) {
    DrawSurface s;
    s.image = white(40, 30);
    ShownPixels shown;
    drawTrace(s, 0, 29);
    shown.narrow(s);
    s.takeChanged();

    s.image = white(50, 30);  // the plot grew: a new image, all of it changed
    s.allChanged = true;
    drawTrace(s, 0, 29);
    shown.narrow(s);
    EXPECT_EQ(s.takeChanged(), QRect(0, 0, 50, 30));
    drawTrace(s, 0, 29);
    shown.narrow(s);
    EXPECT_TRUE(s.takeChanged().isEmpty()) << "the new size's pixels were taken in";
}

}  // namespace
