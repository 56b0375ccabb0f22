#pragma once

// A page of the main dialog. The dialog tells it when the window is shown,
// hidden or resized and when the page becomes or stops being the current
// one.
class IState {
public:
    virtual void OnShow() = 0;
    virtual void OnHide() = 0;
    virtual void OnEnter() = 0;
    virtual void OnExit() = 0;
    virtual void OnResize() = 0;

protected:
    ~IState() = default;
};

// The dialog's pages by state; it has one.
using ClientState_t = int;
