#include "Brimtone/Model/AppModel.hpp"

#include <QUndoStack>

namespace brimtone {

QString rawValue(ViewMode mode)
{
    return mode == ViewMode::table ? QStringLiteral("table") : QStringLiteral("detail");
}

namespace {
template <typename T, typename Signal>
void assign(AppModel* model, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    emit(model->*changed)();
}
}  // namespace

AppModel::AppModel(QObject* parent) : QObject(parent) {}

AppModel::~AppModel() = default;

AppModel& AppModel::shared()
{
    static AppModel* model = new AppModel;  // lives for the process
    return *model;
}

void AppModel::setMode(ViewMode mode) { assign(this, mode_, mode, &AppModel::modeChanged); }
void AppModel::setQuery(const QString& query) { assign(this, query_, query, &AppModel::queryChanged); }
void AppModel::setImporting(bool on) { assign(this, isImporting_, on, &AppModel::isImportingChanged); }
void AppModel::setImportingFolder(bool on) { assign(this, isImportingFolder_, on, &AppModel::isImportingFolderChanged); }
void AppModel::setExporting(bool on) { assign(this, isExporting_, on, &AppModel::isExportingChanged); }
void AppModel::setTagging(bool on) { assign(this, isTagging_, on, &AppModel::isTaggingChanged); }
void AppModel::setSendingFeedback(bool on) { assign(this, isSendingFeedback_, on, &AppModel::isSendingFeedbackChanged); }

void AppModel::requestSearch()
{
    ++searchRequests_;
    emit searchRequestsChanged();
}

void AppModel::open(const QList<QUrl>& files)
{
    if (files.isEmpty())
        return;
}

void AppModel::finishLaunching() {}

void AppModel::saveOnQuit() {}

}  // namespace brimtone
