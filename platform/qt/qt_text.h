// Conversions between the program's CP932 texts and Qt strings, at every control.
#pragma once

#include <QString>
#include <string>

#include "platform/text_codec.h"

namespace quorvel::internal {

inline QString qtFromCp932(const std::string& cp932) {
    return QString::fromStdString(utf8FromCp932(cp932));
}
inline std::string cp932FromQt(const QString& text) { return cp932FromUtf8(text.toStdString()); }

}  // namespace quorvel::internal
