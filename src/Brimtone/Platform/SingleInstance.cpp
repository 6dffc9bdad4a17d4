#include "Brimtone/Platform/SingleInstance.hpp"

#include "Brimtone/Platform/ServiceEntry.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace brimtone {

namespace {
const QString serviceName = QString::fromLatin1(SingleInstanceNames::service);
const QString objectPath = QString::fromLatin1(SingleInstanceNames::path);
const QString interfaceName = QString::fromLatin1(SingleInstanceNames::interface);
constexpr int callTimeoutMs = 10000;
}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance()
{
    if (role_ == Role::primary) {
        bus_.unregisterObject(objectPath);
        bus_.unregisterService(serviceName);
    }
}

SingleInstance::Role SingleInstance::claim()
{
    role_ = Role::alone;
    if (!bus_.isConnected() || !bus_.interface())
        return role_;
    // Do not queue for the name: a second launch must learn at once that
    // another instance has it.
    const auto reply = bus_.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        if (bus_.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
            role_ = Role::primary;
        else
            bus_.unregisterService(serviceName);
    } else if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        role_ = Role::secondary;
    }
    return role_;
}

bool SingleInstance::call(const QString& method, const QVariantList& arguments, QString* error)
{
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus_.call(message, QDBus::BlockWithGui, callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

bool SingleInstance::sendOpen(const QList<QUrl>& files, QString* error)
{
    return call(QStringLiteral("Open"), {ServiceEntry::toUriStrings(files)}, error);
}

bool SingleInstance::sendAnalyseClipboard(QString* error)
{
    return call(QStringLiteral("AnalyseClipboard"), {}, error);
}

void SingleInstance::Open(const QStringList& uris)
{
    const QList<QUrl> files = ServiceEntry::fromUriStrings(uris);
    emit activateRequested();
    if (!files.isEmpty())
        emit openRequested(files);
}

void SingleInstance::AnalyseClipboard()
{
    const QString failure = clipboard_ ? clipboard_() : QString::fromUtf8(ServiceEntry::noFilesError);
    if (!failure.isEmpty() && calledFromDBus())
        sendErrorReply(QDBusError::Failed, failure);
}

void SingleInstance::Activate()
{
    emit activateRequested();
}

void SingleInstance::ActivateAction(const QString& name)
{
    const bool done = actions_ && actions_(name);
    if (!done && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No action “%1” can run now.").arg(name));
}

}  // namespace brimtone
