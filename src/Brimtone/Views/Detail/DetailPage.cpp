#include "Brimtone/Views/Detail/DetailPage.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"
#include "Brimtone/Views/Detail/AuditionRow.hpp"
#include "Brimtone/Views/Detail/HeadlineReadings.hpp"
#include "Brimtone/Views/Detail/InsightPanels.hpp"
#include "Brimtone/Views/Detail/PlayerRow.hpp"
#include "Brimtone/Views/Detail/ReadingLabel.hpp"
#include "Brimtone/Views/Detail/StatePanels.hpp"

#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <string_view>

namespace brimtone {

namespace {

class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(16, 0, -16, 0), Theme::primary(0.12));
    }
};

// A title is cut to its first and last few thousand characters, more than
// any header shows, before it is decoded and elided: a name of megabytes
// costs what a long one does.
constexpr std::size_t titleEndsKept = 2000;

// The file's name without its extension, as std::filesystem::path::stem
// reads it, but without copying the name.
std::string_view stemOf(std::string_view path) {
    std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
    if (name == "." || name == "..") return name;
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

QString titleOf(const Track& track) {
    const std::string_view name = stemOf(track.url().native());
    const auto decode = [](std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); };
    // A character is at most four bytes; a cut through one decodes as U+FFFD
    // on the cut's side, which the characters kept leave out.
    const std::size_t bytesKept = 4 * titleEndsKept + 4;
    QString head;
    QString tail;
    if (name.size() <= 2 * bytesKept) {
        head = tail = decode(name);
        if (std::size_t(head.size()) <= 2 * titleEndsKept + 1) return head;
    } else {
        head = decode(name.substr(0, bytesKept));
        tail = decode(name.substr(name.size() - bytesKept));
    }
    head.truncate(qsizetype(titleEndsKept));
    tail = tail.right(qsizetype(titleEndsKept));
    if (head.back().isHighSurrogate()) head.chop(1);  // never half a character
    if (tail.front().isLowSurrogate()) tail.remove(0, 1);
    return head + QChar(0x2026) + tail;
}

}  // namespace

// ---- Header ------------------------------------------------------------------------------

DetailHeader::DetailHeader(const DetailActions& actions, QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      title_(new QLabel(this)),
      metadata_(new QLabel(this)),
      copy_(new RoundIconButton(QStringLiteral("doc.on.doc"),
                                tooltip(QStringLiteral("Copy readings"), CommandId::copyReadings), this)),
      reveal_(new RoundIconButton(QStringLiteral("folder"),
                                  tooltip(QStringLiteral("Show in Folder"), CommandId::showInFolder), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 0);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont titleFont = Typeface::font(22, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    title_->setFont(titleFont);
    // A file's name and its tags are shown as they are, never as markup.
    title_->setTextFormat(Qt::PlainText);
    metadata_->setTextFormat(Qt::PlainText);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title_->setMinimumWidth(40);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    metadata_->setFont(Typeface::font(Typeface::TextSize::callout));
    QPalette p = metadata_->palette();
    p.setColor(QPalette::WindowText, Theme::secondary());
    metadata_->setPalette(p);
    metadata_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title_);
    texts->addWidget(metadata_);
    row->addLayout(texts, 1);
    row->addSpacing(16);
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    row->addWidget(reveal_, 0, Qt::AlignVCenter);
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        if (track_ && actions_.copyReadings) actions_.copyReadings(track_->id());
    });
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (track_ && actions_.revealInFolder) actions_.revealInFolder(track_->id());
    });
}

void DetailHeader::setTrack(Track* track) {
    track_ = track;
    fullTitle_ = track ? oneLine(titleOf(*track)) : QString();
    const bool missing = track && track->is<Track::Missing>();
    fullMetadata_ = !track ? QString() : missing ? QStringLiteral("Missing") : track->metadataLine();
    copy_->setEnabled(track && track->is<Track::Done>());
    reveal_->setEnabled(track && !missing);
    elide();
}

QString DetailHeader::title() const { return fullTitle_; }
QString DetailHeader::metadata() const { return fullMetadata_; }

void DetailHeader::elide() {
    title_->setText(QFontMetricsF(title_->font()).elidedText(fullTitle_, Qt::ElideMiddle, title_->width()));
    title_->setToolTip(title_->text() == fullTitle_ ? QString() : plainToolTip(fullTitle_));
    // The metadata line ends in an ellipsis where it is cut, never in half a
    // character; the whole line is in its tooltip.
    metadata_->setText(QFontMetricsF(metadata_->font()).elidedText(fullMetadata_, Qt::ElideRight, metadata_->width()));
    metadata_->setToolTip(metadata_->text() == fullMetadata_ ? QString() : plainToolTip(fullMetadata_));
}

void DetailHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

// ---- Page ------------------------------------------------------------------------------------

DetailPage::DetailPage(Player& player, DetailActions actions, QWidget* parent)
    : QScrollArea(parent), player_(&player), actions_(std::move(actions)), home_(QDir::homePath()) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The page scrolls up and down only: every block narrows or wraps to the
    // width it is given, down to the smallest window beside the widest sidebar.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget;
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget;
    column_->setMaximumWidth(maximumPageWidth);
    // Up to 1040 pt wide and centred in a wide area; the whole width of a
    // narrow one: the space beside it is only what the column cannot take.
    centring->addStretch(0);
    centring->addWidget(column_, 1);
    centring->addStretch(0);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(16, 8, 16, 16);
    columnLayout_->setSpacing(8);

    header_ = new DetailHeader(actions_);
    columnLayout_->addWidget(header_);

    playerPanel_ = new PanelFrame;
    playerRow_ = new PlayerRow(&player);
    auto* rowBox = new QWidget;
    auto* rowLayout = new QVBoxLayout(rowBox);
    rowLayout->setContentsMargins(16, 16, 16, 8);
    rowLayout->addWidget(playerRow_);
    playerPanel_->contentLayout()->addWidget(rowBox);
    earChecksBox_ = new QWidget;
    auto* earLayout = new QVBoxLayout(earChecksBox_);
    earLayout->setContentsMargins(16, 0, 16, 16);
    earChecks_ = new EarChecks(&player);
    earLayout->addWidget(earChecks_);
    playerPanel_->contentLayout()->addWidget(earChecksBox_);
    divider_ = new Divider;
    playerPanel_->contentLayout()->addWidget(divider_);
    columnLayout_->addWidget(playerPanel_);

    headlinePanel_ = new PanelFrame;
    headline_ = new HeadlineReadings(&player);
    headlinePanel_->contentLayout()->addWidget(headline_);
    columnLayout_->addWidget(headlinePanel_);
    insights_ = new InsightPanels(&player, actions_);
    columnLayout_->addWidget(insights_);
    columnLayout_->addStretch(1);

    setWidget(canvas);
    // Every reading of the page stands in the column from here on.
    for (ReadingLabel* label : column_->findChildren<ReadingLabel*>())
        connect(label, &ReadingLabel::selectionChanged, this, &DetailPage::readingSelectionChanged);
    connect(&MotionSetting::shared(), &MotionSetting::reduceMotionChanged, this, &DetailPage::updateRolls);
    setTrack(nullptr);
}

DetailPage::~DetailPage() {
    for (const auto& c : std::as_const(trackConnections_)) disconnect(c);
}

void DetailPage::setTrack(Track* track) {
    for (const auto& c : std::as_const(trackConnections_)) disconnect(c);
    trackConnections_.clear();
    const bool another = track != track_;
    track_ = track;
    if (track) {
        for (auto signal :
             {&Track::stateChanged, &Track::tempoFactorChanged, &Track::urlChanged, &Track::fileSizeChanged})
            trackConnections_ << connect(track, signal, this, &DetailPage::refresh);
    }
    if (another) {
        // A reading selected on one file is not the next file's, even where
        // the next one reads the same.
        for (ReadingLabel* label : column_->findChildren<ReadingLabel*>()) label->clearSelection();
        delete failure_;
        failure_ = nullptr;
        delete missing_;
        missing_ = nullptr;
        // From one file to the next the page keeps the blocks both show, so
        // only a block that comes in plays its entrance; without a file the
        // page is gone and the next file is shown afresh.
        if (!track) shape_ = Shape::none;
    }
    updateRolls();
    refresh();
    if (another && track) {
        // Once the page has been drawn for this file its numbers roll.
        QTimer::singleShot(0, this, [this, id = track->id()] {
            shownID_ = id;
            updateRolls();
        });
    }
}

bool DetailPage::copySelectedReading() const {
    const ReadingLabel* selected = ReadingLabel::selectedIn(column_);
    if (!selected || !track_) return false;
    selected->copy();
    return true;
}

bool DetailPage::hasSelectedReading() const { return track_ && ReadingLabel::selectedIn(column_); }

void DetailPage::updateRolls() {
    rolls_ = track_ && shownID_ == track_->id() && !Motion::reduceMotion();
    headline_->setRolls(rolls_);
    insights_->setRolls(rolls_);
}

void DetailPage::refresh() {
    Track* track = track_;
    column_->setVisible(track != nullptr);
    header_->setTrack(track);
    playerRow_->setTrack(track);
    if (!track) return;
    const auto result = track->result();
    rebuildStatePanel();
    if (shape_ == Shape::readings) {
        earChecks_->setTrack(track, result);
        headline_->setTrack(track, result);
        insights_->setResult(result);
    }
}

void DetailPage::rebuildStatePanel() {
    Track& track = *track_;
    Shape shape = Shape::readings;
    if (track.is<Track::Failed>()) shape = Shape::failed;
    else if (track.is<Track::Missing>()) shape = Shape::missing;
    const bool firstShow = shape_ == Shape::none;
    const bool readingsBack = shape == Shape::readings && shape_ != Shape::readings;
    // A failure panel is made again for each failure; a missing panel for each file.
    const bool panelStands = shape == Shape::readings || (shape == Shape::missing && missing_);
    if (shape == shape_ && panelStands) return;

    delete failure_;
    failure_ = nullptr;
    delete missing_;
    missing_ = nullptr;
    earChecksBox_->setVisible(shape == Shape::readings);
    divider_->setVisible(shape != Shape::readings);
    headlinePanel_->setVisible(shape == Shape::readings);
    insights_->setVisible(shape == Shape::readings);
    if (shape == Shape::failed) {
        failure_ = new FailurePanel(track, std::get<Track::Failed>(track.state()).failure, actions_);
        playerPanel_->contentLayout()->addWidget(failure_);
    } else if (shape == Shape::missing) {
        missing_ = new MissingPanel(track, actions_, home_);
        playerPanel_->contentLayout()->addWidget(missing_);
    }
    shape_ = shape;
    if (firstShow) {
        entrance(header_, 0);
        entrance(playerPanel_, 1);
    }
    if (readingsBack) {
        headlinePanel_->setProperty("brimtoneEntered", false);
        insights_->setProperty("brimtoneEntered", false);
        entrance(headlinePanel_, 2);
        entrance(insights_, 3);
    }
}

}  // namespace brimtone
