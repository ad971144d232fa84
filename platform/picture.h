// An offscreen picture: a white-filled image the program draws on with rectangles, lines and
// texts, and encodes as PNG. No window shows it; it exists to be written to a file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace quorvel {

class Picture {
public:
    enum class Stroke { Solid, Dotted };
    enum class Align { Left, Right, Center };

    // A picture of the given size in pixels, filled with `background`. Sizes below 1 become 1.
    Picture(int width, int height, COLORREF background);
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;
    ~Picture();

    int width() const;
    int height() const;

    void fillRect(const CRect& rect, COLORREF color);
    // A straight line between two pixels, both ends drawn, without smoothing: every pixel of the
    // line has exactly `color`. Dotted lines run 3 pixels on, 3 off from the first end.
    void line(CPoint from, CPoint to, COLORREF color, int width = 1, Stroke stroke = Stroke::Solid);
    // Connected lines through the points, as `line` draws each, clipped to `clip`.
    void polyline(const std::vector<CPoint>& points, COLORREF color, const CRect& clip);
    // One line of text (CP932 bytes) in the program's Japanese font, `pixelSize` high; `x` is
    // the left end, right end or centre by `align`, `y` the top of the text's box. Not smoothed:
    // every pixel of the text has exactly `color`.
    void text(int x, int y, const std::string& cp932, int pixelSize, COLORREF color,
              Align align = Align::Left);
    // Width in pixels that `text` takes for the same text and size.
    int textWidth(const std::string& cp932, int pixelSize) const;

    // The colour at a pixel (for checks); a pixel outside the picture reads as nothing.
    std::optional<COLORREF> pixel(int x, int y) const;

    // The picture as a PNG file's bytes (with a palette when it has at most 256 colours); nullopt
    // if the encoder fails.
    std::optional<std::string> png() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quorvel
