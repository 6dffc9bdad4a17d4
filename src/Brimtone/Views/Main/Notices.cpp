#include "Brimtone/Views/Main/Notices.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Diagnostics/CrashWatch.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/Library.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace brimtone {

namespace {
QPushButton* linkButton(const QString& title) {
    auto* button = new QPushButton(escapeMnemonics(title));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(Brand::accent().name()));
    return button;
}

QHBoxLayout* capsuleLayout(QWidget* widget, int right) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(16, 10, right, 10);
    layout->setSpacing(8);
    widget->setFont(Theme::font(13));
    return layout;
}
}  // namespace

NoticeBanner::NoticeBanner(Library& library, Scheduler& scheduler, Reveal reveal, QWidget* parent)
    : QWidget(parent),
      library_(library),
      scheduler_(scheduler),
      revealFile_(std::move(reveal)),
      symbol_(new QLabel),
      text_(new QLabel),
      reveal_(linkButton(QStringLiteral("Show in Folder"))) {
    setObjectName(QStringLiteral("noticeBanner"));
    auto* layout = capsuleLayout(this, 16);
    layout->addWidget(symbol_);
    layout->addWidget(text_);
    layout->addWidget(reveal_);
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (library_.noticeFile() && revealFile_) revealFile_(*library_.noticeFile());
    });
    connect(&library_, &Library::noticeChanged, this, &NoticeBanner::refresh);
    connect(&library_, &Library::noticeFileChanged, this, &NoticeBanner::refresh);
    refresh();
}

NoticeBanner::~NoticeBanner() = default;

QString NoticeBanner::text() const { return library_.notice().value_or(QString()); }

void NoticeBanner::refresh() {
    const auto& notice = library_.notice();
    if (!notice) {
        wait_.reset();
        waitingFor_.reset();
        hide();
        return;
    }
    const bool hasFile = library_.noticeFile().has_value();
    symbol_->setPixmap(Symbols::pixmap(hasFile ? QStringLiteral("checkmark.circle") : QStringLiteral("info.circle"), 15,
                                       Theme::primary(), devicePixelRatioF()));
    text_->setText(*notice);
    reveal_->setVisible(hasFile);
    // The same notice set again keeps its running wait; a new one starts its own.
    const std::pair<QString, bool> key{*notice, hasFile};
    if (waitingFor_ != key) {
        waitingFor_ = key;
        wait_ = scheduler_.after(hasFile ? fileWait : plainWait, [this] { library_.setNotice(std::nullopt); });
    }
    adjustSize();
    show();
}

void NoticeBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlassSurface(painter, capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}

CrashPrompt::CrashPrompt(AppModel& model, CrashWatch& crashes, QWidget* parent)
    : QWidget(parent),
      model_(model),
      crashes_(crashes),
      text_(new QLabel),
      send_(linkButton(QStringLiteral("Send Report\u2026"))),
      notNow_(new QPushButton) {
    setObjectName(QStringLiteral("crashPrompt"));
    auto* layout = capsuleLayout(this, 12);
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("ladybug"), 15, Theme::secondary(), devicePixelRatioF()));
    layout->addWidget(symbol);
    layout->addWidget(text_);
    layout->addWidget(send_);
    notNow_->setIcon(Symbols::icon(QStringLiteral("xmark"), Theme::secondary()));
    notNow_->setFlat(true);
    notNow_->setToolTip(QStringLiteral("Not now: Brimtone won\u2019t bring this crash up again"));
    notNow_->setAccessibleName(QStringLiteral("Not Now"));
    layout->addWidget(notNow_);
    connect(send_, &QPushButton::clicked, this, [this] {
        if (const auto report = crashes_.pending()) {
            model_.openFeedback(FeedbackKind::problem, *report);
            crashes_.dismiss();
        }
    });
    connect(notNow_, &QPushButton::clicked, &crashes_, &CrashWatch::dismiss);
    connect(&crashes_, &CrashWatch::pendingChanged, this, &CrashPrompt::refresh);
    refresh();
}

QString CrashPrompt::text() const { return text_->text(); }

void CrashPrompt::refresh() {
    const auto& pending = crashes_.pending();
    setVisible(pending.has_value());
    text_->setText(pending ? QString::fromStdString(pending->headline()) + QLatin1Char('.') : QString());
    adjustSize();
}

void CrashPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlassSurface(painter, capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}

}  // namespace brimtone
