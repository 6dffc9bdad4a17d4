/*
 * Builds the About window as a single centred column at a fixed 380-pixel width: icon, name,
 * version with a channel badge, tagline, privacy and loudness captions, site and support-mail
 * links, and an Acknowledgements button when a path is given. The default constructor looks the
 * file up with acknowledgementsFile and passes the result to the second constructor, which does
 * all the building. The window's height is computed once, at the end, from the wrapped lines at
 * that width.
 */
#include "Brimtone/Views/Main/AboutView.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Links.hpp"
#include "Brimtone/Model/SettingsDefaults.hpp"
#include "Brimtone/Views/Updates/ChannelBadge.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace brimtone {

namespace {
// The content column is 380 - 2 * 40 = 300 pixels wide; the link layout below is chosen against
// this.
constexpr int aboutWidth = 380;
constexpr int sideMargin = 40;

// Sets the colour through a style sheet using the colour's ARGB hex name, so a translucent colour
// such as Theme::primary(0.35) keeps its alpha.
QLabel* line(const QString& text, double size, const QColor& color, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(Theme::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
    return label;
}

// The URL and the title are HTML-escaped before they go into the anchor, because the label renders
// them as rich text. Clicks open the link outside the application.
QLabel* link(const QString& title, const QUrl& target) {
    auto* label = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: none\">%3</a>")
            .arg(QString::fromUtf8(target.toEncoded()).toHtmlEscaped(), Brand::accent().name(), title.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(true);
    label->setFont(Theme::font(13));
    return label;
}
}  // namespace

AboutView::AboutView(QWidget* parent) : AboutView(acknowledgementsFile(), parent) {}

AboutView::~AboutView() = default;

AboutView::AboutView(const QString& acknowledgements, QWidget* parent)
    : QWidget(parent), defaults_(std::make_unique<SettingsDefaults>()) {
    setWindowTitle(QStringLiteral("About Brimtone"));
    setFixedWidth(aboutWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sideMargin, 34, sideMargin, 26);
    layout->setSpacing(16);
    auto* icon = new QLabel;
    // Asks for a 112-pixel pixmap at the screen's device pixel ratio so the icon stays sharp on
    // high-density displays.
    icon->setPixmap(QGuiApplication::windowIcon().pixmap(QSize(112, 112), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* name = new QVBoxLayout;
    name->setSpacing(5);
    name->addWidget(line(QStringLiteral("Brimtone"), 26, Theme::primary(), QFont::Bold));
    const BuildInfo build = BuildInfo::current();
    version_ =
        line(QStringLiteral("Version %1 (%2)").arg(build.shortVersion(), build.buildNumber()), 13, Theme::secondary());
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Kept on one line so the channel badge stays beside the version.
    version_->setWordWrap(false);
    auto* versionLine = new QHBoxLayout;
    versionLine->setSpacing(6);
    versionLine->addStretch();
    versionLine->addWidget(version_);
    versionLine->addWidget(new ChannelBadge(*defaults_, this));
    versionLine->addStretch();
    name->addLayout(versionLine);
    layout->addLayout(name);
    layout->addWidget(line(
        QStringLiteral("Key, tempo, loudness and delivery checks for every file, analysed entirely on this computer."),
        13, Theme::secondary()));
    auto* privacy = new QVBoxLayout;
    privacy->setSpacing(4);
    auto* never = new QHBoxLayout;
    never->setSpacing(4);
    auto* lock = new QLabel;
    lock->setPixmap(Symbols::pixmap(QStringLiteral("lock.fill"), 10, Theme::primary(0.35), devicePixelRatioF()));
    never->addStretch();
    never->addWidget(lock);
    // The caption lines are a size below the callout lines, so each fits the column on one line.
    constexpr double captionSize = 10;
    QLabel* neverWords =
        line(QStringLiteral("Your audio never leaves this computer"), captionSize, Theme::primary(0.35));
    neverWords->setWordWrap(false);
    never->addWidget(neverWords);
    never->addStretch();
    privacy->addLayout(never);
    privacy->addWidget(line(QStringLiteral("Loudness per ITU-R BS.1770-4 and EBU\u00A0R\u00A0128"), captionSize,
                            Theme::primary(0.35)));
    layout->addLayout(privacy);
    // The site link shows only the host.
    QLabel* site = link(Links::website().host(), Links::website());
    QLabel* mail = link(Links::supportAddress(),
                        Links::mail(QStringLiteral("Brimtone"), QStringLiteral("\n\n") + Links::versionLine()));
    // Side by side when they fit the column, else one above the other, never cut.
    constexpr int linkSpacing = 18;
    const int column = aboutWidth - 2 * sideMargin;
    // For example, two links measuring 130 pixels each need 130 + 18 + 130 = 278 ≤ 300 and sit
    // side by side; at 150 each they need 318, so they stack.
    QBoxLayout* links = site->sizeHint().width() + linkSpacing + mail->sizeHint().width() <= column
                            ? static_cast<QBoxLayout*>(new QHBoxLayout)
                            : static_cast<QBoxLayout*>(new QVBoxLayout);
    // 18 pixels apart when side by side, 4 when stacked.
    links->setSpacing(links->direction() == QBoxLayout::LeftToRight ? linkSpacing : 4);
    links->setContentsMargins(0, 2, 0, 0);
    for (QLabel* label : {site, mail}) {
        label->setAlignment(Qt::AlignCenter);
        links->addWidget(label, 0, Qt::AlignHCenter);
    }
    layout->addLayout(links);
    // With an empty path no button is made, and acknowledgementsButton returns nullptr.
    if (!acknowledgements.isEmpty()) {
        acknowledgements_ = new QPushButton(QStringLiteral("Acknowledgements"));
        acknowledgements_->setFlat(true);
        acknowledgements_->setToolTip(QStringLiteral("Open-source software in Brimtone and its licences"));
        connect(acknowledgements_, &QPushButton::clicked, this,
                [acknowledgements] { QDesktopServices::openUrl(QUrl::fromLocalFile(acknowledgements)); });
        layout->addWidget(acknowledgements_, 0, Qt::AlignHCenter);
    }
    // The height follows the wrapped lines at the fixed width.
    resize(width(), layout->heightForWidth(width()));
}

QString AboutView::versionText() const { return version_->text(); }

// Tries the program's folder first, then ../share/brimtone relative to it. The first candidate
// that is a regular file is returned as a canonical path, with symbolic links and ".." resolved;
// an empty string means neither exists.
QString AboutView::acknowledgementsFile() {
    const QDir program(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {program.filePath(QStringLiteral("Acknowledgements.txt")),
                                     program.filePath(QStringLiteral("../share/brimtone/Acknowledgements.txt"))})
        if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
    return {};
}

}  // namespace brimtone
