#pragma once
// The small badge beside the version that names the release channel
// ("BETA" or "DEV"); it follows the stored channel at once.

#include "Brimtone/Updates/ReleaseChannel.hpp"

#include <QWidget>

namespace brimtone {

class UpdateDefaults;

class ChannelBadge final : public QWidget {
    Q_OBJECT
public:
    explicit ChannelBadge(UpdateDefaults& defaults, QWidget* parent = nullptr);

    // The stored channel word when it is a channel's, else the channel to start with.
    static ReleaseChannel shown(const UpdateDefaults& defaults);
    // "Open Beta · version 1.4"
    static QString tooltip(ReleaseChannel channel);

    ReleaseChannel channel() const { return channel_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void follow();
    QFont badgeFont() const;

    UpdateDefaults& defaults_;
    ReleaseChannel channel_ = ReleaseChannel::beta;
};

}  // namespace brimtone
