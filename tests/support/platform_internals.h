// The platform layer's internal headers, for the tests that look behind its public interface: a
// window's widget and timers, the image a device context drew into, an icon's picture, the controls' widgets, the text
// conversion at the toolkit, the dialog font. Tests include this header, never the internal ones,
// so that what they rely on of the layer's insides is named in one place.
#pragma once

#include "platform/qt/dialog_font.h"
#include "platform/qt/draw_surface.h"
#include "platform/qt/icon_image.h"
#include "platform/qt/log_view.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/widgets.h"
#include "platform/qt/window_table.h"
