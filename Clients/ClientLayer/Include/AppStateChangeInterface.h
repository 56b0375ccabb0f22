#pragma once

#include <cstdint>

namespace tavrelo {
namespace vantorra {

// Application-state events of a host platform that sends its applications
// to the background. Nothing on the desktop raises them.
class AppStateChangeInterface {
public:
    class INotify {
    public:
        virtual void OnApplicationDidEnterBackground() = 0;
        virtual void OnApplicationWillEnterForeground() = 0;
        virtual void OnBackgroundTaskBeingTerminated(int32_t value) = 0;

    protected:
        virtual ~INotify() = default;
    };
};

}  // namespace vantorra
}  // namespace tavrelo
