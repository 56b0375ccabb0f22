#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The browser of the display's own folders that the media share opens to
// let the user pick display-side videos. The program supplies it (its
// dialog lives above the logic objects).
class IDisplayFolderBrowser {
public:
    virtual ~IDisplayFolderBrowser() = default;

    // Runs modally on the GUI thread; true when the user accepted, with the
    // display-side paths of the files chosen.
    virtual bool Run(std::vector<std::string>* paths) = 0;
};

using DisplayFolderBrowserFactory = std::function<std::unique_ptr<IDisplayFolderBrowser>()>;

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
