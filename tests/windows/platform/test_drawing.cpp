// Drawing on the window system: a control's device context draws into the control's image,
// which the control shows and keeps until the next drawing; lines come from the layer's own
// drawer, fills and icons from GDI.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/common/pixel_canvas.h"
#include "platform/dc.h"
#include "platform/dialog.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"
#include "tests/support/gdi_objects.h"
#include "tests/windows/support/win32_gui.h"

namespace {

using namespace quorvel::test;
constexpr int kPlot = 1008;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

const DialogTemplate& plotTemplate() {
    static const DialogTemplate t{
        400,
        "plot",
        150,
        120,
        "MS UI Gothic",
        9,
        kPopup | kVisible | kCaption,
        {{ControlKind::Static, kPlot, "", 10, 10, 126, 90, kWhiteRect | kClientEdge}}};
    return t;
}

struct Image {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::set<int> columnsWith(std::uint32_t colour, int y) const {
        std::set<int> xs;
        for (int x = 0; x < width; ++x) {
            if (at(x, y) == colour) xs.insert(x);
        }
        return xs;
    }
};

Image imageOf(const CWnd& control) {
    Image image;
    EXPECT_TRUE(
        quorvel::internal::imagePixels(control.m_hWnd, &image.pixels, &image.width, &image.height));
    return image;
}

TEST(Drawing, PensFillsAndTheImageThatStays) {
    CDialog dlg(plotTemplate());
    runModal(dlg, [&] {
        CWnd* plot = dlg.GetDlgItem(kPlot);
        CRect client;
        plot->GetClientRect(&client);
        const int baseline = GdiObjectsAlive();
        {
            CDC* dc = plot->GetDC();
            ASSERT_NE(dc, nullptr);
            dc->FillSolidRect(client, RGB(255, 255, 255));
            CPen red(PS_SOLID, 1, RGB(255, 0, 0));
            CPen blue(PS_DOT, 1, RGB(0, 0, 255));
            ASSERT_TRUE(red.GetSafeHandle());
            CPen* old = dc->SelectObject(&red);
            dc->MoveTo(10, 20);
            dc->LineTo(60, 20);
            dc->SelectObject(&blue);
            dc->MoveTo(5, 0);
            dc->LineTo(5, client.Height());
            dc->SelectObject(old);
            plot->ReleaseDC(dc);
        }
        EXPECT_EQ(GdiObjectsAlive(), baseline) << "a drawing leaves no pen or context behind";

        Image image = imageOf(*plot);
        ASSERT_EQ(image.width, client.Width());
        ASSERT_EQ(image.height, client.Height());
        // A line ends before its end point.
        const std::set<int> red = image.columnsWith(kRed, 20);
        ASSERT_FALSE(red.empty());
        EXPECT_EQ(*red.begin(), 10);
        EXPECT_EQ(*red.rbegin(), 59);
        EXPECT_EQ(red.size(), 50u);
        // A dotted pen leaves gaps.
        int blueRows = 0;
        for (int y = 0; y < image.height; ++y) blueRows += image.at(5, y) == kBlue ? 1 : 0;
        EXPECT_GT(blueRows, image.height / 4);
        EXPECT_LT(blueRows, image.height);
        EXPECT_EQ(image.at(100, 60), kWhite);

        // Painting the control again shows the image; the drawing stays.
        quorvel::win32::sendMessage(quorvel::internal::nativeOf(plot->m_hWnd), WM_PAINT, 0, 0);
        pumpPending();
        EXPECT_EQ(imageOf(*plot).pixels, image.pixels);
    });
}

// The layer draws every line itself (the same drawer on every backend); here the drawer is held
// against the window system's own LineTo on a window image: solid and dotted (the default opaque
// background: the gaps in white), every direction, clipped at every edge. The one difference is
// the program's rule for a pixel exactly half way between two rows or columns: the system puts it
// on the lower coordinate (Ties::Lower), the program's lines onward along the line, as the
// trace has always been drawn (and tested) on Linux.
TEST(Drawing, TheLayersLinesAreTheSystemsLinesButForTheirTies) {
    CDialog dlg(plotTemplate());
    runModal(dlg, [&] {
        CWnd* plot = dlg.GetDlgItem(kPlot);
        CRect client;
        plot->GetClientRect(&client);
        const int w = client.Width(), h = client.Height();
        DrawSurface* surface = quorvel::internal::drawSurfaceOf(plot->m_hWnd);
        ASSERT_NE(surface, nullptr);
        struct Segment {
            CPoint from, to;
            bool dotted;
        };
        std::vector<Segment> segments;
        // A fan from the middle through every direction, and lines between points around the
        // image, leaving it at each edge.
        const CPoint middle{w / 2, h / 2};
        for (int dx = -9; dx <= 9; ++dx) {
            for (int dy = -9; dy <= 9; ++dy) {
                segments.push_back({middle, {middle.x + dx * 7, middle.y + dy * 5}, false});
                segments.push_back({middle, {middle.x + dx * 3, middle.y + dy * 11}, true});
            }
        }
        for (int i = 0; i < 300; ++i) {
            const CPoint a{(i * 37) % (w + 40) - 20, (i * 53) % (h + 40) - 20};
            const CPoint b{(i * 71) % (w + 40) - 20, (i * 29) % (h + 40) - 20};
            segments.push_back({a, b, i % 4 == 0});
        }
        constexpr std::uint32_t kGreen = 0x008000;
        int differing = 0, tiesApart = 0;
        for (const Segment& seg : segments) {
            CDC* dc = plot->GetDC();
            dc->FillSolidRect(client, RGB(0, 128, 0));
            quorvel::win32::systemLine(surface->dc, seg.dotted ? PS_DOT : PS_SOLID, 1,
                                       RGB(255, 0, 0), seg.from.x, seg.from.y, seg.to.x, seg.to.y);
            const Image system = imageOf(*plot);
            dc->FillSolidRect(client, RGB(0, 128, 0));
            CPen pen(seg.dotted ? PS_DOT : PS_SOLID, 1, RGB(255, 0, 0));
            CPen* old = dc->SelectObject(&pen);
            dc->MoveTo(seg.from.x, seg.from.y);
            dc->LineTo(seg.to.x, seg.to.y);
            dc->SelectObject(old);
            const Image context = imageOf(*plot);
            plot->ReleaseDC(dc);

            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, kGreen);
            quorvel::internal::PixelCanvas canvas{pixels.data(), w, h, w};
            quorvel::internal::PixelCanvas::Stroke stroke;
            stroke.color = kRed;
            stroke.dotted = seg.dotted;
            if (seg.dotted) stroke.gaps = kWhite;
            stroke.ties = quorvel::internal::PixelCanvas::Stroke::Ties::Lower;
            canvas.line(seg.from, seg.to, stroke);
            for (std::uint32_t& p : pixels) p &= 0x00FFFFFFu;
            if (pixels != system.pixels && ++differing <= 5) {
                ADD_FAILURE() << (seg.dotted ? "dotted " : "solid ") << seg.from.x << ","
                              << seg.from.y << " -> " << seg.to.x << "," << seg.to.y;
            }
            tiesApart += context.pixels != system.pixels ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "of " << segments.size() << " lines";
        // The context's own lines: the system's but for the ties (about one line in seven here).
        EXPECT_GT(tiesApart, 0);
        EXPECT_LT(tiesApart, static_cast<int>(segments.size()) / 4);
    });
}

TEST(Drawing, APenDeletedWhileSelectedLeavesTheContextWithTheStockPen) {
    CDialog dlg(plotTemplate());
    runModal(dlg, [&] {
        CWnd* plot = dlg.GetDlgItem(kPlot);
        CDC* dc = plot->GetDC();
        ASSERT_NE(dc, nullptr);
        {
            CPen red(PS_SOLID, 1, RGB(255, 0, 0));
            dc->SelectObject(&red);
        }  // deleted while selected
        dc->MoveTo(0, 3);
        dc->LineTo(20, 3);
        plot->ReleaseDC(dc);
        EXPECT_EQ(imageOf(*plot).at(10, 3), 0x000000u);
    });
}

TEST(Drawing, AFailedPenIsNotSelected) {
    CDialog dlg(plotTemplate());
    runModal(dlg, [&] {
        FailNextPenCreations(1);
        CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
        EXPECT_FALSE(pen.GetSafeHandle());
        CDC* dc = dlg.GetDlgItem(kPlot)->GetDC();
        EXPECT_EQ(dc->SelectObject(&pen), nullptr);
        dlg.GetDlgItem(kPlot)->ReleaseDC(dc);
    });
}

}  // namespace
