#pragma once

// Told on the main thread as the program's start-up comes to each of its
// costly steps, before it looks there for a quit request: "threads" (the
// toolkit's threads), "window", "building" (the window's build, once the
// request was looked at) and "up" (the remote control and the connect).
class IStartUpSteps {
public:
    virtual void OnStartUpStep(const char* name) = 0;

protected:
    ~IStartUpSteps() = default;
};
