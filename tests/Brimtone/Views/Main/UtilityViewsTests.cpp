/*
 * Tests the shortcuts window and the About window, built straight from their views rather than
 * from a running program. The shortcut tests check that the groups from shortcutGroups() name keys
 * bound in the command table. They also check that the window sizes itself against the screen's
 * free height, scrolling when the rows don't fit, and that arrow glyphs are drawn as tall as
 * letters. The About tests check the version line, whether there is an acknowledgements button,
 * the channel badge following the stored release channel, and that two caption lines sit whole on
 * one line. Views shown in screenshots get the dark palette before keepScreenshot captures them.
 */
#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Support/Screenshots.hpp"
#include "Brimtone/Views/Main/AboutView.hpp"
#include "Brimtone/Views/Main/ShortcutsView.hpp"
#include "Brimtone/Model/SettingsDefaults.hpp"
#include "Brimtone/Updates/ReleaseChannel.hpp"
#include "Brimtone/Views/Updates/ChannelBadge.hpp"

#include <QTextBlock>
#include <QTextDocument>

#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace brimtone::test {

TEST(ShortcutsViewTest, EveryShownKeyIsBoundInTheCommandTable) {
    // The groups must come in this order and number: Files, Playback, Export.
    const auto groups = shortcutGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, QStringLiteral("Files"));
    EXPECT_EQ(groups[1].title, QStringLiteral("Playback"));
    EXPECT_EQ(groups[2].title, QStringLiteral("Export"));
    // Maps each row's action text to its key string so the table below can look keys up by action;
    // a repeated action keeps the last row's keys.
    QHash<QString, QString> shown;
    for (const auto& group : groups)
        for (const auto& row : group.rows) {
            // A row whose keys are blank or only spaces fails, reported by its action.
            EXPECT_FALSE(row.keys.trimmed().isEmpty()) << row.action.toStdString();
            shown[row.action] = row.keys;
            // Each command the row names is bound: in the menus or by the lists.
            for (CommandId id : row.commands)
                EXPECT_FALSE(command(id).keys.isEmpty() && command(id).listKeys.isEmpty()) << row.action.toStdString();
        }
    // The keys a user presses: plain keys where the lists answer them, both
    // adding commands, arrows as arrows.
    struct Case {
        const char* action;
        const char* keys;
    };
    const Case cases[] = {
        {"Add files or folders", "Ctrl+O   Ctrl+Shift+O"},
        {"Next / previous file", "\u2193 \u2191   or   Ctrl+\u2193 Ctrl+\u2191"},
        {"Play or pause", "Space"},
        {"Back or forward one bar", "\u2190  \u2192"},
        {"Go to the start", "Return"},
        {"Remove from list / clear the list", "Del   Ctrl+Shift+Del"},
        {"CSV\u2026 / PDF report\u2026", "Ctrl+E   Ctrl+Shift+E"},
    };
    // value() gives an empty string for an action no row names, so a missing row fails as an empty
    // string against the expected keys.
    for (const Case& c : cases) EXPECT_EQ(shown.value(QString::fromUtf8(c.action)).toStdString(), c.keys) << c.action;
    ShortcutsView view(groups);
    // The palette is set before the screenshot so the capture shows the dark theme.
    view.setPalette(Theme::darkPalette());
    keepScreenshot(view, QStringLiteral("shortcuts"));
    const auto labels = view.findChildren<QLabel*>();
    // Passes if any label anywhere under the view carries this text.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("Open a file from the table"); }));
}

// The window is as tall as its rows where the screen has room for them; on
// a shorter screen it is as tall as the screen's free area and the rows
// scroll, each whole.
TEST(ShortcutsViewTest, RowsTallerThanTheScreenScrollInAWindowOnTheScreen) {
    std::vector<ShortcutGroup> many;
    // Four copies of every group, so the body is about four times as tall as with the shortcuts
    // alone.
    for (int i = 0; i < 4; ++i)
        for (const ShortcutGroup& group : shortcutGroups()) many.push_back(group);
    for (const auto& [name, groups] :
         {std::pair{"the shortcuts", shortcutGroups()}, std::pair{"four times as many rows", many}}) {
        SCOPED_TRACE(name);
        ShortcutsView view(groups);
        const auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_TRUE(scroll && scroll->widget());
        const QWidget& body = *scroll->widget();
        const int room = view.screen()->availableGeometry().height();
        // Example: body 900 px tall on a 700 px free area scrolls, so the window is 700 tall and a
        // scroll bar's width wider than the body; a 500 px body gives a 500 px window exactly as
        // wide as the body.
        const bool scrolls = body.height() > room;
        EXPECT_EQ(view.height(), std::min(body.height(), room));
        EXPECT_EQ(view.width(), body.width() + (scrolls ? view.style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0));
        // Equal minimum and maximum sizes mean the window has a fixed size.
        EXPECT_EQ(view.minimumSize(), view.maximumSize());
        // No label may be shorter than the height its wrapped text needs at its width, so no row
        // is clipped.
        for (const QLabel* label : body.findChildren<QLabel*>())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
}

// The arrow keys stand as tall as the letters beside them, not at half
// their height as the monospaced face draws them.
TEST(ShortcutsViewTest, ArrowKeysStandAsTallAsTheLetters) {
    ShortcutsView view(shortcutGroups());
    int arrows = 0;
    // Only labels named "keys" are checked.
    for (QLabel* label : view.findChildren<QLabel*>(QStringLiteral("keys"))) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // Rich text is parsed as HTML so each fragment keeps its own font; plain text becomes
        // fragments in the label's font.
        if (label->textFormat() == Qt::RichText) document.setHtml(label->text());
        else document.setPlainText(label->text());
        // The ink height of a capital C in the label's font is the yardstick.
        const double letter = QFontMetricsF(label->font()).tightBoundingRect(QStringLiteral("C")).height();
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                for (const QChar c : it.fragment().text())
                    if (c.unicode() >= 0x2190 && c.unicode() <= 0x2193) {
                        ++arrows;
                        // Measured in the fragment's own font, so an arrow set in another face or
                        // size is judged as it is drawn.
                        const QFontMetricsF metrics(it.fragment().charFormat().font());
                        // Example: a 10 px tall C requires each arrow to be at least 7.5 px tall.
                        EXPECT_GE(metrics.tightBoundingRect(QString(c)).height(), 0.75 * letter)
                            << label->text().toStdString();
                    }
    }
    EXPECT_GE(arrows, 4);  // next and previous file, back and forward one bar
}

TEST(AboutViewTest, VersionLineAndAcknowledgements) {
    const BuildInfo build = BuildInfo::current();
    // With an empty path the view offers no acknowledgements button.
    AboutView without(QString(), nullptr);
    EXPECT_EQ(without.versionText(), QStringLiteral("Version %1 (%2)").arg(build.shortVersion(), build.buildNumber()));
    EXPECT_EQ(without.acknowledgementsButton(), nullptr);
    // With a non-empty path the button exists.
    AboutView with(QStringLiteral("/licences/Acknowledgements.txt"), nullptr);
    ASSERT_NE(with.acknowledgementsButton(), nullptr);
    with.setPalette(Theme::darkPalette());
    keepScreenshot(with, QStringLiteral("about"));
    EXPECT_EQ(with.acknowledgementsButton()->toolTip(),
              QStringLiteral("Open-source software in Brimtone and its licences"));
}

// The About window's badge follows the stored channel however it is
// changed through the update engine's defaults (as the Updates tab's picker
// does), removal included.
TEST(AboutViewTest, ChannelBadgeFollowsAChangeMadeElsewhere) {
    BuildInfo info = BuildInfo::current();
    info.releaseChannel = QStringLiteral("dev");
    // Makes the build's channel dev for this test, which is what the badge must fall back to when
    // the stored value is removed.
    BuildInfo::Replacement replacement(info);
    SettingsDefaults engine;  // the update engine's, as the program makes it
    // Stored before the view exists, so the badge must start at beta rather than the build's dev.
    engine.setValue(ReleaseChannels::defaultsKey, QStringLiteral("beta"));
    AboutView about(QString(), nullptr);
    const auto* badge = about.findChild<ChannelBadge*>();
    ASSERT_NE(badge, nullptr);
    ASSERT_EQ(badge->channel(), ReleaseChannel::beta);
    struct Case {
        const char* name;
        std::function<void()> change;
        ReleaseChannel shown;
    };
    // The cases run in order on the same badge, each changing the stored value after the view was
    // built.
    const Case cases[] = {
        {"dev stored by the engine", [&] { engine.setValue(ReleaseChannels::defaultsKey, QStringLiteral("dev")); },
         ReleaseChannel::dev},
        {"beta stored by the engine", [&] { engine.setValue(ReleaseChannels::defaultsKey, QStringLiteral("beta")); },
         ReleaseChannel::beta},
        {"removed: the build's channel", [&] { engine.remove(ReleaseChannels::defaultsKey); }, ReleaseChannel::dev},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(badge->channel(), c.shown);
        // The tooltip must be exactly ChannelBadge::tooltip for the channel shown.
        EXPECT_EQ(badge->toolTip(), ChannelBadge::tooltip(c.shown));
    }
    engine.remove(ReleaseChannels::defaultsKey);
}

// The privacy and standard lines each stand on one line of the 380 pt
// column, neither cut nor broken inside "R 128".
TEST(AboutViewTest, CaptionLinesFitTheColumnWhole) {
    AboutView view(QString(), nullptr);
    // Showing the view and processing events gives the labels their laid-out geometry before it is
    // measured.
    view.show();
    QCoreApplication::processEvents();
    for (const QString& words : {QStringLiteral("Your audio never leaves this computer"),
                                 QStringLiteral("Loudness per ITU-R BS.1770-4 and EBU\u00A0R\u00A0128")}) {
        const auto labels = view.findChildren<QLabel*>();
        const auto found = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == words; });
        ASSERT_NE(found, labels.end()) << words.toStdString();
        QLabel* label = *found;
        const QFontMetrics metrics(label->font());
        // Narrower than the text's advance would mean the line is cut.
        EXPECT_GE(label->width(), metrics.horizontalAdvance(words)) << words.toStdString() << " is cut";
        // Less than two line spacings tall means the text takes one line.
        EXPECT_LT(label->height(), 2 * metrics.lineSpacing()) << words.toStdString() << " wraps";
        // The label's left and right edges must lie inside the view.
        EXPECT_GE(label->mapTo(&view, QPoint(0, 0)).x(), 0) << words.toStdString();
        EXPECT_LE(label->mapTo(&view, QPoint(label->width(), 0)).x(), view.width()) << words.toStdString();
    }
}

}  // namespace brimtone::test
