#pragma once
// What the tag-filenames sheet offers and does, apart from its widgets: the
// stored choices, the files offered, the texts of the header, the rename
// button and the outcome, and one run of renames with the retry after the
// user was asked about refused folders.

#include "Brimtone/Model/Library.hpp"
#include "BrimtoneCore/AnalyzedFile.hpp"
#include "BrimtoneCore/FilenameTagger.hpp"
#include "BrimtoneCore/TagStyle.hpp"

#include <QString>

#include <vector>

class QSettings;

namespace brimtone {

// The sheet's choices, kept in the user defaults "tag.camelot", "tag.key",
// "tag.bpm", "tag.placement" ("prefix" or "suffix") and "tag.decimals".
struct TagChoices {
    bool camelot = true;
    bool key = false;
    bool bpm = true;
    TagStyle::Placement placement = TagStyle::Placement::suffix;
    bool decimals = false;  // kept while BPM is off

    static TagChoices load(const QSettings& store);
    void save(QSettings& store) const;
    // Fields in the order Camelot, key, BPM.
    TagStyle style() const;

    friend bool operator==(const TagChoices&, const TagChoices&) = default;
};

namespace TagFilenames {

// Two or more selected tracks, else every track of the list; of these, the
// ones with a reading (tempo factor applied), in list order.
std::vector<AnalyzedFile> offeredFiles(const Library& library);

// "Adds readings to the names of 3 files. Audio and metadata are never changed."
QString headerText(int files);
// "Rename", "Rename 1 File", "Rename 12 Files".
QString renameTitle(int ready);
// "Renamed 3. 1 couldn’t be renamed."
QString outcomeText(int renamed, int failures);
int readyCount(const std::vector<RenamePlan>& plans);

struct Run {
    std::vector<Library::RenamePair> done;  // every file renamed, in order
    int failures = 0;                       // each plan not renamed counted once
};
// Renames the ready plans. Plans refused for lack of permission are retried,
// exactly those, once the user granted their folders; refused again, or not
// granted, each counts as one failure.
Run apply(Library& library, const std::vector<RenamePlan>& plans);

}  // namespace TagFilenames
}  // namespace brimtone
