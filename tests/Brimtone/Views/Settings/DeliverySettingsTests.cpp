// The Delivery tab: the form over the stored specification, its limit rows,
// bit depths and restore button, and its reach into every delivery check.
#include "Brimtone/Model/AppModelFixture.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Views/Detail/InsightPanels.hpp"
#include "Brimtone/Views/Main/ResultsTable.hpp"
#include "Brimtone/Views/Main/TrackRowsModel.hpp"
#include "Brimtone/Views/Main/WindowTexts.hpp"
#include "Brimtone/Views/Settings/DeliverySettings.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <gtest/gtest.h>

namespace brimtone {
namespace {

// Keeps the user's stored specification out of the way and puts it back.
class StoredSpec {
public:
    // Copies any value stored under the key into kept_ and then removes the key, so the test
    // starts with nothing stored in the application's default settings.
    StoredSpec() {
        if (const QVariant value = QSettings().value(key()); value.isValid()) kept_ = value;
        QSettings().remove(key());
    }
    // Puts the kept value back, or removes the key when nothing was stored before, so no test's
    // writes outlive it.
    ~StoredSpec() {
        if (kept_) QSettings().setValue(key(), *kept_);
        else QSettings().remove(key());
    }
    static QString key() { return QLatin1String(Preferences::deliverySpecKey); }

private:
    // Empty when the key was absent at construction, which tells the destructor to remove rather
    // than restore.
    std::optional<QVariant> kept_;
};

// Reads the specification through Preferences from the same default settings the form writes to.
DeliverySpec stored() { return Preferences::deliverySpec(QSettings()); }

// Returns the first child of type Widget whose text or accessible name equals text, or nullptr
// when none matches.
template <typename Widget>
Widget* control(const QWidget& form, const QString& text) {
    for (Widget* widget : form.findChildren<Widget*>())
        if (widget->text() == text || widget->accessibleName() == text) return widget;
    return nullptr;
}

QPushButton* restoreButton(const DeliverySettings& form) {
    return control<QPushButton>(form, QStringLiteral("Restore Streaming Master"));
}

// keep is built before each test body and destroyed after it, guarding the user's stored
// specification.
class DeliverySettingsTest : public ::testing::Test {
protected:
    StoredSpec keep;
};

TEST_F(DeliverySettingsTest, NothingStoredShowsTheStreamingMaster) {
    DeliverySettings form;
    EXPECT_EQ(form.findChild<QLineEdit*>()->text(), QStringLiteral("Streaming master"));
    EXPECT_EQ(form.findChild<QComboBox*>()->currentText(), QStringLiteral("44.1 kHz"));
    EXPECT_TRUE(control<QCheckBox>(form, "Lossless only")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(form, "16-bit")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(form, "24-bit")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(form, "32-bit float")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(form, "No clipping")->isChecked());
    struct Row {
        const char* title;
        bool on;
        const char* value;
    };
    // The two loudness rules start off yet still show their default values, dimmed, while the
    // other three rows are on and undimmed.
    for (const Row& row :
         {Row{"True peak at most", true, "\u22121.0 dBTP"}, Row{"At the start, at most", true, "2.0 s"},
          Row{"At the end, at most", true, "5.0 s"}, Row{"Louder than", false, "\u221216.0 LUFS"},
          Row{"Quieter than", false, "\u22129.0 LUFS"}}) {
        const auto view = form.limitView(QString::fromUtf8(row.title));
        EXPECT_EQ(view.on, row.on) << row.title;
        EXPECT_EQ(view.value, QString::fromUtf8(row.value)) << row.title;
        EXPECT_EQ(view.dimmed, !row.on) << row.title;
    }
    // Restore is disabled while the form shows the streaming master, and merely opening the form
    // writes nothing.
    EXPECT_FALSE(restoreButton(form)->isEnabled());
    EXPECT_FALSE(QSettings().contains(StoredSpec::key())) << "showing writes nothing";
}

// Unreadable data is shown as the streaming master with restore disabled, and the first edit
// stores the streaming master with only that edit applied.
TEST_F(DeliverySettingsTest, UnreadableDataIsEditedAsTheStreamingMasterAndReplacedByTheFirstEdit) {
    QSettings().setValue(StoredSpec::key(), QByteArray("{broken"));
    DeliverySettings form;
    EXPECT_FALSE(restoreButton(form)->isEnabled());
    control<QCheckBox>(form, "32-bit float")->setChecked(true);
    DeliverySpec expected = DeliverySpec::streamingMaster;
    expected.floatAllowed = true;
    EXPECT_EQ(stored(), expected);
}

TEST_F(DeliverySettingsTest, RestoreBringsBackTheStreamingMasterAfterAnyEdit) {
    DeliverySettings form;
    auto* name = form.findChild<QLineEdit*>();
    name->setText(QStringLiteral("Club master"));
    // setText does not emit textEdited, so the test emits it by hand the way a user's typing
    // would.
    name->textEdited(name->text());
    EXPECT_EQ(stored().name, "Club master");
    ASSERT_TRUE(restoreButton(form)->isEnabled());
    // Restoring stores the streaming master as non-empty data, refreshes the name field and
    // disables the button again.
    restoreButton(form)->click();
    EXPECT_EQ(stored(), DeliverySpec::streamingMaster);
    EXPECT_FALSE(QSettings().value(StoredSpec::key()).toByteArray().isEmpty())
        << "the delivery specification itself is stored";
    EXPECT_EQ(name->text(), QStringLiteral("Streaming master"));
    EXPECT_FALSE(restoreButton(form)->isEnabled());
}

// Switching on writes the default -16.0; one step up gives -15.5; switching off empties the field
// while the row shows the default dimmed with both steppers disabled.
TEST_F(DeliverySettingsTest, ALimitSwitchedOnStartsAtItsDefaultAndOffLeavesTheRule) {
    DeliverySettings form;
    const QString louder = QStringLiteral("Louder than");
    form.limitSwitch(louder)->setChecked(true);
    EXPECT_EQ(stored().minLoudness, -16.0);
    auto view = form.limitView(louder);
    EXPECT_EQ(view.value, QString::fromUtf8("\u221216.0 LUFS"));
    EXPECT_FALSE(view.dimmed);
    EXPECT_TRUE(view.canStepUp && view.canStepDown);

    form.stepButton(louder, true)->click();
    EXPECT_EQ(stored().minLoudness, -15.5);
    form.limitSwitch(louder)->setChecked(false);
    EXPECT_FALSE(stored().minLoudness);
    view = form.limitView(louder);
    EXPECT_EQ(view.value, QString::fromUtf8("\u221216.0 LUFS")) << "the default again, dimmed";
    EXPECT_TRUE(view.dimmed);
    EXPECT_FALSE(view.canStepUp || view.canStepDown);
}

TEST_F(DeliverySettingsTest, TheTruePeakStepperStaysOnItsGridAndInItsRange) {
    DeliverySettings form;
    const QString peak = QStringLiteral("True peak at most");
    // Three down clicks from -1.0 reach -1.3, a 0.1 step; the later loops click only while a
    // button is enabled, so they stop at 0.0 and -6.0, where that stepper disables.
    for (int i = 0; i < 3; ++i) form.stepButton(peak, false)->click();
    EXPECT_DOUBLE_EQ(*stored().maxTruePeak, -1.3);
    EXPECT_EQ(form.limitView(peak).value, QString::fromUtf8("\u22121.3 dBTP"));
    for (int i = 0; i < 20; ++i)
        if (form.stepButton(peak, true)->isEnabled()) form.stepButton(peak, true)->click();
    EXPECT_EQ(*stored().maxTruePeak, 0.0);
    EXPECT_EQ(form.limitView(peak).value, QStringLiteral("0.0 dBTP"));
    EXPECT_FALSE(form.limitView(peak).canStepUp);
    for (int i = 0; i < 80; ++i)
        if (form.stepButton(peak, false)->isEnabled()) form.stepButton(peak, false)->click();
    EXPECT_DOUBLE_EQ(*stored().maxTruePeak, -6.0);
    EXPECT_FALSE(form.limitView(peak).canStepDown);
}

// Unticking "No clipping" sets allowClipping, the opposite sense; picker index 0 clears the
// minimum rate and index 2 stores 48000.
TEST_F(DeliverySettingsTest, FormatAndLevelControlsWriteTheirFields) {
    DeliverySettings form;
    control<QCheckBox>(form, "16-bit")->setChecked(false);
    EXPECT_EQ(stored().bitDepths, (std::vector<int>{24}));
    control<QCheckBox>(form, "16-bit")->setChecked(true);
    EXPECT_EQ(stored().bitDepths, (std::vector<int>{16, 24}));

    control<QCheckBox>(form, "No clipping")->setChecked(false);
    EXPECT_TRUE(stored().allowClipping);
    control<QCheckBox>(form, "No clipping")->setChecked(true);
    EXPECT_FALSE(stored().allowClipping);

    control<QCheckBox>(form, "Lossless only")->setChecked(false);
    EXPECT_FALSE(stored().requireLossless);

    auto* rates = form.findChild<QComboBox*>();
    EXPECT_EQ(rates->itemText(4), QStringLiteral("96 kHz"));
    // activated is emitted directly because setting the index in code would not emit it, unlike a
    // user's pick.
    rates->activated(2);
    EXPECT_EQ(stored().minSampleRate, 48000);
    rates->activated(0);
    EXPECT_FALSE(stored().minSampleRate);

    // A minimum the picker does not offer selects no row.
    DeliverySpec odd = DeliverySpec::streamingMaster;
    odd.minSampleRate = 22050;
    // Writes straight to the default settings, and reload then rereads them into the form.
    QSettings store;
    DeliveryRules::write(store, odd);
    form.reload();
    EXPECT_EQ(rates->currentIndex(), -1);
}

TEST_F(DeliverySettingsTest, AnEditReachesTheDetailPanelAtOnce) {
    DeliverySettings form;
    DeliveryInsight panel(DetailActions{});
    AnalysisResult result = test::result();
    result.sampleRate = 22050;
    panel.setResult(result);
    // Returns the status of the check titled "Sample rate", or info when the panel has no such
    // check.
    auto rateCheck = [&] {
        for (const DeliveryCheck& check : panel.checks())
            if (check.title == "Sample rate") return check.status;
        return DeliveryCheck::Status::info;
    };
    // 22050 Hz fails the streaming master's minimum rate, and clearing the minimum in the form
    // changes the panel's verdict with no call on the panel.
    EXPECT_EQ(rateCheck(), DeliveryCheck::Status::fail);
    form.findChild<QComboBox*>()->activated(0);  // "Any"
    EXPECT_NE(rateCheck(), DeliveryCheck::Status::fail);
    // The link text joins the specification's name and "Edit…" with a middle dot and follows a
    // name edit at once.
    EXPECT_EQ(panel.specLinkText(), QString::fromUtf8("Streaming master \u00B7 Edit\u2026"));
    auto* name = form.findChild<QLineEdit*>();
    name->setText(QStringLiteral("Vinyl"));
    name->textEdited(name->text());
    EXPECT_EQ(panel.specLinkText(), QString::fromUtf8("Vinyl \u00B7 Edit\u2026"));
}

// Built on the app model fixture, which supplies makeModel, addFiles and model, with keep guarding
// the stored specification.
class DeliveryReachTest : public test::AppModelTest {
protected:
    StoredSpec keep;
};

TEST_F(DeliveryReachTest, AnEditReachesEveryTracksCheckInTheTable) {
    makeModel();
    addFiles({"a.wav", "b.wav"});  // 8 kHz readings at a true peak of 0 dBTP
    ResultsTable table(*model);
    const int delivery = int(WindowTexts::ResultColumn::delivery);
    // Collects the display text of the delivery column for every row of the table.
    auto verdicts = [&] {
        QStringList texts;
        for (int row = 0; row < table.rows()->rowCount(); ++row)
            texts << table.rows()->data(table.rows()->index(row, delivery), Qt::DisplayRole).toString();
        return texts;
    };
    const QStringList before = verdicts();
    ASSERT_EQ(before.size(), 2);
    DeliverySettings form;
    // Each edit writes the stored specification; once lossless, the rate minimum, the true peak
    // and the start and end limits are all off, both tracks must read "Passes".
    control<QCheckBox>(form, "Lossless only")->setChecked(false);
    form.findChild<QComboBox*>()->activated(0);
    form.limitSwitch(QStringLiteral("True peak at most"))->setChecked(false);
    form.limitSwitch(QStringLiteral("At the start, at most"))->setChecked(false);
    form.limitSwitch(QStringLiteral("At the end, at most"))->setChecked(false);
    const QStringList after = verdicts();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, (QStringList{"Passes", "Passes"}));
}

}  // namespace
}  // namespace brimtone
