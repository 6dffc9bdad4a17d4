#pragma once
// The desktop's "reduce motion" wish. Read, in this order, from the
// environment variable BRIMTONE_REDUCE_MOTION ("1" on, "0" off), then from
// the desktop settings portal (GNOME's enable-animations, off meaning reduce
// motion), which is asked without blocking and followed when it changes.
// Without a portal motion stays on.

#include <QDBusVariant>
#include <QObject>

namespace brimtone {

class MotionSetting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

public:
    static MotionSetting& shared();

    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);

    // Starts asking the portal; called once at start-up (tests never do).
    void followDesktop();

signals:
    void reduceMotionChanged(bool on);

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    MotionSetting();
    bool fromEnvironment_ = false;
    bool reduceMotion_ = false;
};

}  // namespace brimtone
