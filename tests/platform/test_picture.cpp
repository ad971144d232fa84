// The offscreen picture: exact pixels for lines and fills, any coordinates safe, and PNG bytes
// that decode to the same pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>

#include "platform/picture.h"
#include "platform/text_codec.h"

namespace quorvel {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Decodes with Qt's PNG reader, so the bytes are judged by a decoder apart from Picture. If there
// are no bytes or they do not load, the returned image is null with size 0 by 0, and the size
// checks in expectSamePixels then fail.
QImage decoded(const Picture& picture) {
    const std::optional<std::string> png = picture.png();
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns an image.
    EXPECT_TRUE(png.has_value());
    QImage image;
    if (png) {
        EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                                       static_cast<int>(png->size()), "png"));
    }
    return image;
}

// Every pixel of the decoded PNG equals the picture's.
void expectSamePixels(const Picture& picture) {
    const QImage image = decoded(picture);
    // The sizes come first: with them equal, the loops below cannot ask the decoded image for a
    // pixel outside its bounds.
    ASSERT_EQ(image.width(), picture.width());
    ASSERT_EQ(image.height(), picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // QRgb holds red in the high colour byte and COLORREF holds it in the low one, so the
            // colour is rebuilt channel by channel before comparing.
            ASSERT_EQ(RGB(qRed(p), qGreen(p), qBlue(p)), picture.pixel(x, y).value())
                << x << "," << y;
        }
    }
}

TEST(Picture, LinesDrawBothEndsAndDotsRunThreeOnThreeOff) {
    Picture p(20, 20, kWhite);
    p.line({2, 5}, {12, 5}, kRed);
    p.line({15, 0}, {15, 19}, kBlue, 1, Picture::Stroke::Dotted);
    for (int x = 0; x < 20; ++x) {
        // (15, 5) lies in the dotted line's second run, which is off.
        EXPECT_EQ(p.pixel(x, 5), (x >= 2 && x <= 12) ? kRed : kWhite) << x;
    }
    for (int y = 0; y < 20; ++y) {
        if (y == 5) continue;
        // The run number is y / 3, and even runs are drawn: rows 0-2 are blue, 3-5 white, 6-8
        // blue, up to rows 18 and 19 in run 6, which are blue. Row 5 is skipped because the loop
        // above has checked it.
        EXPECT_EQ(p.pixel(15, y), (y / 3) % 2 == 0 ? kBlue : kWhite) << y;
    }
    // Reading outside the picture gives nullopt instead of a colour; x = 20 is the first column
    // past the right edge.
    EXPECT_EQ(p.pixel(20, 0), std::nullopt);
    EXPECT_EQ(p.pixel(-1, 0), std::nullopt);
}

TEST(Picture, PolylinesStayInsideTheirClipAndFarPointsAreSafe) {
    Picture p(30, 30, kWhite);
    const CRect clip{10, 10, 20, 20};
    // The horizontal distance here, INT_MAX - INT_MIN, does not fit in an int, so drawing code
    // that subtracts coordinates has to widen them or clip first.
    p.line({INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, kBlue, 16);
    // Inside the picture this rectangle covers columns 0 to 2 in all 30 rows. The red polyline
    // cannot paint over them, as its clip starts at column 10.
    p.fillRect({INT_MIN, -5, 3, INT_MAX}, kBlue);
    p.polyline({{0, 15}, {29, 15}, {29, 29}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}}, kRed, clip);
    int redOutside = 0, redInside = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            // The clip's right and bottom edges are exclusive: columns and rows 10 to 19 are
            // inside, 20 is outside. The first polyline segment, along row 15, crosses this area,
            // so some red must appear in it.
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            if (p.pixel(x, y) == kRed) (inside ? redInside : redOutside) += 1;
        }
    }
    EXPECT_EQ(redOutside, 0);
    EXPECT_GT(redInside, 0);
    EXPECT_EQ(p.pixel(0, 29), kBlue);  // the fill reached the edge and stopped there
}

TEST(Picture, PngBytesDecodeToTheSamePixels) {
    struct Row {
        const char* what;
        int colours;
    };
    // A few colours are stored with a palette; more than 256 need the full colour form.
    for (const Row& r : {Row{"few colours", 5}, Row{"more than a palette holds", 400}}) {
        SCOPED_TRACE(r.what);
        Picture p(64, 40, kWhite);
        // Colour i gets a block one pixel wide and two high, 64 blocks to a band. For i = 399 that
        // is column 15, rows 12 and 13, with colour RGB(143, 233, 1). Red and blue together hold
        // all bits of i, so the colours are distinct.
        for (int i = 0; i < r.colours; ++i) {
            p.fillRect({i % 64, i / 64 * 2, i % 64 + 1, i / 64 * 2 + 2},
                       RGB(i & 0xFF, (i * 7) & 0xFF, i >> 8));
        }
        p.text(2, 20, J("上限値 10.000V"), 14, RGB(0, 0, 0));
        expectSamePixels(p);
    }
}

TEST(Picture, TextIsDrawnInItsColourOnly) {
    Picture p(200, 40, kWhite);
    const std::string text = J("ポストトリガ開始位置：500");
    p.text(10, 10, text, 16, kBlue);
    int blue = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 200; ++x) {
            const auto c = p.pixel(x, y);
            // A blended edge shade would fail here: text pixels are either the full text colour or
            // untouched background.
            ASSERT_TRUE(c == kBlue || c == kWhite) << x << "," << y;
            blue += c == kBlue;
        }
    }
    // Both bounds are loose. They catch text that draws nothing or measures far too narrow, not a
    // change in glyph shapes.
    EXPECT_GT(blue, 50);
    EXPECT_GT(p.textWidth(text, 16), 100);
}

}  // namespace
}  // namespace quorvel
