#pragma once
// The About window: icon, name, version and build with the channel, the
// tagline, the privacy and loudness-standard lines, the web site and support
// mail links, and the acknowledgements when the application carries them.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

#include <memory>

namespace brimtone {

class UpdateDefaults;

class AboutView : public QWidget {
    Q_OBJECT
public:
    // `acknowledgements`: the text file's path; empty leaves the button out.
    explicit AboutView(QWidget* parent = nullptr);
    AboutView(const QString& acknowledgements, QWidget* parent);
    ~AboutView() override;

    QString versionText() const;
    QPushButton* acknowledgementsButton() const { return acknowledgements_; }

    // Beside the program, else in the installed data folder; empty when absent.
    static QString acknowledgementsFile();

private:
    std::unique_ptr<UpdateDefaults> defaults_;  // the release channel the badge names
    QLabel* version_;
    QPushButton* acknowledgements_ = nullptr;
};

}  // namespace brimtone
