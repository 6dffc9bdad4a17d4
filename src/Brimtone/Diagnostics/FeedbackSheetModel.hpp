#pragma once
// The state of one presentation of the feedback sheet: its form, whether a
// report is being sent or has been, and the message of the last failed send.
// The sheet's widgets only read and write this model.

#include "Brimtone/Diagnostics/FeedbackReport.hpp"
#include "Brimtone/Diagnostics/FeedbackUpload.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace brimtone {

class FeedbackSheetModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char* emailKey = "feedbackEmail";

    // Where the report goes and what it says of this copy; the shell fills
    // the version line and support address from its links.
    struct Environment {
        QString baseAddress;     // the update service
        QString supportAddress;  // named in failure messages
        std::string version;     // the short version
        std::string versionLine;
        std::function<std::string()> machineLine = [] { return Diagnostics::machineLine(); };
        std::shared_ptr<QSettings> settings;  // keeps the e-mail address between launches
        std::shared_ptr<Http::Client> network;
    };

    // What the sheet finds when it appears.
    struct Opening {
        FeedbackKind kind = FeedbackKind::problem;
        std::optional<CrashReport> crash;        // the report it was opened with
        std::vector<CrashReport> recentCrashes;  // newest first
        std::vector<TrackFacts> selectedTracks;
        std::vector<TrackFacts> tracks;  // the whole list
    };

    explicit FeedbackSheetModel(Environment environment, QObject* parent = nullptr);
    ~FeedbackSheetModel() override;

    // Fills the form the way the sheet opens: the kind, the one selected
    // analysed file, the crash to offer and the files that failed.
    void appear(const Opening& opening);

    const FeedbackForm& form() const { return form_; }
    // Changes the form; `changed` follows. The e-mail address is also stored.
    void edit(const std::function<void(FeedbackForm&)>& change);

    FeedbackContext context() const;
    bool canSend() const;
    std::string whatsSent() const;

    bool sending() const { return sending_; }
    bool sent() const { return sent_; }
    const std::optional<QString>& problem() const { return problem_; }

    // Builds the report from the form as it is now and posts it.
    void send();

signals:
    void changed();       // the form
    void stateChanged();  // sending, sent or problem

private:
    void finish(FeedbackUpload::Outcome outcome);

    Environment environment_;
    FeedbackForm form_;
    std::vector<TrackFacts> tracks_;
    bool sending_ = false;
    bool sent_ = false;
    std::optional<QString> problem_;
};

}  // namespace brimtone
