#pragma once
// The general clipboard, as plain text.

#include <QString>

namespace brimtone {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard held.
    virtual void setText(const QString& text) = 0;
};

// The window system's clipboard. On X11 the text goes with the application
// unless a clipboard manager keeps it.
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override;
};

}  // namespace brimtone
