/*
 * Builds the title from two strings prepared on the first call and kept, so later calls just copy
 * and append.
 */
#include "engine/window_title.h"

#include "platform/text_codec.h"
#include "ui/templates.h"

namespace quorvel {

std::string windowTitle(const WindowTitleParts& parts) {
    static const std::string name = cp932FromUtf8(mainDialogTemplate().caption);
    static const std::string simulated = J(" - 模擬ボード");
    std::string title = name;
    if (parts.simulatedBoard) title += simulated;
    return title;
}

}  // namespace quorvel
