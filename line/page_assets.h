// The page's files (line/page/), built into the program so that it serves them without a
// folder of its own to install or find.
#pragma once

#include <string_view>

namespace quorvel::line {

struct PageAsset {
    std::string_view path;  // "/", "/line.css", "/line.js"
    std::string_view type;
    std::string_view body;
};

// The index page first.
const PageAsset* pageAssets(std::size_t* count);

}  // namespace quorvel::line
