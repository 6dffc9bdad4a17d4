#pragma once
// One listed file: where it is, how large it is, where it stands in the
// analysis queue, its result or why it failed, and how its tempo is read.
// The library creates every track and moves it through its states; views read
// it and redraw on its change signals. Main thread only.

#include "Brimtone/Model/Failure.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"

#include <QObject>
#include <QString>
#include <QUuid>

#include <filesystem>
#include <optional>
#include <variant>

namespace brimtone {

class Track : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(qint64 fileSize READ fileSize WRITE setFileSize NOTIFY fileSizeChanged)
    Q_PROPERTY(int batchID READ batchID WRITE setBatchID NOTIFY batchIDChanged)
    Q_PROPERTY(double tempoFactor READ tempoFactor WRITE setTempoFactor NOTIFY tempoFactorChanged)

public:
    // The result as measured, without the tempo factor.
    struct Done {
        AnalysisResult result;
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct Failed {
        Failure failure;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Queued {
        friend bool operator==(Queued, Queued) = default;
    };
    struct Analyzing {
        friend bool operator==(Analyzing, Analyzing) = default;
    };
    struct Missing {
        friend bool operator==(Missing, Missing) = default;
    };
    using State = std::variant<Done, Failed, Queued, Analyzing, Missing>;

    Track(std::filesystem::path url, qint64 fileSize, QObject* parent = nullptr);

    QUuid id() const { return id_; }

    const std::filesystem::path& url() const { return url_; }
    void setURL(const std::filesystem::path& url);

    qint64 fileSize() const { return fileSize_; }
    void setFileSize(qint64 size);

    const State& state() const { return state_; }
    // Always notifies: a state holds a result that is not worth comparing.
    void setState(State state);
    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(state_);
    }
    // Done, failed or missing: nothing more will happen to it in this batch.
    bool isFinished() const { return is<Done>() || is<Failed>() || is<Missing>(); }

    int batchID() const { return batchID_; }
    void setBatchID(int batch);

    double tempoFactor() const { return tempoFactor_; }
    void setTempoFactor(double factor);

    // The result with the tempo factor applied; absent unless done. Every
    // reader of readings goes through this, so a factor of 2 doubles the tempo
    // everywhere and names the detected tempo as its half-time alternative.
    std::optional<AnalysisResult> result() const;
    // A reading counted at `factor` as result() counts it, the detected tempo its alternative.
    static TempoReading scaledTempo(const TempoReading& tempo, double factor);

    // The tempo with the factor applied, and the key: what the search and the
    // sort keys read of every listed track, without copying its result.
    std::optional<double> bpm() const;
    const KeyReading* keyReading() const;

    // Format, resolution, sample rate, channels, length and file size, as far
    // as they are known: "FLAC · 24-bit · 44.1 kHz · Stereo · 3:05 · 31.2 MB".
    // The format is the codec the decoder names, else the file's type ("OGG"),
    // before and after the analysis alike.
    QString metadataLine() const;
    // Camelot code, key name and tempo: "8B · C major · 128.00 BPM"; absent
    // when there is nothing to say.
    std::optional<QString> readingsSummary() const;

    // Keys of the results table's comparators; what a track without the
    // reading sorts as is chosen so that such tracks go last (or first for
    // levels, which sort from the loudest).
    QString sortName() const;
    int sortCamelot() const;
    QString sortKeyName() const;
    double sortBPM() const;
    double sortLoudness() const;
    double sortRange() const;
    double sortPeak() const;
    double sortDuration() const;
    QString sortFormat() const;

signals:
    void urlChanged();
    void fileSizeChanged();
    void stateChanged();
    void batchIDChanged();
    void tempoFactorChanged();

private:
    void assertOwnThread() const;
    // The result as measured, without the factor; none unless done.
    const AnalysisResult* stored() const;

    QUuid id_;
    std::filesystem::path url_;
    qint64 fileSize_ = 0;
    State state_ = Queued{};
    int batchID_ = -1;
    double tempoFactor_ = 1.0;
};

}  // namespace brimtone
