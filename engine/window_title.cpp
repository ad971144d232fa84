/*
 * Builds the main window's title by appending the parts that apply to a fixed caption. The static
 * strings are made on the first call and reused after it.
 */
#include "engine/window_title.h"

#include "engine/texts.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"
#include "ui/templates.h"

namespace quorvel {

std::string windowTitle(const WindowTitleParts& parts) {
    static const std::string name = cp932FromUtf8(mainDialogTemplate().caption);
    static const std::string simulated = J(" - 模擬ボード");
    static const std::string brokerDown = J(" - ブローカー未接続");
    std::string title = name;
    if (parts.brokerDown) title += brokerDown;
    if (parts.simulatedBoard) title += simulated;
    // Tests for presence, not value: a count of 0 is still shown.
    if (parts.limitOvers) {
        const UnattendedTexts& t = unattendedTexts();
        title += t.titleCount1 + formatInt(static_cast<long long>(*parts.limitOvers)) +
                 t.titleCount2;
    }
    return title;
}

}  // namespace quorvel
