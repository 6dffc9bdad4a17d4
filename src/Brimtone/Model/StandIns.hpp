#pragma once
// Least stand-ins for services of neighbouring models that are not built
// yet, with the names and rules those models will have. Each is used in one
// place of the root model, so swapping in the real one is a local change.

#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "BrimtoneCore/AnalyzedFile.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"

#include <QObject>
#include <QSet>
#include <QUuid>
#include <QString>

#include <filesystem>
#include <vector>

namespace brimtone {

class Library;
class Track;

// The list as the sidebar shows it for a search text: file name without
// extension containing the text, or the extension equal to it (trimmed,
// case ignored; an empty text matches every file).
std::vector<Track*> matchingTracks(const Library& library, const QString& query);
std::vector<Track*> selectedTracks(const Library& library);
std::vector<AnalyzedFile> finishedFiles(const Library& library);

// The stored "deliverySpec" (JSON), or the built-in streaming master when
// it is absent or unreadable.
DeliverySpec storedDeliverySpec();

// The user defaults of the update engine and the plug-in manager, in the
// application's settings store.
class SettingsDefaults final : public UpdateDefaults {
    Q_OBJECT
public:
    using UpdateDefaults::UpdateDefaults;
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
};

}  // namespace brimtone

namespace brimtone::LibraryStandIns {
// The saved list: restored at launch and written on quit, once the library
// keeps one; nothing until then.
void restoreSavedList(Library& library);
void saveNow(Library& library, bool evenIfNotRemembered);
// Points the missing track at the chosen file; returns how many other
// missing tracks were found there too (none, for now).
int locate(Library& library, Track& track, const std::filesystem::path& file);
// One file's readings summary, or the tab-separated table of the analysed
// ones, onto the clipboard as plain text.
void copyReadings(const Library& library, const QSet<QUuid>& ids);
// Shows the files in the desktop's file manager (FileManager1), or opens
// the first one's folder where no file manager answers that call.
void revealInFolder(const Library& library, const QSet<QUuid>& ids);
// Analyses the tracks again; waits for the library's queue to offer it.
void reanalyze(Library& library, const QSet<QUuid>& ids, bool useCache);
}  // namespace brimtone::LibraryStandIns
