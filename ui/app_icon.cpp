/*
 * Draws the application's icon as text and hands it to the platform's lookup by number. A palette
 * gives each of four characters a colour, and the picture uses those characters as pixels, so a
 * new colour touches one entry and a new shape touches the rows. appIcon builds the resource and
 * registerResources passes it on, which has to happen before a window asks for the icon.
 */
#include "ui/resource.h"
#include "ui/templates.h"

namespace quorvel {

// A red trace between two blue limit lines, with an excursion through the upper one.
const IconResource& appIcon() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. The picture has 32 rows; keep them equally long and use only the palette's characters
    // `.`, `k`, `b` and `r`.
    static const IconResource icon{
        IDR_MAINFRAME,
        {
            {'.', RGB(255, 255, 255), false},
            {'k', RGB(64, 64, 64), false},
            {'b', RGB(0, 0, 255), false},
            {'r', RGB(220, 0, 0), false},
        },
        // One string a row of pixels.
        // clang-format off
        {
            "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
            "k..............................k",
            "k..............................k",
            "k...................r..........k",
            "k...................r..........k",
            "k...................r..........k",
            "kbbbbbbbbbbbbbbbbbbbrbbbbbbbbbbk",
            "k..................rrr.........k",
            "k..................r.r.........k",
            "k..................r.r.........k",
            "k..................r.r.........k",
            "k..................r.r.........k",
            "k.................rr.r.........k",
            "k.................r..r.........k",
            "k....rr.....rr....r..rr...r....k",
            "k...rrr....rrrr...r...r..rrr...k",
            "k...r.rr..rr..r...r...r.rr.rr..k",
            "k..rr..rr.r...r..rr...r.r...r..k",
            "k.rr....rrr...rrrr....rrr...rr.k",
            "k.r.....rr.....rr.....rr.....r.k",
            "k..............................k",
            "k..............................k",
            "k..............................k",
            "k..............................k",
            "k..............................k",
            "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk",
            "k..............................k",
            "k..............................k",
            "k..............................k",
            "k..............................k",
            "k..............................k",
            "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",        },
        // clang-format on
    };
    return icon;
}

// The number comes from the resource itself, IDR_MAINFRAME.
void registerResources() { RegisterIconResource(appIcon()); }

}  // namespace quorvel
