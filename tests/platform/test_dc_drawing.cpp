/*
 * Draws through CDC onto a DrawSurface backed by a QImage and checks the outcome pixel by pixel:
 * pens and their selection, the current position, lines, dotted and wide pens, fills and icons. A
 * surface starts out in a grey that nothing draws with, so the pixels that differ from it
 * afterwards are the ones drawn, and they are compared with a set written out or computed in the
 * test. The count of live GDI objects and the injected pen failures are shared by the whole
 * process, so the counting tests compare against a value taken at their start.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/icon.h"
#include "platform/wnd.h"
#include "tests/support/gdi_objects.h"
#include "tests/support/platform_internals.h"

namespace {

// The alpha byte must be FF: pixel() on an RGB32 image returns opaque colours, and with any other
// alpha each untouched pixel would count as drawn.
constexpr QRgb kBackground = 0xFF808080;  // a colour no test draws with
using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// The device context is given a pointer to the surface, so the surface must outlive it. The tests
// declare the surface first, which makes it go last.
DrawSurface makeSurface(int w, int h) {
    DrawSurface s;
    s.image = QImage(w, h, QImage::Format_RGB32);
    s.image.fill(kBackground);
    return s;
}

// Tells where something was drawn, not in which colour or how often. The set is ordered by x and
// then y, which rowsOn relies on.
PixelSet pixelsNotBackground(const QImage& image) {
    PixelSet out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != kBackground) out.insert({x, y});
        }
    }
    return out;
}

// One red line on a fresh image.
QImage drawImage(int w, int h, CPoint from, CPoint to, int style = PS_SOLID, int width = 1) {
    DrawSurface s = makeSurface(w, h);
    CDC dc(&s);
    CPen pen(style, width, RGB(255, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(from.x, from.y);
    dc.LineTo(to.x, to.y);
    // The pen is declared after the context and so is destroyed before it; putting the old pen
    // back first means it is no longer selected by then.
    dc.SelectObject(old);
    return s.image;
}
// Keeps only the positions from drawImage. The white gaps of a dotted pen count as drawn too,
// since they differ from the background.
PixelSet drawOne(int w, int h, CPoint from, CPoint to, int style = PS_SOLID, int width = 1) {
    return pixelsNotBackground(drawImage(w, h, from, to, style, width));
}

// ---- pens and their count ---------------------------------------------------------------------

TEST(Pens, CountedFromCreationToDeletion) {
    // Other objects may already be alive in this process, so only differences from this value mean
    // anything.
    const int base = GdiObjectsAlive();
    {
        CPen a(PS_SOLID, 1, RGB(255, 0, 0));
        CPen b;
        EXPECT_EQ(GdiObjectsAlive(), base + 1) << "a pen not yet created is not counted";
        EXPECT_TRUE(b.CreatePen(PS_DOT, 1, RGB(0, 0, 255)));
        EXPECT_EQ(GdiObjectsAlive(), base + 2);
        EXPECT_FALSE(b.CreatePen(PS_SOLID, 1, 0)) << "a pen holds one object at a time";
        // The refused CreatePen above left the dotted pen in place, so there is still one object
        // to delete; the second call then finds none.
        EXPECT_TRUE(b.DeleteObject());
        EXPECT_FALSE(b.DeleteObject());
        EXPECT_EQ(GdiObjectsAlive(), base + 1);
        DrawSurface s = makeSurface(4, 4);
        CDC dc(&s);
        EXPECT_EQ(GdiObjectsAlive(), base + 2) << "a device context counts too";
    }
    EXPECT_EQ(GdiObjectsAlive(), base) << "destructors release what is left";
}

// The two failures are used up in order: the constructor of a takes the first and the first
// CreatePen on b the second. A failed creation leaves b empty, so it can try again.
TEST(Pens, InjectedCreationFailures) {
    const int base = GdiObjectsAlive();
    FailNextPenCreations(2);
    CPen a(PS_SOLID, 1, 0);
    CPen b;
    EXPECT_FALSE(a.GetSafeHandle());
    EXPECT_FALSE(b.CreatePen(PS_DOT, 1, 0));
    EXPECT_TRUE(b.CreatePen(PS_DOT, 1, 0)) << "only the next two fail";
    FailNextPenCreations(5);
    FailNextPenCreations(0);
    CPen c(PS_SOLID, 1, 0);
    EXPECT_TRUE(c.GetSafeHandle()) << "0 turns the injection off";
    // Only b and c hold an object; the failed pen a adds nothing to the count.
    EXPECT_EQ(GdiObjectsAlive(), base + 2);
    // The injection is off by now, so this refusal comes from the style value itself.
    CPen unknownStyle;
    EXPECT_FALSE(unknownStyle.CreatePen(7, 1, 0));
}

// SelectObject hands back the pen it replaces, which is how callers restore it later. A refused
// selection returns null, and the blue pen returned afterwards proves that it was still selected.
TEST(Pens, SelectReturnsTheReplacedPenStartingWithStockBlack) {
    DrawSurface s = makeSurface(8, 2);
    CDC dc(&s);
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
    CPen* stock = dc.SelectObject(&red);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->color(), RGB(0, 0, 0));
    EXPECT_EQ(stock->style(), PS_SOLID);
    EXPECT_EQ(dc.SelectObject(&blue), &red);
    CPen never;
    EXPECT_EQ(dc.SelectObject(&never), nullptr) << "a pen without an object is refused";
    EXPECT_EQ(dc.SelectObject(nullptr), nullptr);
    EXPECT_EQ(dc.SelectObject(stock), &blue) << "the refused selections changed nothing";
    dc.MoveTo(0, 0);
    dc.LineTo(8, 0);
    EXPECT_EQ(s.image.pixel(3, 0), 0xFF000000) << "the stock pen draws black";
}

TEST(Pens, DeletingTheSelectedPenLeavesTheStockPen) {
    // The window system does not delete a selected pen: a context holding it gets the stock pen
    // at DeleteObject, not only when the pen object goes.
    DrawSurface s = makeSurface(8, 2);
    // The pen is deleted while selected. DeleteObject still succeeds, and the line drawn next must
    // come out black instead of red.
    CDC dc(&s);
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    CPen* stock = dc.SelectObject(&red);
    EXPECT_TRUE(red.DeleteObject());
    dc.MoveTo(0, 1);
    dc.LineTo(8, 1);
    EXPECT_EQ(s.image.pixel(3, 1), 0xFF000000);
    // Selecting the stock pen returns the stock pen itself, so the context had already switched to
    // it before this call.
    EXPECT_EQ(dc.SelectObject(stock), stock) << "the context holds the stock pen";
    EXPECT_EQ(dc.SelectObject(&red), nullptr) << "a deleted pen is not selected again";
}

TEST(Pens, DestroyingTheSelectedPenLeavesTheStockPen) {
    DrawSurface s = makeSurface(8, 2);
    CDC dc(&s);
    CPen* stock = nullptr;
    {
        CPen red(PS_SOLID, 1, RGB(255, 0, 0));
        // The pen is left selected on purpose, so that its destructor runs while the context still
        // holds it.
        stock = dc.SelectObject(&red);
    }
    dc.MoveTo(0, 1);
    dc.LineTo(8, 1);  // must not touch the destroyed pen
    EXPECT_EQ(s.image.pixel(3, 1), 0xFF000000);
    CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
    // The pen handed back is the same stock object that the first selection returned, not merely
    // another black pen.
    EXPECT_EQ(dc.SelectObject(&blue), stock);
}

// ---- positions --------------------------------------------------------------------------------

TEST(DeviceContext, MoveToAndLineToTrackThePosition) {
    DrawSurface s = makeSurface(10, 10);
    CDC dc(&s);
    // MoveTo returns the position it replaces, so the test reads the position through it. A new
    // context starts at (0,0).
    CPoint p = dc.MoveTo(3, 4);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_TRUE(dc.LineTo(7, 8));
    p = dc.MoveTo(1, 1);
    // The position is the end point given to LineTo, although that pixel itself is not drawn.
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
    // A fill draws and leaves the position alone.
    dc.FillSolidRect({0, 0, 2, 2}, RGB(0, 0, 255));
    // Right and bottom are exclusive: a fill to 2,2 covers columns and rows 0 and 1, so (1,1) is
    // blue and (2,2) is untouched.
    EXPECT_EQ(s.image.pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(s.image.pixel(2, 2), kBackground);
    p = dc.MoveTo(0, 0);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 1);

    CDC detached(nullptr);
    EXPECT_FALSE(detached.LineTo(5, 5)) << "no surface to draw on";
    // Without a surface a fill draws nowhere; the position still follows the line.
    detached.FillSolidRect({0, 0, 5, 5}, 0);
    // LineTo reported failure for want of a surface, yet it moved the position to (5,5).
    p = detached.MoveTo(0, 0);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 5);
}

// ---- lines, pixel by pixel --------------------------------------------------------------------

struct LineRow {
    const char* description;
    CPoint from, to;
    std::vector<Pixel> expected;
};
// GoogleTest prints a parameter through this operator, so a failing row is shown by its
// description.
std::ostream& operator<<(std::ostream& os, const LineRow& row) { return os << row.description; }

// Expected pixels on an image 10 wide and 8 high. A minor coordinate is rounded to the nearest
// pixel: from (0,0) to (4,2), y is 0.5 at x = 1 and becomes 1, and 1.5 at x = 3 becomes 2. The
// rows with INT_MIN and INT_MAX have differences up to 2^32 - 1, which do not fit in an int. In
// the huge slope row y is just over 0.5 at x = 0, so the whole visible part lies on row 1.
const LineRow kLines[] = {
    {"horizontal, end excluded", {1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
    {"leftwards", {5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
    {"vertical", {3, 0}, {3, 4}, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
    {"upwards", {3, 4}, {3, 1}, {{3, 4}, {3, 3}, {3, 2}}},
    {"diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
    {"shallow, halves round up", {0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
    {"steep", {0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}}},
    {"one step", {4, 4}, {5, 4}, {{4, 4}}},
    {"to the same point draws nothing", {4, 4}, {4, 4}, {}},
    {"clipped on both sides, x = width not drawn",
     {-5, 3},
     {15, 3},
     {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}}},
    {"column at x = width", {10, 0}, {10, 8}, {}},
    {"row at y = height", {0, 8}, {10, 8}, {}},
    {"entirely outside", {-20, -3}, {-1, -30}, {}},
    {"from INT_MIN to INT_MAX on a row",
     {INT_MIN, 4},
     {INT_MAX, 4},
     {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 4}}},
    {"corner to corner of the integer range",
     {INT_MIN, INT_MIN},
     {INT_MAX, INT_MAX},
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
    {"huge slope crossing the image",
     {INT_MIN, 0},
     {INT_MAX, 1},
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}},
    {"far off the image on the far side", {INT_MAX, INT_MAX}, {INT_MAX - 5, INT_MIN}, {}},
};

class Lines : public ::testing::TestWithParam<LineRow> {};
// The comparison is between sets, so the order in which a row lists its pixels has no effect.
TEST_P(Lines, DrawExactlyThesePixels) {
    const LineRow& row = GetParam();
    PixelSet expected(row.expected.begin(), row.expected.end());
    EXPECT_EQ(drawOne(10, 8, row.from, row.to), expected);
}
INSTANTIATE_TEST_SUITE_P(Table, Lines, ::testing::ValuesIn(kLines));

TEST(Lines, EveryPixelSitsOnTheIdealLineOncePerStep) {
    // The fixed seed gives the same 500 segments on each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> coord(0, 63);
    for (int i = 0; i < 500; ++i) {
        CPoint a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
        PixelSet got = drawOne(64, 64, a, b);
        const int dx = b.x - a.x, dy = b.y - a.y;
        // A line advances one pixel per step along its longer axis and leaves out its end: (0,0)
        // to (4,2) has 4 steps and 4 pixels.
        const int steps = std::max(std::abs(dx), std::abs(dy));
        ASSERT_EQ(static_cast<int>(got.size()), steps) << "one pixel per major step";
        // Both ends are the same point here. There is nothing more to check, and the distance
        // formula below would divide by zero.
        if (steps == 0) continue;
        EXPECT_TRUE(got.count({a.x, a.y})) << "the start point is drawn";
        EXPECT_FALSE(got.count({b.x, b.y})) << "the end point is not";
        // The distance is measured across the longer axis, whose length is not zero after the
        // check above, so neither division can fail.
        for (auto [x, y] : got) {
            // Distance along the minor axis from the exact line: at most half a pixel.
            double off = std::abs(dx) >= std::abs(dy)
                             ? std::abs(y - (a.y + double(dy) * (x - a.x) / dx))
                             : std::abs(x - (a.x + double(dx) * (y - a.y) / dy));
            // Exactly half a pixel is allowed, because a tie has to be rounded to one side or the
            // other.
            ASSERT_LE(off, 0.5) << "pixel " << x << "," << y;
        }
    }
}

TEST(Lines, ClippingDrawsExactlyTheVisiblePartOfTheUnclippedLine) {
    // The same segment on a large image and on a small window into it must agree pixel for pixel.
    constexpr int kW = 20, kH = 15, kMargin = 60;
    std::mt19937 rng(7);
    // Coordinates run from -59 to 79, so segments start and end on all sides of the 20 x 15
    // window, and many cross it or miss it.
    std::uniform_int_distribution<int> coord(-kMargin + 1, kMargin + kW - 1);
    for (int i = 0; i < 500; ++i) {
        CPoint a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
        // Every second segment is dotted. Dots and gaps both count as drawn in these sets, so the
        // dotted runs compare the extent of the line; the phase of the pattern is checked in the
        // dotted pen tests.
        const int style = i % 2 ? PS_DOT : PS_SOLID;
        PixelSet small = drawOne(kW, kH, a, b, style);
        // Shifted by the margin, the window covers columns 60 to 79 and rows 60 to 74 of the large
        // image, well away from its edges, so clipping there does not touch the part compared.
        PixelSet large = drawOne(kW + 2 * kMargin, kH + 2 * kMargin, {a.x + kMargin, a.y + kMargin},
                                 {b.x + kMargin, b.y + kMargin}, style);
        PixelSet visible;
        for (auto [x, y] : large) {
            int sx = x - kMargin, sy = y - kMargin;
            if (sx >= 0 && sx < kW && sy >= 0 && sy < kH) visible.insert({sx, sy});
        }
        ASSERT_EQ(small, visible) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
    }
}

TEST(Lines, ConnectedSegmentsShareTheirJoint) {
    DrawSurface s = makeSurface(10, 8);
    CDC dc(&s);
    CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(0, 5);
    dc.LineTo(3, 2);
    dc.LineTo(6, 5);
    dc.SelectObject(old);
    // The joint (3,2) is left out by the first segment as its end and drawn by the second as its
    // start. The last end point, (6,5), stays undrawn.
    PixelSet expected{{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 3}, {5, 4}};
    EXPECT_EQ(pixelsNotBackground(s.image), expected);
    EXPECT_EQ(s.image.pixel(3, 2), qRgb(255, 0, 0));
}

TEST(Lines, ColoursAreWrittenExactly) {
    // COLORREF keeps red in its lowest byte while QRgb keeps blue there, so the expected value is
    // put together from the components. RGB(1, 2, 3) would give away any swapped pair.
    for (COLORREF c : {RGB(255, 0, 0), RGB(0, 0, 255), RGB(1, 2, 3), RGB(255, 255, 255)}) {
        DrawSurface s = makeSurface(4, 1);
        CDC dc(&s);
        CPen pen(PS_SOLID, 1, c);
        CPen* old = dc.SelectObject(&pen);
        // There is no MoveTo because a new context already stands at (0,0).
        dc.LineTo(4, 0);
        dc.SelectObject(old);
        EXPECT_EQ(s.image.pixel(2, 0), qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
}

// ---- dotted and wide pens ---------------------------------------------------------------------

std::vector<int> rowsOn(const PixelSet& pixels) {
    // Meant for pixels in a single column: the set's order then gives ascending rows, while
    // several columns would follow one another in the list.
    std::vector<int> rows;
    for (auto [x, y] : pixels) rows.push_back(y);
    return rows;
}

// The rows of column x that have the colour.
std::vector<int> rowsIn(const QImage& image, int x, QRgb colour) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == colour) rows.push_back(y);
    }
    return rows;
}

// Full colour values with alpha FF, so that they can be compared directly with what pixel()
// returns.
constexpr QRgb kPenRed = 0xFFFF0000;
constexpr QRgb kGapWhite = 0xFFFFFFFF;

TEST(DottedPen, ThreeOnThreeOffFromTheStartOfEachLineTheGapsInTheBackgroundColour) {
    // The default background mode is opaque: the gaps are painted white, not left alone.
    const QImage whole = drawImage(5, 20, {2, 0}, {2, 20}, PS_DOT);
    // The pattern repeats every six pixels: a pixel is red when its step from the start, modulo 6,
    // is below 3. Step 18 starts a new run, which the end of the line cuts off after row 19.
    EXPECT_EQ(rowsIn(whole, 2, kPenRed), (std::vector<int>{0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19}));
    EXPECT_EQ(rowsIn(whole, 2, kGapWhite), (std::vector<int>{3, 4, 5, 9, 10, 11, 15, 16, 17}));
    // The pattern belongs to the line, not to the image: clipping keeps its phase.
    const QImage clipped = drawImage(5, 10, {2, -4}, {2, 10}, PS_DOT);
    // The line starts at row -4, so row 0 is step 4, inside a gap, and the next red run starts at
    // row 2, which is step 6.
    EXPECT_EQ(rowsIn(clipped, 2, kPenRed), (std::vector<int>{2, 3, 4, 8, 9}));
    EXPECT_EQ(rowsIn(clipped, 2, kGapWhite), (std::vector<int>{0, 1, 5, 6, 7}));

    DrawSurface s = makeSurface(5, 20);
    CDC dc(&s);
    CPen dot(PS_DOT, 1, RGB(0, 0, 255));
    CPen* old = dc.SelectObject(&dot);
    dc.MoveTo(1, 0);
    dc.LineTo(1, 4);
    dc.LineTo(1, 8);
    dc.SelectObject(old);
    // The second LineTo begins at row 4 with a fresh run of three. If the pattern carried on from
    // the first, row 4 would be step 4 and so a gap.
    EXPECT_EQ(rowsIn(s.image, 1, 0xFF0000FF), (std::vector<int>{0, 1, 2, 4, 5, 6}))
        << "each LineTo starts its own pattern";
    EXPECT_EQ(rowsIn(s.image, 1, kGapWhite), (std::vector<int>{3, 7}));
    EXPECT_EQ(rowsOn(pixelsNotBackground(s.image)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}))
        << "nothing past the end point";
}

TEST(DottedPen, GapsCoverWhatWasDrawnBeneath) {
    // A dotted marker across a red trace: where a gap crosses the trace, the gap's white wins.
    DrawSurface s = makeSurface(8, 12);
    CDC dc(&s);
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    CPen blue(PS_DOT, 1, RGB(0, 0, 255));
    CPen* old = dc.SelectObject(&red);
    dc.MoveTo(0, 1);
    dc.LineTo(8, 1);  // under an "on" run of the marker
    dc.MoveTo(0, 4);
    dc.LineTo(8, 4);  // under a gap
    dc.SelectObject(&blue);
    // The marker starts at row 0, so row 1 is step 1, in a red-covering blue run, and row 4 is
    // step 4, in a white gap.
    dc.MoveTo(3, 0);
    dc.LineTo(3, 12);
    dc.SelectObject(old);
    EXPECT_EQ(s.image.pixel(3, 1), 0xFF0000FFu);
    EXPECT_EQ(s.image.pixel(3, 4), kGapWhite);
    EXPECT_EQ(s.image.pixel(2, 4), kPenRed) << "beside the marker the trace stays";
}

TEST(WidePen, DrawsASquareAroundEachLinePixelAndIsNeverDotted) {
    // The line's own pixels are columns 2 to 5 of row 5. A width of 3 adds one pixel on each side
    // of them, giving columns 1 to 6 and rows 4 to 6.
    PixelSet expected;
    for (int y = 4; y <= 6; ++y) {
        for (int x = 1; x <= 6; ++x) expected.insert({x, y});
    }
    EXPECT_EQ(drawOne(10, 10, {2, 5}, {6, 5}, PS_SOLID, 3), expected);
    EXPECT_EQ(drawOne(10, 10, {2, 5}, {6, 5}, PS_DOT, 3), expected);
    // The line pixels -1 to 2 widen to columns -2 to 3 and rows -1 to 1, of which columns 0 to 3
    // and rows 0 and 1 are on the image.
    PixelSet clipped = drawOne(10, 10, {-1, 0}, {3, 0}, PS_SOLID, 3);
    PixelSet expectedClipped{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}};
    EXPECT_EQ(clipped, expectedClipped);
    EXPECT_EQ(drawOne(10, 10, {2, 5}, {6, 5}, PS_SOLID, 0).size(), 4U) << "width 0 is one pixel";
}

// ---- fills ------------------------------------------------------------------------------------

struct FillRow {
    const char* description;
    CRect rect;
    // Right and bottom are exclusive, so {0, 0, 0, 0} stands for no pixel at all.
    CRect expectedInside;  // what must be filled, the rest untouched
};
std::ostream& operator<<(std::ostream& os, const FillRow& row) { return os << row.description; }

// The image is 8 x 6. The row with the whole integer range has a width that does not fit in an
// int, and the inverted rectangle must fill nothing rather than be turned round.
const FillRow kFills[] = {
    {"inside", {2, 1, 5, 4}, {2, 1, 5, 4}},
    {"whole image", {0, 0, 8, 6}, {0, 0, 8, 6}},
    {"beyond every edge", {-3, -3, 20, 20}, {0, 0, 8, 6}},
    {"whole integer range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 8, 6}},
    {"empty", {3, 3, 3, 5}, {0, 0, 0, 0}},
    {"inverted", {5, 5, 2, 2}, {0, 0, 0, 0}},
    {"outside", {8, 0, 12, 6}, {0, 0, 0, 0}},
};

class Fills : public ::testing::TestWithParam<FillRow> {};
TEST_P(Fills, FillExactlyTheClippedRectangle) {
    const FillRow& row = GetParam();
    DrawSurface s = makeSurface(8, 6);
    CDC dc(&s);
    dc.FillSolidRect(row.rect, RGB(255, 255, 255));
    // Built from the half-open rectangle in the row; for an empty one the loops do not run and the
    // set stays empty.
    PixelSet expected;
    for (int y = row.expectedInside.top; y < row.expectedInside.bottom; ++y) {
        for (int x = row.expectedInside.left; x < row.expectedInside.right; ++x) {
            expected.insert({x, y});
        }
    }
    EXPECT_EQ(pixelsNotBackground(s.image), expected);
    for (auto [x, y] : expected) ASSERT_EQ(s.image.pixel(x, y), 0xFFFFFFFF);
}
INSTANTIATE_TEST_SUITE_P(Table, Fills, ::testing::ValuesIn(kFills));

// ---- a whole trace drawing --------------------------------------------------------------------

TEST(DeviceContext, ATraceDrawingLeavesNoObjectAndStaysInTheImage) {
    const int base = GdiObjectsAlive();
    DrawSurface s = makeSurface(126, 100);
    {
        // The inner scope destroys the context and both pens before the count is taken again.
        CDC dc(&s);
        dc.FillSolidRect({0, 0, 126, 100}, RGB(255, 255, 255));
        CPen trace(PS_SOLID, 1, RGB(255, 0, 0));
        CPen* old = dc.SelectObject(&trace);
        dc.MoveTo(0, 50);
        // The trace also runs past the right edge: for i = 996 the x value is 125 + 1 = 126, one
        // beyond the last column, so the drawing relies on clipping.
        for (int i = 1; i < 1000; i += 5)
            dc.LineTo(static_cast<int>(i * 0.126f) + 1, (i * 7) % 99 + 1);
        CPen marker(PS_DOT, 1, RGB(0, 0, 255));
        dc.SelectObject(&marker);
        dc.MoveTo(126, 0);  // marker at 100 %: one column past the area
        dc.LineTo(126, 100);
        dc.MoveTo(63, 0);
        dc.LineTo(63, 100);
        dc.SelectObject(old);
    }
    EXPECT_EQ(GdiObjectsAlive(), base);
    EXPECT_EQ(s.image.pixel(63, 0), qRgb(0, 0, 255));
    // Row 98 is step 98 of the marker, and 98 modulo 6 is 2, the last pixel of a blue run; row 99
    // already falls in a gap.
    EXPECT_EQ(s.image.pixel(63, 98), qRgb(0, 0, 255)) << "the marker runs down to the last rows";
    EXPECT_EQ(pixelsNotBackground(s.image).size(), 126U * 100U) << "the fill covered everything";
}

// ---- icons ------------------------------------------------------------------------------------

TEST(DeviceContext, DrawIconCopiesOpaquePixelsOnlyAndClips) {
    // An icon of the system size: red at (0,0), blue at (0,1) and (1,1), the rest transparent.
    const int size = GetSystemMetrics(SM_CXICON);
    ASSERT_EQ(GetSystemMetrics(SM_CYICON), size);
    // Built at the system icon size so that drawing needs no scaling and the single pixels stay
    // single. All other pixels use the transparent palette entry.
    std::vector<std::string> rows(static_cast<std::size_t>(size), std::string(size, '.'));
    rows[0][0] = 'r';
    rows[1][0] = rows[1][1] = 'b';
    const UINT kId = 0x7F01;
    RegisterIconResource(
        {kId, {{'r', RGB(255, 0, 0), false}, {'.', 0, true}, {'b', RGB(0, 0, 255), false}}, rows});
    HICON icon = LoadIconResource(kId);
    ASSERT_NE(icon, kNoIcon);

    DrawSurface s = makeSurface(4, 4);
    CDC dc(&s);
    EXPECT_TRUE(dc.DrawIcon(1, 1, icon));
    // Icon pixel (x, y) lands at (1 + x, 1 + y): red at (1,1), blue at (1,2) and (2,2). The icon's
    // transparent part reaches past the 4 x 4 surface.
    EXPECT_EQ(s.image.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(s.image.pixel(2, 1), kBackground) << "transparent pixels leave the background";
    EXPECT_EQ(s.image.pixel(1, 2), qRgb(0, 0, 255));
    EXPECT_EQ(s.image.pixel(2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(pixelsNotBackground(s.image).size(), 3U);

    DrawSurface edge = makeSurface(4, 4);
    CDC edgeDc(&edge);
    EXPECT_TRUE(edgeDc.DrawIcon(-1, -1, icon));
    EXPECT_TRUE(edgeDc.DrawIcon(INT_MIN, INT_MAX, icon));
    EXPECT_TRUE(edgeDc.DrawIcon(3, 3, icon));
    // Drawn at (-1,-1), only the blue pixel (1,1) lands on the image, at (0,0). Drawn at (3,3),
    // only the red one does. The extreme offsets draw nothing, yet DrawIcon still returns true.
    EXPECT_EQ(pixelsNotBackground(edge.image), (PixelSet{{0, 0}, {3, 3}}));

    EXPECT_FALSE(dc.DrawIcon(0, 0, kNoIcon));
}

TEST(DeviceContext, DrawIconUsesTheSystemIconSize) {
    const int size = GetSystemMetrics(SM_CXICON);
    const UINT kId = 0x7F02;
    RegisterIconResource({kId, {{'r', RGB(255, 0, 0), false}}, {"rr", "rr"}});  // 2 x 2, opaque
    // Four spare pixels on each side would show an icon drawn too large or in the wrong place.
    DrawSurface s = makeSurface(size + 8, size + 8);
    CDC dc(&s);
    EXPECT_TRUE(dc.DrawIcon(4, 4, LoadIconResource(kId)));
    // The 2 x 2 resource is opaque throughout, so the whole system-size square must be covered,
    // from 4 up to but not including 4 + size.
    PixelSet expected;
    for (int y = 4; y < 4 + size; ++y) {
        for (int x = 4; x < 4 + size; ++x) expected.insert({x, y});
    }
    EXPECT_EQ(pixelsNotBackground(s.image), expected);
}

}  // namespace
