// The two dialog templates and the application's icon, as data.
#pragma once

#include "platform/dialog_template.h"
#include "platform/icon.h"

namespace quorvel {

const DialogTemplate& mainDialogTemplate();    // 102
const DialogTemplate& configDialogTemplate();  // 129
const IconResource& appIcon();                 // 128

// Registers the resources that are looked up by number (the icon).
void registerResources();

}  // namespace quorvel
