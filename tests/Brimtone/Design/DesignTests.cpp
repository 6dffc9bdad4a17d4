/*
 * Tests the design layer through its public helpers and widgets. Pure functions such as badgeLook,
 * readingChange, Spring and Popover::place are checked against tables of cases. Painters and
 * controls are drawn into images and judged by the pixels they leave. Expected colours are built
 * with over(), which blends a translucent colour onto an opaque one the way the painters' fills
 * land on a background. Widget tests show real windows and send mouse input through QTest, so they
 * need a running application with a screen. PressLook changes the shared MotionSetting and turns
 * Reduce Motion back off after its loop, so later tests start from the default.
 */
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Popover.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

using namespace brimtone;

namespace {

// Source-over blending of top onto an opaque bottom: each channel is top·a + bottom·(1 − a), and
// the result is fully opaque. For white at 0.22 over black, every channel comes to 0.22, about 56
// of 255.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Compares only red, green and blue, each within tolerance units of 255. Alpha is ignored because
// every probed pixel here sits on an opaque background.
void expectNear(const QColor& actual, const QColor& expected, int tolerance = 3) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

}  // namespace

TEST(BadgeLook, FollowsRowHighlightThenProminence) {
    const QColor tint = Brand::key();
    const QColor grey(128, 128, 128);
    struct Case {
        const char* name;
        QColor tint;
        bool prominent;
        bool highlighted;
        QColor text;
        QColor fill;
    };
    // The row highlight decides first: once highlighted, the text is white and the fill is 22 %
    // white, whatever the tint or prominence. Only in an unhighlighted row does prominence choose
    // between a solid tint fill with white text and a 15 % tint fill with tinted text.
    const Case cases[] = {
        {"plain", tint, false, false, tint, Theme::withOpacity(tint, 0.15)},
        {"prominent", tint, true, false, Qt::white, tint},
        {"plain in a selected row", tint, false, true, Qt::white, Theme::white(0.22)},
        {"prominent in a selected row", tint, true, true, Qt::white, Theme::white(0.22)},
        {"secondary tint in a selected row", grey, false, true, Qt::white, Theme::white(0.22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BadgeLook look = badgeLook(c.tint, c.prominent, c.highlighted);
        // rgba() compares all four channels exactly, so the alpha of the translucent fills must
        // match too.
        EXPECT_EQ(look.text.rgba(), c.text.rgba());
        EXPECT_EQ(look.fill.rgba(), c.fill.rgba());
    }
}

TEST(CamelotBadge, PaintsTheSelectedRowFillOverTheHighlight) {
    const CamelotCode code(8, CamelotCode::Letter::a);
    const QSizeF size = camelotBadgeSize(code);
    struct Case {
        const char* name;
        bool highlighted;
        QColor background;
        QColor expectedFill;
    };
    // Each case expects the badge fill blended over the same palette colour the image is filled
    // with, which is what the row would show behind the badge.
    const QColor highlight = Theme::darkPalette().color(QPalette::Highlight);
    const QColor base = Theme::darkPalette().color(QPalette::Base);
    const Case cases[] = {
        {"selected row", true, highlight, over(Theme::white(0.22), highlight)},
        {"plain row", false, base, over(Theme::withOpacity(Brand::key(), 0.15), base)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four pixels larger than the badge, so drawing at (2, 2) leaves a two-pixel border on
        // every side.
        QImage image(size.toSize() + QSize(4, 4), QImage::Format_ARGB32);
        image.fill(c.background);
        QPainter p(&image);
        CamelotBadgeStyle style;
        style.highlighted = c.highlighted;
        paintCamelotBadge(p, QPointF(2, 2), code, style);
        p.end();
        // Inside the capsule, in the left padding: fill only, no text.
        const QPoint probe(2 + 4, 2 + static_cast<int>(size.height() / 2));
        // The probe sits at x 6, four pixels into the badge from its left edge, at half its
        // height. The default tolerance of 3 absorbs rounding in the blend.
        expectNear(image.pixelColor(probe), c.expectedFill);
    }
}

TEST(CamelotBadge, NoteFollowsTheCodeInsideOneCapsule) {
    const CamelotCode code(12, CamelotCode::Letter::b);
    const QSizeF plain = camelotBadgeSize(code);
    const QSizeF withNote = camelotBadgeSize(code, QStringLiteral("E"));
    // The note shares the capsule with the code, so the width grows by the spacing plus the note's
    // own text width, which is more than badgeSpacing alone.
    EXPECT_GT(withNote.width(), plain.width() + badgeSpacing);
    EXPECT_EQ(camelotBadgeAccessibleText(code), QStringLiteral("Camelot 12B"));
}

TEST(Caption, UpperCasesMixedWords) {
    EXPECT_EQ(captionText(QStringLiteral("Key and Tempo")), QStringLiteral("KEY AND TEMPO"));
    // Full case mapping: ß has no single upper-case letter and becomes SS, so the result is one
    // character longer than the input.
    EXPECT_EQ(captionText(QStringLiteral("straße")), QStringLiteral("STRASSE"));
}

TEST(Spinner, TheRingIsSolidAtTheSizesItIsDrawnAtWithAGapAndInsideItsBox) {
    // Sampled along rays from the centre: every ray through the arc meets a
    // pixel at least 70 % covered (a thinner line turns into a grey haze), a
    // ray through the gap meets next to nothing, and nothing lands outside the box.
    constexpr int margin = 4;
    // 179 is 70 % of 255, rounded up. faint, at 64, is about a quarter of full alpha.
    constexpr int solid = 179;
    constexpr int faint = 64;
    struct Case {
        double size;
        double offset;  // where the box starts within a pixel
    };
    for (const Case c :
         {Case{7, 0}, Case{7, 0.5}, Case{11, 0}, Case{11, 0.5}, Case{12, 0}, Case{14, 0.5}, Case{16, 0}}) {
        // ceil(size), plus the margin on both sides, plus one pixel for the half-pixel offset. For
        // size 7 that is 7 + 8 + 1 = 16.
        const int side = static_cast<int>(std::ceil(c.size)) + 2 * margin + 1;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QRectF box(margin + c.offset, margin + c.offset, c.size, c.size);
        {
            // The painter lives in its own block, so it is ended before the image is read.
            QPainter painter(&image);
            paintSpinner(painter, box, 0, Qt::black);
        }
        // Walks one ray in steps of an eighth of a pixel, from radius `from` to one pixel past
        // half the box. It keeps the highest alpha among the pixels it crosses and skips points
        // that fall outside the image.
        const auto strongestAlong = [&](double turn, double from) {
            // Clockwise from 3 o'clock, as the trim runs; y grows downwards.
            const double angle = 2 * std::numbers::pi * turn;
            int strongest = 0;
            for (double r = from; r <= c.size / 2 + 1; r += 0.125) {
                const QPointF at = box.center() + r * QPointF(std::cos(angle), std::sin(angle));
                const QPoint pixel(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
                if (image.rect().contains(pixel)) strongest = std::max(strongest, qAlpha(image.pixel(pixel)));
            }
            return strongest;
        };
        // Samples every hundredth of a turn, from 0.02 past spinnerTrimStart to 0.02 before
        // spinnerTrimEnd, so the arc's ends are left out of the solid check.
        for (double turn = spinnerTrimStart + 0.02; turn <= spinnerTrimEnd - 0.02; turn += 0.01)
            EXPECT_GE(strongestAlong(turn, 0), solid) << "size " << c.size << " +" << c.offset << ", turn " << turn;
        // Gap rays start at a quarter of the size, so the centre, which every ray passes through,
        // is not counted.
        for (const double turn : {0.92, 0.96, 1.0})
            EXPECT_LE(strongestAlong(turn, c.size / 4), faint)
                << "size " << c.size << " +" << c.offset << ", gap " << turn;
        // toAlignedRect rounds outward, so a box starting at 4.5 still owns the partly covered
        // pixels at column 4. Only pixels beyond that rect must stay fully transparent.
        const QRect inside = box.toAlignedRect();
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (!inside.contains(x, y)) {
                    // ASSERT ends the whole test at the first stray pixel and skips the remaining
                    // sizes, instead of logging one failure per pixel.
                    ASSERT_EQ(qAlpha(image.pixel(x, y)), 0)
                        << "size " << c.size << " +" << c.offset << " at " << x << "," << y;
                }
            }
        }
    }
}

namespace {

// What a control paints: the box of every pixel it touches, its strongest
// pixel, and the sum of all it puts down.
struct Drawn {
    // Union of 1×1 rects, one per touched pixel. It starts as a null rect, which |= replaces with
    // the first pixel found.
    QRect extent;
    int strongest = 0;
    // Sum of alpha over every pixel, so a uniform dimming shows as a drop even when the shape is
    // unchanged.
    long long ink = 0;
};

Drawn drawn(QWidget& control) {
    QImage image(control.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Only DrawChildren is passed, not DrawWindowBackground, so the transparent image receives
    // just what the control and its children paint.
    control.render(&image, {}, {}, QWidget::DrawChildren);
    Drawn look;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const int alpha = qAlpha(image.pixel(x, y)); alpha > 0) {
                look.extent |= QRect(x, y, 1, 1);
                look.strongest = std::max(look.strongest, alpha);
                look.ink += alpha;
            }
    return look;
}

}  // namespace

TEST(PressLook, APressedControlShrinksOrDimsUnderReduceMotion) {
    struct Case {
        const char* name;
        // A factory, so each case builds a fresh control instead of reusing one that an earlier
        // case pressed.
        std::function<std::unique_ptr<QAbstractButton>()> make;
        bool reduceMotion;
        bool shrinks;  // else it dims in place
    };
    const auto roundButton = [] {
        return std::make_unique<RoundIconButton>(QStringLiteral("folder"), QStringLiteral("Show in Folder"));
    };
    const Case cases[] = {
        {"round button", roundButton, false, true},
        {"round button under Reduce Motion", roundButton, true, false},
        {"chip button under Reduce Motion, by design",
         [] {
             auto chip = std::make_unique<ChipButton>(QStringLiteral("Hear key"), QStringLiteral("speaker.wave.2"));
             // The chip is sized to its hint. The round button is not resized and keeps the fixed
             // 30×30 checked in RoundIconButton.DisabledKeepsItsTooltip.
             chip->resize(chip->sizeHint());
             return chip;
         },
         true, true},
    };
    for (const Case& c : cases) {
        // The setting is process-wide. Each case sets it before making and pressing its control,
        // and the loop's end restores it.
        MotionSetting::shared().setReduceMotion(c.reduceMotion);
        const std::unique_ptr<QAbstractButton> control = c.make();
        const Drawn released = drawn(*control);
        // Pressing at the centre keeps the press inside any rounded shape. The next render
        // captures the look while the button is still held.
        QTest::mousePress(control.get(), Qt::LeftButton, {}, control->rect().center());
        const Drawn pressed = drawn(*control);
        QTest::mouseRelease(control.get(), Qt::LeftButton, {}, control->rect().center());
        // drawn() runs right after the release with no event processing in between, so the
        // released look must come back at once.
        EXPECT_EQ(drawn(*control).extent, released.extent) << c.name << ": back as it was once released";
        if (c.shrinks) {
            EXPECT_TRUE(released.extent.contains(pressed.extent)) << c.name;
            EXPECT_LT(pressed.extent.width(), released.extent.width()) << c.name << ": not shrunk";
            // Shrinking must not also dim: the strongest alpha may fall by at most a tenth, so 255
            // may drop no lower than 229.
            EXPECT_GE(pressed.strongest, released.strongest * 9 / 10) << c.name << ": not dimmed";
        } else {
            EXPECT_EQ(pressed.extent, released.extent) << c.name << ": not shrunk";
            // Dimming keeps the extent but may put down at most 80 % of the released ink.
            EXPECT_LE(pressed.ink, released.ink * 8 / 10) << c.name << ": dimmed";
        }
    }
    // Restores the default so that later tests in the process see motion enabled.
    MotionSetting::shared().setReduceMotion(false);
}

TEST(Spring, CriticalDampingNeverOvershootsAndLowerDampingDoes) {
    // Both springs have response 0.5 and differ only in dampingFraction, 1.0 against 0.6.
    const Spring critical{0.5, 1.0};
    const Spring bouncy{0.5, 0.6};
    EXPECT_EQ(critical.value(0), 0.0);
    double criticalMax = 0, bouncyMax = 0, previous = 0;
    for (double t = 0.001; t < 3; t += 0.001) {
        const double v = critical.value(t);
        // The 1e-12 allowance absorbs floating-point noise but still catches any real dip.
        EXPECT_GE(v, previous - 1e-12) << "a critically damped spring rises monotonically, t=" << t;
        previous = v;
        criticalMax = std::max(criticalMax, v);
        bouncyMax = std::max(bouncyMax, bouncy.value(t));
    }
    EXPECT_LE(criticalMax, 1.0);
    // Damping 0.6 must overshoot by more than 5 % at some t below 3.
    EXPECT_GT(bouncyMax, 1.05);
    for (const Spring s : {critical, bouncy, Spring{0.25, 0.6}, Spring{0.2, 0.85}}) {
        const double settle = s.settleTime();
        EXPECT_GT(settle, 0.0);
        // From settleTime on, for two more time units, each spring stays within 0.0011 of 1. At
        // 0.02 earlier it is still at least 0.0009 away, which pins settleTime to a threshold near
        // 0.001 within about 0.02.
        for (double t = settle; t < settle + 2; t += 0.01)
            EXPECT_LT(std::abs(1 - s.value(t)), 0.0011) << s.response << "/" << s.dampingFraction << " t=" << t;
        EXPECT_GE(std::abs(1 - s.value(settle - 0.02)), 0.0009);
    }
}

TEST(Entrance, FadesWithoutRisingUnderReduceMotion) {
    // At progress 0 the content starts 8 below its place and invisible. Reduce Motion removes the
    // offset, and at progress 1 both offset and opacity are at rest.
    EXPECT_DOUBLE_EQ(entranceLook(0, false).offsetY, 8.0);
    EXPECT_DOUBLE_EQ(entranceLook(0, false).opacity, 0.0);
    EXPECT_DOUBLE_EQ(entranceLook(0, true).offsetY, 0.0);
    EXPECT_DOUBLE_EQ(entranceLook(1, false).offsetY, 0.0);
    EXPECT_DOUBLE_EQ(entranceLook(1, true).opacity, 1.0);
}

TEST(ReadingChange, RollsByTheNumbersDirectionElseCrossFades) {
    struct Case {
        const char* name;
        bool rolls;
        std::optional<double> from, to;
        ReadingChange change;
    };
    // With rolls false the change always cross-fades. Otherwise a larger number rolls up, a
    // smaller one rolls down, and a missing number on either side falls back to rolling up.
    const Case cases[] = {
        {"another file: cross-fade", false, 120.0, 128.0, ReadingChange::crossFade},
        {"a growing number rolls up", true, 120.0, 128.0, ReadingChange::rollUp},
        {"a shrinking number rolls down", true, 128.0, 64.0, ReadingChange::rollDown},
        {"a first number rolls up", true, std::nullopt, -14.0, ReadingChange::rollUp},
        {"a text without a number counts up", true, 128.0, std::nullopt, ReadingChange::rollUp},
    };
    for (const auto& c : cases) EXPECT_EQ(readingChange(c.rolls, c.from, c.to), c.change) << c.name;
}

TEST(Popover, OpensCentredUnderItsAnchorAndStaysOnScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize size(400, 300);
    struct Case {
        const char* name;
        QRect anchor;
        int left;
        double arrowX;
    };
    // Centres follow QRect arithmetic (right = left + width − 1): 600..679 centres at 639, so the
    // frame starts at 639 − 200 = 439 with the arrow 200 in. A clamped frame keeps 8 from the
    // screen edge: on the right, 1280 − 8 − 400 = 872, and the arrow moves to 1249 − 872 = 377.
    // The arrow also stays at least 20 from the frame's corner, so an anchor centred at 4 still
    // gets arrowX 20.
    const Case cases[] = {
        {"centred", QRect(600, 100, 80, 20), 439, 200},
        {"kept off the left edge", QRect(10, 100, 40, 20), 8, 21},
        {"the arrow keeps clear of the corner", QRect(0, 100, 10, 20), 8, 20},
        {"kept off the right edge", QRect(1230, 100, 40, 20), 872, 377},
    };
    for (const auto& c : cases) {
        const auto placement = Popover::place(c.anchor, size, screen);
        EXPECT_EQ(placement.frame.left(), c.left) << c.name;
        // The frame's top is three below the anchor's last row: 119 + 3 = 122 in the centred case.
        EXPECT_EQ(placement.frame.top(), c.anchor.bottom() + 3) << c.name;
        EXPECT_EQ(placement.frame.size(), size) << c.name;
        EXPECT_NEAR(placement.arrowX, c.arrowX, 1) << c.name;
    }
}

// Under its anchor where the screen has room, over it where it has room
// only there; with room on neither side, on the roomier one, cut to the room
// there so that it stays on the screen beside its anchor.
TEST(Popover, OpensAboveItsAnchorWhenTheScreenHasNoRoomBelow) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* name;
        QRect anchor;
        QSize size;
        bool above;
        QRect frame;
    };
    // Usable height ends at 800 − 8 = 792. An anchor at 470 (bottom row 489) puts the frame at
    // 492..791, which just fits. One pixel lower, the frame would reach row 792, so it flips
    // above, with its bottom at the anchor's top less 3: 471 − 3 = 468, and its top at 169. With
    // room on neither side the larger gap wins: an anchor at 300 leaves 322..791 (470 rows) below
    // against 8..297 (290) above.
    const Case cases[] = {
        {"room below", QRect(600, 100, 80, 20), {400, 300}, false, QRect(439, 122, 400, 300)},
        {"just room below", QRect(600, 470, 80, 20), {400, 300}, false, QRect(439, 492, 400, 300)},
        {"no room below", QRect(600, 471, 80, 20), {400, 300}, true, QRect(439, 169, 400, 300)},
        {"at the screen's foot", QRect(600, 770, 80, 20), {400, 300}, true, QRect(439, 468, 400, 300)},
        {"room on neither side, more below", QRect(600, 300, 80, 20), {400, 600}, false, QRect(439, 322, 400, 470)},
        {"room on neither side, more above", QRect(600, 500, 80, 20), {400, 600}, true, QRect(439, 8, 400, 490)},
        {"taller than the screen", QRect(600, 700, 80, 20), {400, 1000}, true, QRect(439, 8, 400, 690)},
    };
    for (const auto& c : cases) {
        const auto placement = Popover::place(c.anchor, c.size, screen);
        EXPECT_EQ(placement.above, c.above) << c.name;
        EXPECT_EQ(placement.frame, c.frame) << c.name;
        // Every frame, cut or whole, keeps the 8-pixel margin on all four sides.
        EXPECT_TRUE(screen.adjusted(8, 8, -8, -8).contains(placement.frame)) << c.name;
    }
}

// A popover taller than two thirds of the screen (where Qt cuts a window it
// sizes itself) still opens whole, so its lines are not crowded together.
// Where it fits neither above nor below its anchor, a popover is cut to the
// roomier side and never covers the control: its arrow's tip stays at the
// anchor's edge, within the anchor's span. The key guide with its "Close
// second" line at a button near the foot of a 1280 x 610 screen is one.
TEST(Popover, FittingNeitherAboveNorBelowItIsCutAndNeverCoversItsAnchor) {
    struct Case {
        const char* name;
        QRect screen;
        QRect anchor;
        QSize size;
        bool above;
        int height;
    };
    // The expected height is the room on the chosen side. On the 610 screen with the anchor at
    // 425..448, above runs 8..422 (415 rows) and below runs 451..601 (151). A panel that moves the
    // screen's top to 32 raises the upper limit to 40, leaving 383. For 2000-high content at
    // anchor 300, above has 290 rows and below 280.
    const Case cases[] = {
        {"key guide near the foot of a short screen", QRect(0, 0, 1280, 610), QRect(384, 425, 100, 24), {400, 560},
         true, 415},
        {"more room below", QRect(0, 0, 1280, 610), QRect(384, 150, 100, 24), {400, 560}, false, 426},
        {"a screen with a panel on top", QRect(0, 32, 1280, 578), QRect(384, 425, 100, 24), {400, 560}, true, 383},
        {"taller than the whole screen", QRect(0, 0, 1280, 610), QRect(600, 300, 80, 20), {400, 2000}, true, 290},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = Popover::place(c.anchor, c.size, c.screen);
        EXPECT_EQ(placement.above, c.above);
        EXPECT_EQ(placement.frame.height(), c.height);
        EXPECT_LT(placement.frame.height(), c.size.height()) << "cut";
        EXPECT_FALSE(placement.frame.intersects(c.anchor)) << "covers its anchor";
        EXPECT_TRUE(c.screen.adjusted(8, 8, -8, -8).contains(placement.frame));
        // The arrow's tip at the anchor's edge, over the anchor.
        const int tip = c.above ? placement.frame.bottom() + 1 : placement.frame.top();
        EXPECT_EQ(tip, c.above ? c.anchor.top() - 2 : c.anchor.bottom() + 3);
        // The arrow may sit anywhere across the anchor's columns, including the edge just past
        // right().
        const double arrow = placement.frame.left() + placement.arrowX;
        EXPECT_GE(arrow, c.anchor.left());
        EXPECT_LE(arrow, c.anchor.right() + 1);
    }
}

// Opened where the screen cuts it, the popover's content keeps its whole
// height and scrolls inside it.
TEST(Popover, ContentCutByTheScreenScrolls) {
    class Tall : public QWidget {
    public:
        explicit Tall(int height) : height_(height) { setFixedWidth(300); }
        QSize sizeHint() const override { return {300, height_}; }

    private:
        int height_;
    };
    QWidget window;
    window.resize(200, 40);
    window.show();
    QScreen* screen = window.screen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    // Halfway down the available area, so neither side has the three quarters the content wants
    // and the popover must be cut.
    window.move(available.left() + 100, available.top() + available.height() / 2);
    // Lets the show and move take effect before the popover reads the window's position.
    QCoreApplication::processEvents();
    const int wanted = available.height() * 3 / 4;
    auto* tall = new Tall(wanted);
    Popover popover(tall);
    popover.openAt(&window);
    const QRect anchor(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_LT(popover.height(), wanted) << "cut to the room on one side";
    EXPECT_FALSE(popover.geometry().intersects(anchor)) << "covers its anchor";
    EXPECT_TRUE(available.contains(popover.geometry()));
    EXPECT_TRUE(popover.scrolls());
    // The content keeps its full hint height and its fixed width of 300; only the popover's
    // visible area is short.
    EXPECT_EQ(tall->height(), wanted) << "the content keeps its height";
    EXPECT_EQ(tall->width(), 300) << "the scroll bar beside it, not over it";
    popover.close();
}

TEST(Popover, OpensWholeWhenTallerThanTwoThirdsOfTheScreen) {
    class Tall : public QWidget {
    public:
        explicit Tall(int height) : height_(height) {}
        QSize sizeHint() const override { return {300, height_}; }
        QSize minimumSizeHint() const override { return {100, 50}; }

    private:
        int height_;
    };
    QWidget window;
    window.resize(200, 100);
    window.show();
    QScreen* screen = window.screen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    // Four fifths is more than two thirds. The small minimumSizeHint would let a layout shrink the
    // content, and the check below rules that out.
    const int wanted = available.height() * 4 / 5;
    Popover popover(new Tall(wanted));
    popover.openAt(&window);
    EXPECT_GE(popover.height(), wanted);
    EXPECT_TRUE(available.contains(popover.geometry()));
    popover.close();
}

TEST(Symbols, EveryNamedSymbolDrawsSomething) {
    const QStringList names = Symbols::names();
    // Each of these names must appear among Symbols::names(). The loop that follows then draws
    // every registered name, not only these.
    for (const char* needed : {"waveform",
                               "tablecells",
                               "ladybug",
                               "tag",
                               "square.and.arrow.up",
                               "checkmark.circle",
                               "info.circle",
                               "exclamationmark.triangle.fill",
                               "circle.dotted",
                               "questionmark.folder",
                               "folder",
                               "xmark",
                               "xmark.circle.fill",
                               "tray",
                               "lock.fill",
                               "music.note",
                               "arrow.down.doc",
                               "arrow.up",
                               "arrow.down",
                               "plus",
                               "play.fill",
                               "pause.fill"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(needed))) << needed;
    const QColor tint(255, 0, 0);
    for (const QString& name : names) {
        const QImage image = Symbols::pixmap(name, 24, tint).toImage();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only pixels more than half opaque are checked, so faint edge pixels are not held
                // to the exact tint; every pixel that is counted must match it.
                if (c.alpha() > 128) {
                    ++inked;
                    EXPECT_EQ(c.rgb(), tint.rgb()) << name.toStdString();
                }
            }
        // More than ten inked pixels in a 24-pixel symbol rules out an empty or near-empty
        // drawing.
        EXPECT_GT(inked, 10) << name.toStdString();
    }
    // An unknown name gives a null pixmap, not a placeholder.
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 24, tint).isNull());
}

TEST(ChipToggle, ClickAnywhereInTheCapsuleToggles) {
    ChipToggle chip(QStringLiteral("Half-time"));
    chip.resize(chip.sizeHint());
    chip.show();
    chip.setChecked(true);
    // A click at the centre flips checked to unchecked. The next click, at the corner, must leave
    // it unchecked.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(chip.width() / 2, chip.height() / 2));
    EXPECT_FALSE(chip.isChecked());
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(1, 1));  // the corner lies outside the capsule
    EXPECT_FALSE(chip.isChecked());
}

TEST(ChipToggle, DrawsTheCheckedStateEvenWhenSetWithSignalsBlocked) {
    ChipToggle chip(QStringLiteral("Click on beats"));
    chip.resize(chip.sizeHint());
    chip.setPalette(Theme::darkPalette());
    chip.show();
    const QPoint inside(chip.width() / 2, 2);  // in the capsule, above the text
    const QColor background = chip.palette().window().color();
    // On, off, on covers both transitions and a return, each set while signals are blocked, so the
    // drawing cannot depend on the toggled signal.
    for (const bool on : {true, false, true}) {
        {
            const QSignalBlocker quiet(&chip);  // as the audition row follows the player
            chip.setChecked(on);
        }
        // shownOn jumps straight to 1 or 0, so the grab right after it already shows the final
        // colour.
        EXPECT_EQ(chip.shownOn(), on ? 1.0 : 0.0) << on;
        const QColor drawn = chip.grab().toImage().pixelColor(inside);
        // On, the probe shows the tempo brand colour. Off, it shows 6 % primary over the window
        // colour. Each channel may be off by up to 6.
        expectNear(drawn, on ? Brand::tempo() : over(Theme::primary(0.06), background), 6);
    }
}

TEST(SegmentedStyle, TheChosenSegmentIsRaisedAndLighter) {
    QWidget picker;
    picker.setPalette(Theme::darkPalette());
    auto* row = new QHBoxLayout(&picker);
    // No spacing, so the segments sit edge to edge as one control.
    row->setSpacing(0);
    // QButtonGroup is exclusive by default, so checking one segment unchecks the others.
    QButtonGroup group;
    QList<QAbstractButton*> segments;
    for (const char* title : {"Key & Tempo", "Loudness", "Delivery"}) {
        // escapeMnemonics doubles the ampersand, which the last check undoes to recover the title.
        auto* segment = new QPushButton(escapeMnemonics(QString::fromUtf8(title)));
        group.addButton(segment);
        row->addWidget(segment);
        segments << segment;
    }
    segmentedStyle(segments);
    picker.show();
    // Mean HSL lightness, from 0 to 1, over the segment's area as grabbed from the whole picker.
    const auto lightness = [&](QAbstractButton* segment) {
        const QImage image = picker.grab(segment->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).lightnessF();
        return sum / (image.width() * image.height());
    };
    for (int chosen = 0; chosen < 3; ++chosen) {
        segments[chosen]->setChecked(true);
        for (int other = 0; other < 3; ++other) {
            if (other != chosen) {
                // The checked segment must be more than 0.08 lighter on average than each
                // unchecked one.
                EXPECT_GT(lightness(segments[chosen]), lightness(segments[other]) + 0.08)
                    << chosen << " over " << other;
            }
        }
    }
    // The ampersand is shown, not taken for a shortcut letter.
    EXPECT_EQ(QKeySequence::mnemonic(segments[0]->text()), QKeySequence());
    EXPECT_EQ(segments[0]->text().replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("Key & Tempo"));
}

TEST(RoundIconButton, DisabledKeepsItsTooltip) {
    RoundIconButton button(QStringLiteral("ladybug"), QStringLiteral("Send Feedback"));
    button.setEnabled(false);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Send Feedback"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Send Feedback"));
    // The round button has a fixed 30×30 size, whether enabled or not.
    EXPECT_EQ(button.size(), QSize(30, 30));
}
