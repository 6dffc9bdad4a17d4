/*
 * Builds the General settings tab as a SettingsForm with four sections, and writes each choice to
 * Preferences as soon as it changes. The combo boxes and the checkbox take their values from
 * Preferences before their signals are connected, so filling them stores nothing. All cache work
 * goes through CacheAccess: measure and clear run on its inBackground runner. Their results come
 * back as queued calls on the application object, checked against a QPointer to the tab and
 * against the showing_ counter. showEvent starts a measurement, hideEvent invalidates any
 * measurement in flight, and clearCache measures again once clearing finishes.
 */
#include "Brimtone/Views/Settings/GeneralSettings.hpp"

#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "Brimtone/Platform/SystemFormat.hpp"
#include "Brimtone/Views/Settings/SettingsForm.hpp"
#include "BrimtoneCore/SignalStack.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace brimtone {

GeneralSettings::CacheAccess GeneralSettings::CacheAccess::of(const Library& library) {
    // The lambdas capture this local AnalysisCache by copy, so they do not rely on the Library
    // reference after this returns.
    const AnalysisCache cache = library.cache();
    return {[cache] { return cache.usage(); }, [cache] { cache.clear(); },
            [](std::function<void()> job) {
                QThreadPool::globalInstance()->start([job = std::move(job)] {
                    // Runs on the pool thread itself, before the job does.
                    SignalStack::ensureForThisThread();
                    job();
                });
            }};
}

GeneralSettings::GeneralSettings(Library& library, CacheAccess cache, QWidget* parent)
    : QWidget(parent), library_(library), cache_(std::move(cache)) {
    using namespace SettingsText;
    auto* form = SettingsForm::filling(this);

    auto* analysis = form->addSection(
        QStringLiteral("Analysis"),
        QString::fromUtf8("Half- and double-time readings are equally valid to a computer. Automatic reports tempos "
                          "between 78 and 152 BPM where it can, and names the other reading as a runner-up. Choose a "
                          "range to report inside it instead, such as 100\u2013200 for drum & bass."));
    tempoRange_ = new QComboBox;
    tempoRange_->setAccessibleName(QStringLiteral("Tempo range"));
    for (TempoRangePreset preset : allTempoRangePresets) tempoRange_->addItem(toQString(title(preset)));
    // The enum's value is used as the row index, so the order of allTempoRangePresets must match
    // the enum's order. This runs before the connect below, so the initial selection neither
    // stores a value nor calls tempoRangeChanged.
    tempoRange_->setCurrentIndex(static_cast<int>(Preferences::tempoRangeChoice()));
    analysis->addRow(QStringLiteral("Tempo range"), tempoRange_);

    auto* files = form->addSection(
        QStringLiteral("Files"),
        QString::fromUtf8("Readings are kept on this computer, so files you\u2019ve analysed before open instantly. A "
                          "file is analysed again when it changes. Clearing them never touches your audio."));
    remembersFiles_ = checkbox(QStringLiteral("Remember files between launches"));
    remembersFiles_->setChecked(Preferences::remembersFiles());
    files->addRow(remembersFiles_, nullptr);

    auto* cacheLabel = new QWidget;
    auto* cacheLines = new QVBoxLayout(cacheLabel);
    cacheLines->setContentsMargins(0, 0, 0, 0);
    cacheLines->setSpacing(1);
    cacheLines->addWidget(label(QStringLiteral("Cached readings"), body(), Theme::primary()));
    cacheLine_ = label(cacheDescription(std::nullopt), footnote(), Theme::secondary());
    cacheLine_->setObjectName(QStringLiteral("cacheDescription"));
    cacheLines->addWidget(cacheLine_);
    clear_ = new QPushButton(QStringLiteral("Clear Cached Readings"));
    // Stays disabled until a measurement reports at least one entry; the label meanwhile reads
    // "Measuring…" because it was given nullopt.
    clear_->setEnabled(false);
    files->addRow(cacheLabel, clear_);

    auto* display = form->addSection(QStringLiteral("Display"));
    notation_ = new QComboBox;
    notation_->setAccessibleName(QStringLiteral("Sidebar shows"));
    for (KeyNotation notation : allKeyNotations) notation_->addItem(toQString(title(notation)));
    notation_->setCurrentIndex(static_cast<int>(Preferences::keyNotation()));
    display->addRow(QStringLiteral("Sidebar shows"), notation_);

    auto* privacy = form->addSection(QStringLiteral("Privacy"));
    auto* note = new QWidget;
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(0, 6, 0, 6);
    noteRow->setSpacing(8);
    auto* shield = new QLabel;
    shield->setPixmap(Symbols::pixmap(QStringLiteral("lock.shield"), 16, Brand::good(), devicePixelRatioF()));
    noteRow->addWidget(shield, 0, Qt::AlignTop);
    auto* words = label(QString::fromUtf8("Your audio is analysed on this computer and never uploaded. Brimtone only "
                                          "goes online for updates (its own and its plug-ins\u2019): no account, no "
                                          "analytics."),
                        body(), Theme::primary());
    words->setWordWrap(true);
    noteRow->addWidget(words, 1);
    privacy->addRow(note, nullptr);

    connect(tempoRange_, &QComboBox::currentIndexChanged, this, &GeneralSettings::chooseTempoRange);
    connect(remembersFiles_, &QCheckBox::toggled, this, &GeneralSettings::chooseRemembersFiles);
    connect(clear_, &QPushButton::clicked, this, &GeneralSettings::clearCache);
    // The key notation needs no Library call, so it is stored inline. Index -1 only comes when the
    // combo has no selection, and it is skipped so it never indexes the array.
    connect(notation_, &QComboBox::currentIndexChanged, this, [](int index) {
        if (index < 0) return;
        Preferences::store(Preferences::keyNotationKey,
                           toQString(rawValue(allKeyNotations[static_cast<std::size_t>(index)])));
    });
}

QString GeneralSettings::cacheDescription(const std::optional<AnalysisCache::Usage>& usage) {
    if (!usage) return QString::fromUtf8("Measuring\u2026");
    // An empty cache shows no byte count, even if bytes is nonzero.
    if (usage->entries == 0) return QStringLiteral("None yet");
    // For example, 1234 entries in an English locale give "1,234 files · " followed by
    // SystemFormat::fileBytes of the byte count; exactly 1 entry uses the singular "file".
    return QLocale().toString(static_cast<qlonglong>(usage->entries)) +
           (usage->entries == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QString::fromUtf8(" \u00B7 ") +
           SystemFormat::fileBytes(usage->bytes);
}

void GeneralSettings::chooseTempoRange(int index) {
    // A negative index means no selection; it would wrap when cast to size_t.
    if (index < 0) return;
    Preferences::store(Preferences::tempoRangeKey,
                       toQString(rawValue(allTempoRangePresets[static_cast<std::size_t>(index)])));
    library_.tempoRangeChanged();
}

void GeneralSettings::chooseRemembersFiles(bool on) {
    Preferences::store(Preferences::remembersFilesKey, on);
    // Branches on the stored value read back from Preferences rather than on the toggled value.
    if (Preferences::remembersFiles()) library_.saveNow(false);
    else library_.store().remove();
}

void GeneralSettings::measureCache() {
    // The widget is only looked at back on the main thread; a measurement
    // for a tab that was left, or is gone, changes nothing.
    cache_.inBackground([measure = cache_.measure, widget = QPointer(this), showing = showing_] {
        const AnalysisCache::Usage usage = measure();
        QMetaObject::invokeMethod(
            qApp,
            [widget, showing, usage] {
                // The QPointer check runs on the main thread, where the tab could have been
                // deleted while measuring ran.
                if (widget && widget->showing_ == showing) widget->setCached(usage);
            },
            Qt::QueuedConnection);
    });
}

void GeneralSettings::clearCache() {
    cache_.inBackground([clear = cache_.clear, widget = QPointer(this)] {
        clear();
        QMetaObject::invokeMethod(
            qApp,
            [widget] {
                // Unlike measureCache, this callback does not check showing_. The follow-up
                // measurement captures whatever the counter holds when it starts.
                if (widget) widget->measureCache();
            },
            Qt::QueuedConnection);
    });
}

void GeneralSettings::setCached(AnalysisCache::Usage usage) {
    cached_ = usage;
    cacheLine_->setText(cacheDescription(cached_));
    // cached_ only changes here, so cached() stays nullopt until the first measurement arrives.
    clear_->setEnabled(usage.entries > 0);
}

void GeneralSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Measures again on every show, so the figure reflects changes made while the tab was hidden.
    measureCache();
}

void GeneralSettings::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Any measurement started while the tab was showing now carries a stale counter value.
    ++showing_;
}

}  // namespace brimtone
