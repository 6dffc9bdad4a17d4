#pragma once
// Widgets over the surface and label painters: the section caption, the
// full-width panel on the floating surface, the pill and the Camelot badge.
// Item delegates call the painters directly instead.

#include "Brimtone/Design/Painters.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <QFrame>
#include <QWidget>

class QVBoxLayout;

namespace brimtone {

class CaptionLabel : public QWidget {
    Q_OBJECT
public:
    explicit CaptionLabel(const QString& words, QWidget* parent = nullptr);
    QString words() const { return words_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString words_;
};

// A vertical stack on the floating surface with 20 pt corners, taking the
// whole width offered; its content sits at the leading edge. No padding of
// its own: callers pad their content.
class PanelFrame : public QWidget {
    Q_OBJECT
public:
    explicit PanelFrame(QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* layout_;
};

class PillLabel : public QWidget {
    Q_OBJECT
public:
    PillLabel(const QString& words, const QColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString words_;
    QColor color_;
};

class CamelotBadgeLabel : public QWidget {
    Q_OBJECT
public:
    explicit CamelotBadgeLabel(const CamelotCode& code, const CamelotBadgeStyle& style = {}, QWidget* parent = nullptr);
    void setCode(const CamelotCode& code);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CamelotCode code_;
    CamelotBadgeStyle style_;
};

}  // namespace brimtone
