/*
 * Drives the feedback sheet through its model as a user would: it opens the sheet for a reading,
 * problem or idea, clicks and types into widgets found by object name, and checks which controls
 * show, whether sending is allowed and what would be sent. Each test builds a Sheet, which owns a
 * model with its own settings file in a temporary folder and the widget shown on top of it.
 * model.appear sets what the sheet opens with; model.edit or widget input then change the form.
 * The last test sends to a local loopback service and waits on the model's state signal until
 * sending ends.
 */
#include "Brimtone/Views/Feedback/FeedbackSheet.hpp"

#include "../../Diagnostics/LoopbackService.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include "Brimtone/Platform/HttpClient.hpp"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace brimtone;
using namespace std::chrono_literals;

namespace {

// The stored result holds A minor (8A) at high confidence, 5 of 6 sections agreeing, and 128 BPM;
// the tempo gets no confidence, which the sent text shows as Unsure.
TrackFacts analysedTrack(std::string name) {
    TrackFacts track;
    track.url = "/music/" + name;
    track.metadataLine = "WAV · 24-bit · 48 kHz · Stereo · 3:20 · 40 MB";
    AnalysisResult result;
    result.duration = 200;
    result.key = KeyReading{MusicalKey(9, Mode::minor), {Confidence::Level::high, 5, 6}, std::nullopt, {}};
    TempoReading tempo;
    tempo.bpm = 128;
    result.tempo = tempo;
    track.stored = result;
    return track;
}

// A track with a failure and no stored result; such tracks go in the opening's last list, which
// the problem form offers to include.
TrackFacts failedTrack(std::string name) {
    TrackFacts track;
    track.url = "/music/" + name;
    track.failure = TrackFacts::Failure{"Damaged", "Try again", true};
    return track;
}

// A crash report dated three hours before now.
CrashReport crash() {
    return {"/c/a.ips", std::chrono::system_clock::now() - 3h, "Brimtone", std::nullopt, "SEGV_MAPERR (SIGSEGV)",
            "Crash: x"};
}

// Members are built in declaration order: dir must exist before the model opens s.ini inside it,
// and base must hold its final value before the model reads it, which is why the constructor's
// service argument replaces base's default ahead of the model. The sheet comes last because it is
// built from the model.
struct Sheet {
    QTemporaryDir dir;
    QString base = "https://updates.invalid";
    // The model takes the service base, a contact address, version strings, a callable returning a
    // hardware line, settings backed by s.ini in the temporary folder, and an HTTP client.
    FeedbackSheetModel model{{base, "help@brimtone.test", "1.2", "Brimtone 1.2 (34), Debian",
                              [] { return std::string("PC · 8 GB · 4 cores"); },
                              std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat),
                              std::make_shared<Http::Client>()}};
    FeedbackSheet sheet{model};

    explicit Sheet(const FeedbackSheetModel::Opening& opening, QString service = "https://updates.invalid")
        : base(std::move(service)) {
        model.appear(opening);
        sheet.show();
    }
    template <typename T>
    T* find(const char* name) {
        // findChild searches all descendants by object name; a missing widget fails the test with
        // its name and yields null.
        T* widget = sheet.findChild<T*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    bool canPressSend() { return find<QPushButton>("send")->isEnabled(); }
    // A PNG named after the step is written only when BRIMTONE_SCREENSHOTS names a folder, so
    // normal runs leave no files.
    void save(const char* name) {
        QCoreApplication::processEvents();  // let the layouts settle
        if (qEnvironmentVariableIsSet("BRIMTONE_SCREENSHOTS"))
            sheet.grab().save(qEnvironmentVariable("BRIMTONE_SCREENSHOTS") + "/" + name + ".png");
    }
};

}  // namespace

TEST(FeedbackSheet, KeysGoAroundTheWheel) {
    // The order alternates letters within each number, A before B, from 1A to 12B.
    const auto& keys = FeedbackSheet::keysAroundTheWheel();
    std::vector<std::string> codes;
    for (const MusicalKey& key : keys) codes.push_back(key.camelot().description());
    EXPECT_EQ(codes.front(), "1A");
    EXPECT_EQ(codes[1], "1B");
    EXPECT_EQ(codes[2], "2A");
    EXPECT_EQ(codes.back(), "12B");
}

TEST(FeedbackSheet, ReadingNeedsOneAnalysedFile) {
    // A reading report is about one file: with two selected, a label asks for one, and a message
    // alone does not allow sending.
    Sheet twoSelected({FeedbackKind::reading, std::nullopt, {}, {analysedTrack("a.wav"), analysedTrack("b.wav")}, {}});
    EXPECT_TRUE(twoSelected.find<QLabel>("selectOneFile")->isVisible());
    twoSelected.model.edit([](FeedbackForm& form) { form.text = "It is in G"; });
    EXPECT_FALSE(twoSelected.canPressSend());
}

// The labels show the stored result, and sending needs a right key or tempo. A tempo of 1000 shows
// the hint and blocks sending, while 87,5 is taken with a comma as the decimal mark and sent as
// 87.50 BPM. The preview must show exactly the model's whatsSent text.
TEST(FeedbackSheet, ReadingFieldsAndTheTempoHint) {
    Sheet sheet({FeedbackKind::reading, std::nullopt, {}, {analysedTrack("Night Drive.wav")}, {}});
    EXPECT_EQ(sheet.find<QLabel>("fileName")->text(), "Night Drive.wav");
    EXPECT_EQ(sheet.find<QLabel>("foundKey")->text(), "8A · A minor");
    EXPECT_EQ(sheet.find<QLabel>("foundTempo")->text(), "128.00 BPM");
    EXPECT_FALSE(sheet.canPressSend()) << "nothing chosen, no message";

    sheet.find<QComboBox>("rightKey")->setCurrentIndex(3);  // 1B
    EXPECT_EQ(sheet.model.form().rightKey, MusicalKey(11, Mode::major));
    EXPECT_TRUE(sheet.canPressSend());

    QLineEdit* tempo = sheet.find<QLineEdit>("rightTempo");
    QTest::keyClicks(tempo, "1000");
    EXPECT_TRUE(sheet.find<QLabel>("tempoHint")->isVisible());
    EXPECT_FALSE(sheet.canPressSend());
    sheet.save("reading-invalid-tempo");
    // keyClicks appends, so the field is cleared first; otherwise it would read 100087,5.
    tempo->clear();
    QTest::keyClicks(tempo, "87,5");
    EXPECT_FALSE(sheet.find<QLabel>("tempoHint")->isVisible());
    EXPECT_TRUE(sheet.canPressSend());

    sheet.find<QAbstractButton>("whatsSentToggle")->click();
    EXPECT_TRUE(sheet.find<QPlainTextEdit>("whatsSent")->isVisible());
    EXPECT_EQ(sheet.find<QPlainTextEdit>("whatsSent")->toPlainText().toStdString(), sheet.model.whatsSent());
    EXPECT_TRUE(sheet.model.whatsSent().starts_with(
        "Wrong reading: Night Drive.wav · Brimtone: A minor (8A, High), 128.00 BPM (Unsure) · Right: B major (1B), 87.50 BPM"));
    sheet.save("reading");
}

// A name too long for the sheet loses its middle and keeps its end, in the
// label's bold face.
TEST(FeedbackSheet, ALongFileNameKeepsItsEnd) {
    const std::string name = "Kalimba Sessions - Night Drive Through The City (Extended Club Mix 2024) - Click 85.wav";
    Sheet sheet({FeedbackKind::reading, std::nullopt, {}, {analysedTrack(name)}, {}});
    // Events are processed first, so the label has its final width when its elided text is read;
    // U+2026 is the ellipsis.
    QCoreApplication::processEvents();
    const QLabel* label = sheet.find<QLabel>("fileName");
    EXPECT_TRUE(label->text().endsWith(" 85.wav")) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width());
}

// The file's name is one line: a line break in it shows as a symbol.
TEST(FeedbackSheet, ANameWithALineBreakStaysOnOneLine) {
    Sheet sheet({FeedbackKind::reading, std::nullopt, {}, {analysedTrack("Night\nDrive.wav")}, {}});
    // U+23CE is the return symbol that replaces the newline.
    EXPECT_EQ(sheet.find<QLabel>("fileName")->text(), QStringLiteral("Night\u23CEDrive.wav"));
}

TEST(FeedbackSheet, ProblemFromTheCrashPrompt) {
    // Opened from the crash prompt, the attach box is shown and ticked, sending needs no text, and
    // the visible message box asks what the user was doing; one failed track gives the singular
    // wording.
    Sheet sheet({FeedbackKind::problem, crash(), {}, {}, {failedTrack("a.mp3")}});
    QCheckBox* attach = sheet.find<QCheckBox>("attachCrash");
    EXPECT_TRUE(attach->isVisible());
    EXPECT_TRUE(attach->isChecked());
    EXPECT_TRUE(sheet.canPressSend()) << "an attached crash needs no message";
    // The sheet holds more than one message box, so the test takes the visible one.
    const auto boxes = sheet.sheet.findChildren<QPlainTextEdit*>();
    const auto shown = std::find_if(boxes.begin(), boxes.end(), [](QPlainTextEdit* box) { return box->isVisible(); });
    ASSERT_NE(shown, boxes.end());
    EXPECT_EQ((*shown)->placeholderText(), "What were you doing when it quit? (optional)");
    EXPECT_EQ(sheet.find<QCheckBox>("includeUnreadable")->text(), "Include the file Brimtone couldn’t read");
    sheet.save("problem-crash");
}

TEST(FeedbackSheet, ProblemOffersTheNewestCrashSwitchedOff) {
    // A crash that is only listed, not passed as the prompt's crash, is offered unticked: sending
    // stays blocked until a click ticks it, and that click reaches the form. Three failed files
    // give the plural count, and with no crashes and no failed files both boxes hide.
    Sheet sheet({FeedbackKind::problem,
                 std::nullopt,
                 {crash()},
                 {},
                 {failedTrack("a.mp3"), failedTrack("b.mp3"), failedTrack("c.mp3")}});
    QCheckBox* attach = sheet.find<QCheckBox>("attachCrash");
    EXPECT_TRUE(attach->isVisible());
    EXPECT_FALSE(attach->isChecked());
    EXPECT_FALSE(sheet.canPressSend());
    attach->click();
    EXPECT_TRUE(sheet.model.form().attachCrash);
    EXPECT_TRUE(sheet.canPressSend());
    EXPECT_EQ(sheet.find<QCheckBox>("includeUnreadable")->text(), "Include the 3 files Brimtone couldn’t read");

    Sheet plain({FeedbackKind::problem, std::nullopt, {}, {}, {}});
    EXPECT_FALSE(plain.find<QCheckBox>("attachCrash")->isVisible());
    EXPECT_FALSE(plain.find<QCheckBox>("includeUnreadable")->isVisible());
}

// Remembers the placeholder a message box had when its text area last painted.
class PaintedPlaceholder final : public QObject {
public:
    // The filter is installed on the viewport, since that widget receives the text area's paint
    // events.
    explicit PaintedPlaceholder(QPlainTextEdit* box) : box_(box) { box->viewport()->installEventFilter(this); }
    QString last;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Records the placeholder on every paint and returns the base result, so painting itself
        // is unchanged.
        if (event->type() == QEvent::Paint) last = box_->placeholderText();
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* box_;
};

// The window must be exposed for paints to happen at all. Each click must lead to a paint showing
// the new placeholder within 10 s, which proves the toggle repaints the box rather than only
// changing its property. The box starts unticked, so the cases run on, then off.
TEST(FeedbackSheet, TheProblemPlaceholderFollowsTheCrashToggleAtOnce) {
    Sheet sheet({FeedbackKind::problem, std::nullopt, {crash()}, {}, {}});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet.sheet));
    const auto boxes = sheet.sheet.findChildren<QPlainTextEdit*>();
    const auto box = std::find_if(boxes.begin(), boxes.end(), [](QPlainTextEdit* b) { return b->isVisible(); });
    ASSERT_NE(box, boxes.end());
    PaintedPlaceholder painted(*box);
    const struct {
        const char* name;
        QString placeholder;
    } toggles[] = {
        {"switched on", "What were you doing when it quit? (optional)"},
        {"switched off again", "What happened, and what did you expect?"},
    };
    for (const auto& toggle : toggles) {
        sheet.find<QCheckBox>("attachCrash")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return painted.last == toggle.placeholder; }, 10000))
            << toggle.name << ": painted " << painted.last.toStdString();
    }
}

// The list of boxes is taken once and reused after the kind changes. The problem box must differ
// from the idea box yet hold the text typed into the idea box.
TEST(FeedbackSheet, SwitchingKindsKeepsTheMessage) {
    Sheet sheet({FeedbackKind::idea, std::nullopt, {}, {}, {}});
    const auto boxes = sheet.sheet.findChildren<QPlainTextEdit*>();
    const auto idea = std::find_if(boxes.begin(), boxes.end(), [](QPlainTextEdit* box) { return box->isVisible(); });
    ASSERT_NE(idea, boxes.end());
    QTest::keyClicks(*idea, "Dark mode for the report");
    sheet.model.edit([](FeedbackForm& form) { form.kind = FeedbackKind::problem; });
    const auto problem = std::find_if(boxes.begin(), boxes.end(), [](QPlainTextEdit* box) { return box->isVisible(); });
    ASSERT_NE(problem, boxes.end());
    EXPECT_NE(*problem, *idea);
    EXPECT_EQ((*problem)->toPlainText(), "Dark mode for the report");
    sheet.save("problem-text");
}

TEST(FeedbackSheet, ThanksAfterSending) {
    // Both kinds open with one analysed track and a message set, so send is enabled before the
    // click.
    for (FeedbackKind kind : {FeedbackKind::idea, FeedbackKind::reading}) {
        brimtone::test::LoopbackService service(201);
        // The sheet posts to the loopback service's base instead of the .invalid default, which
        // never resolves.
        Sheet sheet({kind, std::nullopt, {}, {analysedTrack("a.wav")}, {}}, service.base());
        sheet.model.edit([](FeedbackForm& form) { form.text = "Thanks for the app"; });
        QPushButton* send = sheet.find<QPushButton>("send");
        QSignalSpy state(&sheet.model, &FeedbackSheetModel::stateChanged);
        send->click();
        // While sending, the button shows Sending… and is disabled, but cancel stays enabled.
        EXPECT_EQ(send->text(), "Sending…");
        EXPECT_FALSE(send->isEnabled());
        EXPECT_TRUE(sheet.find<QPushButton>("cancel")->isEnabled());
        while (sheet.model.sending()) ASSERT_TRUE(state.wait(30000));
        ASSERT_TRUE(sheet.model.sent());
        EXPECT_TRUE(sheet.find<QPushButton>("done")->isVisible());
        const auto labels = sheet.sheet.findChildren<QLabel*>();
        const auto shows = [&](const QString& text) {
            return std::any_of(labels.begin(), labels.end(),
                               [&](QLabel* l) { return l->isVisible() && l->text() == text; });
        };
        // Both kinds thank the user; only the reading kind adds that the right answer goes into
        // the engine's tests.
        EXPECT_TRUE(shows("Thank you"));
        EXPECT_EQ(shows("It’s with the team now. If you left your email, they’ll write back."),
                  kind == FeedbackKind::idea);
        EXPECT_EQ(
            shows("It’s with the team now, and the right answer goes into the engine’s tests. If you left your email, "
                  "they’ll write back."),
            kind == FeedbackKind::reading);
        sheet.save(kind == FeedbackKind::idea ? "thanks-idea" : "thanks-reading");
    }
}
