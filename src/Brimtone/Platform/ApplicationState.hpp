#pragma once
// Whether the application is the one the user is working in: a finished
// batch is announced by a notification only while it is not.

namespace brimtone {

class ApplicationState {
public:
    virtual ~ApplicationState() = default;
    virtual bool isActive() const = 0;
};

// The window system's word: a window of this application has the focus.
class GuiApplicationState final : public ApplicationState {
public:
    bool isActive() const override;
};

}  // namespace brimtone
