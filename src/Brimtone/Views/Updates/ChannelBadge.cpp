/*
 * Draws a small capsule badge holding the release channel's text. follow() works out the channel
 * from the UpdateDefaults: the stored raw value if it names a channel, otherwise
 * ReleaseChannels::current. It then refreshes the tooltip, accessible name, size and painting. It
 * runs at construction and whenever the channel's defaults key changes. Sizing and painting
 * measure the same badge text in the same font, so the capsule fits its text.
 */
#include "Brimtone/Views/Updates/ChannelBadge.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"

#include <QFontMetricsF>
#include <QPainter>

namespace brimtone {

namespace {

constexpr double paddingX = 6.0;
constexpr double paddingY = 2.0;

}  // namespace

ChannelBadge::ChannelBadge(UpdateDefaults& defaults, QWidget* parent) : QWidget(parent), defaults_(defaults) {
    connect(&defaults_, &UpdateDefaults::changed, this, [this](const QString& key) {
        // Changes to any other key are ignored.
        if (key == ReleaseChannels::defaultsKey) follow();
    });
    follow();
}

ReleaseChannel ChannelBadge::shown(const UpdateDefaults& defaults) {
    // A missing or unrecognised stored text falls back to the current channel.
    const auto stored = ReleaseChannels::fromRawValue(defaults.text(ReleaseChannels::defaultsKey).value_or(QString()));
    return stored.value_or(ReleaseChannels::current(defaults));
}

QString ChannelBadge::tooltip(ReleaseChannel channel) {
    return ReleaseChannels::displayName(channel) + QStringLiteral(" · version ") + BuildInfo::current().shortVersion();
}

void ChannelBadge::follow() {
    channel_ = shown(defaults_);
    setToolTip(tooltip(channel_));
    setAccessibleName(ReleaseChannels::displayName(channel_));
    // The text's width may change, so the layout is told to ask for the size hint again.
    updateGeometry();
    update();
}

QFont ChannelBadge::badgeFont() const {
    QFont font = Theme::font(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

QSize ChannelBadge::sizeHint() const {
    const QFontMetricsF metrics(badgeFont());
    const QString text = ReleaseChannels::badgeText(channel_);
    // The text's advance plus 6 pixels of padding on each side across, and its height plus 2 above
    // and below.
    return QSizeF(metrics.horizontalAdvance(text) + 2 * paddingX, metrics.height() + 2 * paddingY).toSize();
}

void ChannelBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dev channel is tinted with the caution colour and every other channel with the accent;
    // the fill is the tint at low opacity, under text drawn in the full tint.
    const bool dev = channel_ == ReleaseChannel::dev;
    const QColor tint = dev ? Brand::caution() : Brand::accent();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(tint, dev ? 0.15 : 0.14));
    painter.drawPath(capsule(QRectF(rect())));
    painter.setPen(tint);
    painter.setFont(badgeFont());
    painter.drawText(rect(), Qt::AlignCenter, ReleaseChannels::badgeText(channel_));
}

}  // namespace brimtone
