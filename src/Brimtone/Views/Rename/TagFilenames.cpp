/*
 * Picks the files the tag sheet offers, builds the sheet's texts, turns the stored choices into a
 * TagStyle and back into settings, and runs the renames through the library. A run calls
 * Library::applyRenames once, then again only for the plans it refused, and only after
 * requestAccess granted their folders.
 */
#include "Brimtone/Views/Rename/TagFilenames.hpp"

#include <QSettings>

#include <algorithm>

namespace brimtone {

namespace {
const QString camelotKey = QStringLiteral("tag.camelot");
const QString keyKey = QStringLiteral("tag.key");
const QString bpmKey = QStringLiteral("tag.bpm");
const QString placementKey = QStringLiteral("tag.placement");
const QString decimalsKey = QStringLiteral("tag.decimals");
}  // namespace

// Each missing setting keeps the value of a default-constructed TagChoices. Placement becomes
// prefix only when the stored text is exactly "prefix", so a missing, "suffix" or unknown value
// leaves suffix.
TagChoices TagChoices::load(const QSettings& store) {
    TagChoices choices;
    choices.camelot = store.value(camelotKey, choices.camelot).toBool();
    choices.key = store.value(keyKey, choices.key).toBool();
    choices.bpm = store.value(bpmKey, choices.bpm).toBool();
    if (store.value(placementKey).toString() == QLatin1String("prefix"))
        choices.placement = TagStyle::Placement::prefix;
    choices.decimals = store.value(decimalsKey, choices.decimals).toBool();
    return choices;
}

void TagChoices::save(QSettings& store) const {
    store.setValue(camelotKey, camelot);
    store.setValue(keyKey, key);
    store.setValue(bpmKey, bpm);
    // Placement is written as the text of rawValue(placement). load recognises only "prefix", so a
    // placement whose raw text differs from that reads back as suffix.
    store.setValue(placementKey,
                   QString::fromUtf8(rawValue(placement).data(), static_cast<qsizetype>(rawValue(placement).size())));
    store.setValue(decimalsKey, decimals);
}

// With all three readings off, the style has no fields. The decimals choice passes through even
// while BPM is off.
TagStyle TagChoices::style() const {
    TagStyle style;
    if (camelot) style.fields.push_back(TagStyle::Field::camelot);
    if (key) style.fields.push_back(TagStyle::Field::key);
    if (bpm) style.fields.push_back(TagStyle::Field::bpm);
    style.placement = placement;
    style.decimalBPM = decimals;
    return style;
}

namespace TagFilenames {

std::vector<AnalyzedFile> offeredFiles(const Library& library) {
    auto tracks = library.selectedTracks();
    // One selected track does not narrow the offer: with zero or one selected, the whole list is
    // used.
    if (tracks.size() < 2) tracks = library.tracks();
    std::vector<AnalyzedFile> files;
    for (const auto& track : tracks)
        if (auto result = track->result()) files.push_back({track->url(), std::move(*result)});
    return files;
}

QString headerText(int files) {
    return QStringLiteral("Adds readings to the names of %1 %2. Audio and metadata are never changed.")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

QString renameTitle(int ready) {
    if (ready == 0) return QStringLiteral("Rename");
    return QStringLiteral("Rename %1 %2").arg(ready).arg(ready == 1 ? QStringLiteral("File") : QStringLiteral("Files"));
}

QString outcomeText(int renamed, int failures) {
    return QStringLiteral("Renamed %1. %2 couldn\u2019t be renamed.").arg(renamed).arg(failures);
}

// Only ready plans count; unchanged, conflict and no-readings plans do not enable the button.
int readyCount(const std::vector<RenamePlan>& plans) {
    return static_cast<int>(std::count_if(
        plans.begin(), plans.end(), [](const RenamePlan& plan) { return plan.status == RenamePlan::Status::ready; }));
}

// Example: first pass renames 2 with 1 failure and refuses 2; access is granted; the second pass
// renames 1. Failures are 1 + (2 − 1) = 2 and done holds 3. The second pass's own failure count is
// not used; every refused plan not renamed counts once.
Run apply(Library& library, const std::vector<RenamePlan>& plans) {
    Library::RenameOutcome first = library.applyRenames(plans);
    Run run{std::move(first.done), first.failures};
    if (first.refused.empty()) return run;
    const int retried = static_cast<int>(first.refused.size());
    // Without access, every refused plan counts as a failure and no second pass runs.
    if (!library.requestAccess(first.blockedFolders)) {
        run.failures += retried;
        return run;
    }
    Library::RenameOutcome second = library.applyRenames(first.refused);
    run.failures += retried - static_cast<int>(second.done.size());
    run.done.insert(run.done.end(), second.done.begin(), second.done.end());
    return run;
}

}  // namespace TagFilenames
}  // namespace brimtone
