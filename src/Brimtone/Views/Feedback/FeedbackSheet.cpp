/*
 * Builds a modal feedback dialog and keeps it in step with a FeedbackSheetModel. Every control
 * writes the model's form through model_.edit, and the model's changed and stateChanged signals
 * call refresh, which pushes the form back into the controls. The constructor builds all widgets
 * once: makeForm adds the kind segments and a stack of per-kind fields, then the email, details
 * toggle, what's-sent preview, problem line and buttons. While refresh writes the controls it sets
 * refreshing_, so their change signals do not echo back into the model. It switches the stacked
 * pages last, so each stack takes the height of the page it shows.
 */
#include "Brimtone/Views/Feedback/FeedbackSheet.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "Brimtone/Platform/SystemFormat.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brimtone {

namespace {

// The sheet's outer width; after 24 pixels of padding on each side the pages get 520 - 2 * 24 =
// 472.
constexpr int sheetWidth = 520;
constexpr int sheetPadding = 24;
constexpr int itemSpacing = 16;

QLabel* plainLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);  // file names and messages are never markup
    return label;
}

// Dims the label by painting it with the palette's placeholder-text role, and returns it so the
// helpers nest, as in secondary(caption(plainLabel(...))).
QLabel* secondary(QLabel* label) {
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Scales the label's current font to 85%, so 13 pt becomes 11.05 pt.
QLabel* caption(QLabel* label) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// The shared small section caption: upper-cased, semibold, spaced out.
QLabel* sectionCaption(const QString& text) {
    // The font is read back after caption has shrunk it, so the weight and letter spacing apply to
    // the smaller size.
    QLabel* label = secondary(caption(plainLabel(text.toUpper())));
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label->setFont(font);
    return label;
}

// A column of items with the sheet's spacing, flush with its owner's edges.
QVBoxLayout* itemColumn(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(itemSpacing);
    return column;
}

// Shows one page and lets the stack take that page's height, not the tallest one's.
void showPage(QStackedWidget* stack, int index) {
    // A page whose vertical policy is Ignored adds nothing to the stack's size hint, so only the
    // chosen page's height counts. Every page is reset on each call because the page shown before
    // still has Preferred.
    for (int i = 0; i < stack->count(); ++i)
        stack->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                        i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    stack->setCurrentIndex(index);
    stack->updateGeometry();  // the enclosing layout caches the stack's old size hint
}

// The same text serves the found key and every right-key combo entry, so both columns read alike.
QString keyTitle(const MusicalKey& key) { return toQString(key.camelot().description() + " · " + key.name()); }

}  // namespace

// Built once, on the first call, as a function-local static. stable_sort keeps MusicalKey::all()'s
// order among keys whose camelot values compare equal. Right-key combo indices are this array's
// positions plus 2, in both directions.
const std::array<MusicalKey, 24>& FeedbackSheet::keysAroundTheWheel() {
    static const std::array<MusicalKey, 24> keys = [] {
        std::array<MusicalKey, 24> sorted = MusicalKey::all();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const MusicalKey& a, const MusicalKey& b) { return a.camelot() < b.camelot(); });
        return sorted;
    }();
    return keys;
}

// Only a reference to the model is kept in model_, so the model must outlive the sheet. The form
// is page 0 of pages_ and the thanks is page 1, which refresh relies on.
FeedbackSheet::FeedbackSheet(FeedbackSheetModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle("Send Feedback");
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    // The sheet is always as tall as what it shows, and 520 wide.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    layout->setSpacing(itemSpacing);

    title_ = plainLabel("Send Feedback");
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    layout->addWidget(title_);

    pages_ = new QStackedWidget;
    // Fixing the stack at 472 fixes the dialog at 520, because the fixed-size layout adds 24 of
    // padding on each side.
    pages_->setFixedWidth(sheetWidth - 2 * sheetPadding);
    pages_->addWidget(makeForm());
    auto* thanksPage = new QWidget;
    auto* thanksLayout = itemColumn(thanksPage);
    // Left empty here; refresh fills it with wording that depends on the feedback kind.
    thanks_ = secondary(plainLabel());
    thanks_->setWordWrap(true);
    thanksLayout->addWidget(thanks_);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch();
    done_ = new QPushButton("Done");
    done_->setObjectName("done");
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    doneRow->addWidget(done_);
    thanksLayout->addLayout(doneRow);
    thanksLayout->addStretch();
    pages_->addWidget(thanksPage);
    layout->addWidget(pages_);

    // Both model signals redraw the whole sheet. The first refresh fills the controls before the
    // sheet is ever shown.
    connect(&model_, &FeedbackSheetModel::changed, this, &FeedbackSheet::refresh);
    connect(&model_, &FeedbackSheetModel::stateChanged, this, &FeedbackSheet::refresh);
    refresh();
}

// All three boxes write the same form.text, so words typed under one kind are still there after
// switching kinds. The height is fixed at the minimum plus 12, so 56 gives 68. Tab moves focus
// instead of typing a tab.
QPlainTextEdit* FeedbackSheet::makeMessageBox(const QString& placeholder, int minimumHeight) {
    auto* box = new QPlainTextEdit;
    box->setPlaceholderText(placeholder);
    box->setMinimumHeight(minimumHeight);
    box->setFixedHeight(minimumHeight + 12);
    box->setTabChangesFocus(true);
    connect(box, &QPlainTextEdit::textChanged, this, [this, box] {
        // refresh's setPlainText also emits textChanged; without this guard that echo would write
        // the model again in the middle of a refresh.
        if (refreshing_) return;
        model_.edit([&](FeedbackForm& form) { form.text = box->toPlainText().toStdString(); });
    });
    return box;
}

// field points to a bool member of FeedbackForm, so one helper serves attachCrash,
// includeUnreadable and includeDetails. toggled also fires for refresh's setChecked, hence the
// guard.
QCheckBox* FeedbackSheet::makeToggle(const char* name, const QString& title, bool FeedbackForm::*field) {
    auto* toggle = new QCheckBox(escapeMnemonics(title));
    toggle->setObjectName(name);
    connect(toggle, &QCheckBox::toggled, this, [this, field](bool on) {
        if (!refreshing_) model_.edit([&](FeedbackForm& form) { form.*field = on; });
    });
    return toggle;
}

QWidget* FeedbackSheet::subtitled(QCheckBox* toggle, QLabel* subtitle) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(toggle);
    // Under the toggle's title, not under its box.
    const int indent = toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       toggle->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    subtitle->setContentsMargins(indent, 0, 0, 0);
    column->addWidget(secondary(caption(subtitle)));
    return row;
}

// Returns readingPages_ with the fields at page 0 and the select-a-file prompt at page 1. refresh
// shows page 0 only when the form's track has a result.
QWidget* FeedbackSheet::makeReadingFields() {
    readingPages_ = new QStackedWidget;

    auto* fields = new QWidget;
    auto* column = itemColumn(fields);
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    fileName_ = plainLabel();
    fileName_->setObjectName("fileName");
    QFont headline = fileName_->font();
    headline.setBold(true);
    fileName_->setFont(headline);
    metadata_ = secondary(caption(plainLabel()));
    header->addWidget(fileName_);
    header->addWidget(metadata_);
    column->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->addWidget(sectionCaption("Brimtone read"), 0, 1);
    grid->addWidget(sectionCaption("Right answer"), 0, 2);
    grid->addWidget(secondary(plainLabel("Key")), 1, 0, Qt::AlignRight);
    grid->addWidget(secondary(plainLabel("Tempo")), 2, 0, Qt::AlignRight);
    // A fixed-width font, so the digits of found tempos line up.
    const QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    foundKey_ = plainLabel();
    foundKey_->setObjectName("foundKey");
    foundKey_->setMinimumWidth(130);
    foundTempo_ = plainLabel();
    foundTempo_->setObjectName("foundTempo");
    foundKey_->setFont(digits);
    foundTempo_->setFont(digits);
    grid->addWidget(foundKey_, 1, 1);
    grid->addWidget(foundTempo_, 2, 1);
    rightKey_ = new QComboBox;
    rightKey_->setObjectName("rightKey");
    rightKey_->setAccessibleName("Right key");
    rightKey_->setFixedWidth(180);
    // Index 0 means no correction and index 1 is the separator, so keys start at index 2: index 2
    // is keysAroundTheWheel()[0].
    rightKey_->addItem("Key is right");
    rightKey_->insertSeparator(1);
    for (const MusicalKey& key : keysAroundTheWheel()) rightKey_->addItem(keyTitle(key));
    connect(rightKey_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (refreshing_) return;
        model_.edit([&](FeedbackForm& form) {
            // Resetting first means that picking index 0 clears any earlier correction.
            form.rightKey.reset();
            if (index >= 2) form.rightKey = keysAroundTheWheel()[static_cast<std::size_t>(index - 2)];
        });
    });
    grid->addWidget(rightKey_, 1, 2);
    auto* tempoRow = new QHBoxLayout;
    tempoRow->setSpacing(4);
    rightTempo_ = new QLineEdit;
    rightTempo_->setObjectName("rightTempo");
    rightTempo_->setPlaceholderText("Tempo is right");
    rightTempo_->setFixedWidth(130);
    // textEdited fires only for the user's edits, not for refresh's setText, so no refreshing_
    // guard is needed. The raw text is stored and checked later by validRightTempo.
    connect(rightTempo_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.edit([&](FeedbackForm& form) { form.rightTempo = text.toStdString(); });
    });
    tempoRow->addWidget(rightTempo_);
    tempoRow->addWidget(secondary(plainLabel("BPM")));
    tempoRow->addStretch();
    grid->addLayout(tempoRow, 2, 2);
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);

    // Shown by refresh only when the typed tempo is non-empty and fails validRightTempo.
    tempoHint_ = secondary(caption(plainLabel("A tempo between 20 and 400 BPM, like 140 or 87.5.")));
    tempoHint_->setObjectName("tempoHint");
    column->addWidget(tempoHint_);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(plainLabel("How do you know?"));
    source_ = new QComboBox;
    source_->setObjectName("source");
    // Combo index i stands for allReadingSources[i]; refresh maps back by the same position.
    for (ReadingSource source : allReadingSources) source_->addItem(toQString(label(source)));
    source_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(source_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The combo reports -1 when it has no current item, which has no source to store.
        if (refreshing_ || index < 0) return;
        model_.edit([&](FeedbackForm& form) { form.source = allReadingSources[static_cast<std::size_t>(index)]; });
    });
    sourceRow->addWidget(source_);
    sourceRow->addStretch();
    column->addLayout(sourceRow);

    messageBoxes_[0] = makeMessageBox("Anything else? (optional)", 56);
    column->addWidget(messageBoxes_[0]);
    column->addWidget(
        secondary(caption(plainLabel("The file’s name and Brimtone’s readings go with it, never the audio."))));
    readingPages_->addWidget(fields);

    auto* ask =
        secondary(plainLabel("Select one analysed file in the list, then press Feedback again to report its reading."));
    ask->setObjectName("selectOneFile");
    ask->setWordWrap(true);
    ask->setAlignment(Qt::AlignCenter);
    ask->setMinimumHeight(120);
    readingPages_->addWidget(ask);
    return readingPages_;
}

// The problem box starts with no placeholder and the unreadable toggle with no title; refresh sets
// both, from attachCrash and from the number of unreadable files.
QWidget* FeedbackSheet::makeProblemFields() {
    auto* fields = new QWidget;
    auto* column = itemColumn(fields);
    messageBoxes_[1] = makeMessageBox({}, 120);
    column->addWidget(messageBoxes_[1]);

    attachCrash_ = makeToggle("attachCrash", "Attach the crash report", &FeedbackForm::attachCrash);
    crashSubtitle_ = plainLabel();
    crashRow_ = subtitled(attachCrash_, crashSubtitle_);
    column->addWidget(crashRow_);

    includeUnreadable_ = makeToggle("includeUnreadable", {}, &FeedbackForm::includeUnreadable);
    unreadableRow_ = subtitled(includeUnreadable_, plainLabel("Their format, size and the error, not their names"));
    column->addWidget(unreadableRow_);
    column->addStretch();
    return fields;
}

QWidget* FeedbackSheet::makeForm() {
    auto* page = new QWidget;
    auto* column = itemColumn(page);

    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(0);
    kinds_ = new QButtonGroup(this);
    // The titles follow allFeedbackKinds by position, and each button's group id is that position.
    // idClicked and refresh use the id to map between buttons, kinds and kindFields_ pages.
    const std::array<const char*, 3> kindTitles{"Wrong Reading", "Problem", "Idea"};
    QList<QAbstractButton*> segments;
    for (std::size_t i = 0; i < allFeedbackKinds.size(); ++i) {
        auto* segment = new QToolButton;
        segment->setText(escapeMnemonics(kindTitles[i]));
        segments << segment;
        segment->setAccessibleName(QString("About: ") + kindTitles[i]);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        kinds_->addButton(segment, static_cast<int>(i));
        kindRow->addWidget(segment);
    }
    segmentedStyle(segments);
    // idClicked fires only on a user's click, not on refresh's setChecked, so it needs no guard.
    connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.edit([&](FeedbackForm& form) { form.kind = allFeedbackKinds[static_cast<std::size_t>(id)]; });
    });
    column->addLayout(kindRow);

    // The pages are added in kind order (reading, problem, idea), so refresh can show the kind's
    // index directly.
    kindFields_ = new QStackedWidget;
    kindFields_->addWidget(makeReadingFields());
    kindFields_->addWidget(makeProblemFields());
    messageBoxes_[2] = makeMessageBox("What would make Brimtone better for you?", 150);
    kindFields_->addWidget(messageBoxes_[2]);
    column->addWidget(kindFields_);

    email_ = new QLineEdit;
    email_->setObjectName("email");
    email_->setPlaceholderText("Email (optional, for a reply)");
    connect(email_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.edit([&](FeedbackForm& form) { form.email = text.toStdString(); }); });
    column->addWidget(email_);

    includeDetails_ = makeToggle("includeDetails", "Include computer and app details", &FeedbackForm::includeDetails);
    includeDetails_->setToolTip(
        "Brimtone and Linux versions, the computer’s model, processor and memory, and how long recent analyses took");
    column->addWidget(includeDetails_);

    whatsSentToggle_ = new QToolButton;
    whatsSentToggle_->setObjectName("whatsSentToggle");
    whatsSentToggle_->setText("What’s sent");
    whatsSentToggle_->setCheckable(true);
    whatsSentToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    whatsSentToggle_->setArrowType(Qt::RightArrow);
    whatsSentToggle_->setAutoRaise(true);
    whatsSent_ = new QPlainTextEdit;
    whatsSent_->setObjectName("whatsSent");
    whatsSent_->setReadOnly(true);
    whatsSent_->setFixedHeight(150);
    whatsSent_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    whatsSent_->setFont(mono);
    whatsSent_->setVisible(false);
    // Showing the preview grows the dialog, because its fixed-size layout follows the content.
    connect(whatsSentToggle_, &QToolButton::toggled, this, [this](bool open) {
        whatsSentToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        whatsSent_->setVisible(open);
    });
    auto* disclosure = new QVBoxLayout;
    disclosure->setSpacing(4);
    disclosure->addWidget(whatsSentToggle_);
    disclosure->addWidget(whatsSent_);
    column->addLayout(disclosure);

    problemRow_ = new QWidget;
    auto* problemLayout = new QHBoxLayout(problemRow_);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    auto* problemIcon = new QLabel;
    // Sizes the warning icon to one line of the label's text.
    const int iconSize = problemIcon->fontMetrics().height();
    problemIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    problemLayout->addWidget(problemIcon, 0, Qt::AlignTop);
    problem_ = secondary(plainLabel());
    problem_->setObjectName("problem");
    problem_->setWordWrap(true);
    problemLayout->addWidget(problem_, 1);
    column->addWidget(problemRow_);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(secondary(caption(plainLabel("Never any audio."))));
    bottom->addStretch();
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    send_ = new QPushButton("Send");
    send_->setObjectName("send");
    // Re-checks canSend and sending at the moment of the click instead of relying on the button's
    // enabled state alone.
    connect(send_, &QPushButton::clicked, this, [this] {
        if (model_.canSend() && !model_.sending()) model_.send();
    });
    bottom->addWidget(cancel);
    bottom->addWidget(send_);
    column->addLayout(bottom);
    return page;
}

// Writes every control from the model, then switches the pages.
void FeedbackSheet::refresh() {
    refreshing_ = true;
    const FeedbackForm& form = model_.form();
    title_->setText(model_.sent() ? "Thank you" : "Send Feedback");
    thanks_->setText(
        form.kind == FeedbackKind::reading
            ? "It’s with the team now, and the right answer goes into the engine’s tests. If you left your email, they’ll write back."
            : "It’s with the team now. If you left your email, they’ll write back.");

    // The kind's position in allFeedbackKinds, which is also its button id and its kindFields_
    // page.
    const auto kindIndex = static_cast<int>(std::find(allFeedbackKinds.begin(), allFeedbackKinds.end(), form.kind) -
                                            allFeedbackKinds.begin());
    kinds_->button(kindIndex)->setChecked(true);

    // Empty when there is no track or the track has no result. The file labels then keep their old
    // text, since page 1 (the prompt) is shown instead.
    const auto result = form.track ? form.track->result() : std::nullopt;
    if (result) {
        // Measured in the label's own bold face, so the middle goes and the extension stays.
        fileName_->setText(QFontMetrics(fileName_->font())
                               .elidedText(oneLine(toQString(form.track->url.filename().string())), Qt::ElideMiddle,
                                           sheetWidth - 2 * sheetPadding));
        metadata_->setText(toQString(form.track->metadataLine));
        foundKey_->setText(result->key ? keyTitle(result->key->key) : "No key");
        foundTempo_->setText(result->tempo ? toQString(ResultFormatting::bpm(result->tempo->bpm) + " BPM")
                                           : "No tempo");
    }
    // 0 selects "Key is right"; a corrected key maps to 2 plus its wheel position.
    int keyIndex = 0;
    if (form.rightKey) {
        const auto& keys = keysAroundTheWheel();
        keyIndex = 2 + static_cast<int>(std::find(keys.begin(), keys.end(), *form.rightKey) - keys.begin());
    }
    rightKey_->setCurrentIndex(keyIndex);
    // Compared before setting, since setText would move the cursor to the end each time the model
    // echoes back the user's own typing.
    if (rightTempo_->text().toStdString() != form.rightTempo) rightTempo_->setText(toQString(form.rightTempo));
    tempoHint_->setVisible(!form.rightTempo.empty() && !Feedback::validRightTempo(form.rightTempo));
    source_->setCurrentIndex(static_cast<int>(
        std::find(allReadingSources.begin(), allReadingSources.end(), form.source) - allReadingSources.begin()));

    // Only boxes whose text differs are rewritten, so the box being typed in keeps its cursor
    // while the others take the shared text.
    for (QPlainTextEdit* box : messageBoxes_)
        if (box->toPlainText().toStdString() != form.text) box->setPlainText(toQString(form.text));
    const QString problemPlaceholder =
        form.attachCrash ? "What were you doing when it quit? (optional)" : "What happened, and what did you expect?";
    if (messageBoxes_[1]->placeholderText() != problemPlaceholder) {
        messageBoxes_[1]->setPlaceholderText(problemPlaceholder);
        // The box repaints its placeholder only when it appears or goes, not when its words change.
        messageBoxes_[1]->viewport()->update();
    }
    // The crash toggle appears only when the form carries a crash.
    crashRow_->setVisible(form.crash.has_value());
    attachCrash_->setChecked(form.attachCrash);
    // The crash date goes from a system_clock time point through time_t to seconds since the
    // epoch, for the relative wording.
    if (form.crash)
        crashSubtitle_->setText(toQString(form.crash->headline()) + ", " +
                                SystemFormat::relativeDate(QDateTime::fromSecsSinceEpoch(
                                                               std::chrono::system_clock::to_time_t(form.crash->date)),
                                                           QDateTime::currentDateTime()));
    unreadableRow_->setVisible(!form.unreadable.empty());
    // Singular wording for exactly one file; three files read "Include the 3 files Brimtone
    // couldn’t read". With none, the row is already hidden.
    includeUnreadable_->setText(
        form.unreadable.size() == 1
            ? QString("Include the file Brimtone couldn’t read")
            : QString("Include the %1 files Brimtone couldn’t read").arg(form.unreadable.size()));
    includeUnreadable_->setChecked(form.includeUnreadable);

    if (email_->text().toStdString() != form.email) email_->setText(toQString(form.email));
    includeDetails_->setChecked(form.includeDetails);
    // Rebuilt on every refresh, so the preview matches the current form even while it is
    // collapsed.
    whatsSent_->setPlainText(toQString(model_.whatsSent()));

    problemRow_->setVisible(model_.problem().has_value());
    problem_->setText(model_.problem().value_or(QString()));
    send_->setText(model_.sending() ? "Sending…" : "Send");
    // Return presses Send on the form and Done on the thanks.
    send_->setDefault(!model_.sent());
    done_->setDefault(model_.sent());
    // Disabled while a send is in flight, and "Sending…" shows why.
    send_->setEnabled(model_.canSend() && !model_.sending());
    // Pages last, once their rows are shown or hidden, so each takes its own height.
    showPage(readingPages_, result ? 0 : 1);
    showPage(kindFields_, kindIndex);
    // After a successful send the thanks replaces the whole form.
    showPage(pages_, model_.sent() ? 1 : 0);
    // Cleared last, so control signals raised anywhere above are ignored.
    refreshing_ = false;
}

}  // namespace brimtone
