/*
 * Carries out the web page's cloud-phone messages. handle maps each message's type to one private
 * handler. Each handler reads its fields with JsonReader, logs and drops a message that lacks
 * them, and acts through the Environment: the communicator for devices and input sync, the window
 * directory, settings, and the encrypted user store. Environment::shared binds these to the
 * application's singletons, and another Environment can be given to the constructor. Window
 * changes that the page expects after the current message are queued on MainQueue with a copy of
 * the handler, so they run later through the same environment pointers.
 */
#include "web/CloudphoneMessageHandler.h"

#include "api/CDYUserTool.h"
#include "api/KXDomesticUser.h"
#include "foundation/concurrency/MainQueue.h"
#include "foundation/json/JsonReader.h"
#include "foundation/logging/ConsoleFormat.h"
#include "foundation/logging/KXLog.h"
#include "foundation/logging/LogRedaction.h"
#include "foundation/logging/SecretMembers.h"
#include "foundation/settings/SettingsManager.h"
#include "foundation/storage/SecureStorageManager.h"
#include "session/CloudPhoneCommunicator.h"
#include "web/CloudphoneMessageReading.h"
#include "web/DeviceWindowDirectory.h"
#include "web/JsonDescription.h"
#include "web/Native2WebMessageSender.h"
#include "web/PreviewImageStore.h"
#include "web/Web2NativeMessageType.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

using namespace CloudphoneMessageReading;

namespace {

// Part of an "add-cloundphone" message, which carries the user's token, as lines show it.
QString describeAdded(const QJsonValue& part) {
    return describePageData(web2NativeMessageTypeText(Web2NativeMessageType::addCloudphone), part);
}

}  // namespace

// The two senders are wrapped in functions, and previewStore is a function too. Each call
// therefore asks PreviewImageStore for the store installed at that moment, not the one installed
// when the environment was made.
CloudphoneMessageHandler::Environment CloudphoneMessageHandler::Environment::shared() {
    Environment environment;
    environment.communicator = &CloudPhoneCommunicator::shared();
    environment.settings = &SettingsManager::shared();
    environment.windows = &DeviceWindowDirectory::shared();
    environment.userStorage = &SecureStorageManager::shared();
    environment.userDataFile = CDYUserTool::shared().userDataFile;
    environment.sendBatchControlStatus = [](int status) {
        Native2WebMessageSender::shared().sendBatchControlStatus(status);
    };
    environment.sendBatchResponsePreview = [](qint64 deviceId, int rotation) {
        Native2WebMessageSender::shared().sendBatchResponsePreview(deviceId, rotation);
    };
    environment.previewStore = [] { return PreviewImageStore::installed(); };
    return environment;
}

CloudphoneMessageHandler::CloudphoneMessageHandler(Environment environment)
    : m_environment(std::move(environment)) {}

// An unknown type text returns at once. A data value that is not an object becomes an empty
// object, so the handlers then find their keys missing. Some handlers take the whole message,
// because they read deviceId through message.intValue.
void CloudphoneMessageHandler::handle(const Web2NativeMessage& message) {
    const std::optional<Web2NativeMessageType> type = web2NativeMessageTypeFromText(message.type);
    if (!type) {
        return;
    }
    const QJsonObject data = message.data.toObject();
    switch (*type) {
        case Web2NativeMessageType::addCloudphone:
            addDevices(data);
            break;
        case Web2NativeMessageType::requestDeleteCloudphone:
            removeDevices(data);
            break;
        case Web2NativeMessageType::cloudphoneOpen:
            openDevice(message);
            break;
        case Web2NativeMessageType::cloudphoneOpenAtExist:
            openDeviceInExistingWindow(message);
            break;
        case Web2NativeMessageType::closeAllCloudphone:
            closeAllDevices();
            break;
        case Web2NativeMessageType::closeSelectCloudphone:
            closeSelectedDevices(data);
            break;
        case Web2NativeMessageType::moreCloudphoneOpen:
            openManyDevices(data);
            break;
        case Web2NativeMessageType::batchControl:
            startInputSync(data);
            break;
        case Web2NativeMessageType::batchControlStatus:
            changeInputSyncStatus(message);
            break;
        case Web2NativeMessageType::batchRequestPreview:
            requestPreviews(message);
            break;
        case Web2NativeMessageType::requestPasteToCloudphone:
            pasteText(message);
            break;
        case Web2NativeMessageType::localPreviewPath:
            acceptPreviewPath(data);
            break;
        // Known types without a handler here are ignored.
        default:
            break;
    }
}

std::optional<DeviceOptions> CloudphoneMessageHandler::deviceOptions(const QJsonObject& device) {
    const JsonReader reader(device);
    const std::optional<QString> ip = reader.string(QStringLiteral("ip")).optional();
    if (!ip || ip->isEmpty()) {
        return std::nullopt;
    }
    std::optional<qint64> port = reader.int64(QStringLiteral("port")).optional();
    if (!port) {
        // The text form is tried only when port is not an integer.
        if (const std::optional<QString> text = reader.string(QStringLiteral("port")).optional()) {
            port = decimalInteger(*text);
        }
    }
    if (!port || *port <= 0 || *port >= 65536) {
        return std::nullopt;
    }
    return DeviceOptions{*ip, static_cast<int>(*port), DeviceConnectType::udp};
}

// Needs userInfo holding uid and token, and a deviceArr of objects. If any is missing, the whole
// data is logged and nothing is added. The token is saved as the user's sign and the communicator
// refreshes its token before any device is added.
void CloudphoneMessageHandler::addDevices(const QJsonObject& data) {
    const JsonReader reader(data);
    const std::optional<QJsonObject> userInfo =
        reader.object(QStringLiteral("userInfo")).optional();
    const JsonReader user(userInfo.value_or(QJsonObject()));
    const std::optional<QString> uid = user.string(QStringLiteral("uid")).optional();
    const std::optional<QString> token = user.string(QStringLiteral("token")).optional();
    const std::optional<QList<QJsonObject>> devices =
        objectsIn(reader, QStringLiteral("deviceArr"));
    if (!userInfo || !uid || !token || !devices) {
        KXLog(QStringLiteral("❌ add-cloundphone 参数不完整: ") + describeAdded(data), LogTag::web,
              LogLevel::error);
        return;
    }
    syncSignWithSavedUser(*token);
    m_environment.communicator->refreshUserToken();

    // An entry without deviceid is skipped, and the others are still added. An entry whose ip or
    // port fails deviceOptions still goes to add, with no options.
    for (const QJsonObject& device : *devices) {
        const std::optional<qint64> id =
            JsonReader(device).int64(QStringLiteral("deviceid")).optional();
        if (!id) {
            KXLog(QStringLiteral("⚠️ add-cloundphone 设备参数不完整: ") +
                      describeAdded(device),
                  LogTag::web, LogLevel::warning);
            continue;
        }
        const QString idText = QString::number(*id);
        m_environment.communicator->add(
            idText, deviceOptions(device), *uid, *token, [idText](bool added) {
                KXLog(QStringLiteral("add-cloundphone SDK add device ") + idText +
                          QStringLiteral(": ") + ConsoleFormat::boolean(added),
                      LogTag::web, added ? LogLevel::info : LogLevel::warning);
            });
    }
}

// Loads the saved encrypted user, replaces its sign with the token and saves it back to the same
// file. With no saved user, nothing is written.
void CloudphoneMessageHandler::syncSignWithSavedUser(const QString& token) {
    std::optional<KXDomesticUser> user =
        m_environment.userStorage->loadEncrypted<KXDomesticUser>(m_environment.userDataFile);
    if (!user) {
        KXLog(QStringLiteral(
                  "⚠️ add-cloundphone 未找到本地用户数据，无法同步 sign"),
              LogTag::web, LogLevel::warning);
        return;
    }
    user->sign = token;
    if (!m_environment.userStorage->saveEncrypted(*user, m_environment.userDataFile)) {
        KXLog(QStringLiteral("❌ add-cloundphone 更新本地 sign 失败"), LogTag::web, LogLevel::error);
    }
}

// If integersIn cannot read deviceArr, the whole message is dropped. Otherwise each id is removed
// by its decimal text, the same key that add used.
void CloudphoneMessageHandler::removeDevices(const QJsonObject& data) {
    const std::optional<QList<qint64>> ids =
        integersIn(JsonReader(data), QStringLiteral("deviceArr"));
    if (!ids) {
        KXLog(QStringLiteral("❌ request-delete-cloundphone 参数不完整: ") +
                  describePageData(
                      web2NativeMessageTypeText(Web2NativeMessageType::requestDeleteCloudphone),
                      data),
              LogTag::web, LogLevel::error);
        return;
    }
    for (const qint64 id : *ids) {
        m_environment.communicator->remove(QString::number(id));
    }
}

// The communicator keys devices by the decimal text of their id, as add and remove do.
bool CloudphoneMessageHandler::isStreaming(qint64 deviceID) const {
    return m_environment.communicator->isStreaming(QString::number(deviceID));
}

// Requires deviceId and devicename. It then tries three steps in order: raise a window the
// directory already has for the device, stop if the device streams anyway, or open a new window.
void CloudphoneMessageHandler::openDevice(const Web2NativeMessage& message) {
    const std::optional<qint64> id = message.intValue(QStringLiteral("deviceId"));
    const JsonReader reader(message.data.toObject());
    const std::optional<QString> name = reader.string(QStringLiteral("devicename")).optional();
    if (!id || !name) {
        ConsoleFormat::print(QStringLiteral("❌ 云机参数不完整"));
        return;
    }
    const QString label = *name + QStringLiteral(" (") + QString::number(*id) + QLatin1Char(')');
    ConsoleFormat::print(QStringLiteral("📱 打开云机: ") + label);
    // The credentials are remembered before the line is printed, and the line shows only the
    // masked field.
    if (const auto auth = reader.string(QStringLiteral("auth_params")).optional()) {
        // The device's credentials, all of them, in place of those it was opened with before.
        LogRedaction::rememberSecretsOf(QStringLiteral("device ") + QString::number(*id),
                                        SecretMembers::textsIn(*auth), SecretSource::device);
        ConsoleFormat::print(QStringLiteral("  认证参数: ") +
                             LogRedaction::maskedField(u"auth_params", *auth).toString());
    }
    if (const auto userInfo = reader.object(QStringLiteral("userInfo")).optional()) {
        ConsoleFormat::print(QStringLiteral("  用户信息: ") +
                             describePageData(message.type, *userInfo));
    }
    if (m_environment.windows->bringWindowToFront(*id)) {
        ConsoleFormat::print(QStringLiteral("📱 云机已打开，已将窗口置于最前: ") + label);
        return;
    }
    // A device that streams with no window the directory could raise gets no second window.
    if (isStreaming(*id)) {
        return;
    }
    m_environment.windows->openWindow(*id, *name);
}

// Needs oldDeviceId, deviceId and devicename. The work is deferred, so the window is looked up
// only when the queued closure runs.
void CloudphoneMessageHandler::openDeviceInExistingWindow(const Web2NativeMessage& message) {
    const std::optional<qint64> oldID = message.intValue(QStringLiteral("oldDeviceId"));
    const std::optional<qint64> newID = message.intValue(QStringLiteral("deviceId"));
    const std::optional<QString> name =
        JsonReader(message.data.toObject()).string(QStringLiteral("devicename")).optional();
    if (!oldID || !newID || !name) {
        KXLog(QStringLiteral("❌ 云机参数不完整"), LogTag::web, LogLevel::error);
        return;
    }
    KXLog(QStringLiteral("📱 在已有窗口打开云机: 旧设备") + QString::number(*oldID) +
              QStringLiteral(" -> 新设备") + QString::number(*newID),
          LogTag::web, LogLevel::info);
    // After the current message, as the page expects of a window change.
    MainQueue::async([handler = *this, oldID = *oldID, newID = *newID, name = *name] {
        DeviceWindowDirectory& windows = *handler.m_environment.windows;
        QObject* window = nullptr;
        // Takes the first window showing the old device. If none shows it, the failure is logged
        // and nothing changes.
        for (QObject* candidate : windows.windows()) {
            if (windows.deviceID(candidate) == oldID) {
                window = candidate;
                break;
            }
        }
        if (!window) {
            KXLog(QStringLiteral("❌ 未找到旧设备窗口: ") + QString::number(oldID), LogTag::web,
                  LogLevel::error);
            return;
        }
        // A window may switch to the device it already shows. A different device already streaming
        // elsewhere is raised in its own window, so it is never shown twice.
        if (newID != oldID && handler.isStreaming(newID)) {
            KXLog(QStringLiteral("⚠️ 新设备已在其他窗口播放: ") +
                      QString::number(newID),
                  LogTag::web, LogLevel::warning);
            windows.bringWindowToFront(newID);
            return;
        }
        windows.switchToDevice(window, newID, name);
    });
}

// Acts only while a main device for input sync is set. It tells the page that sync ended, disables
// sync, and then refreshes the toolbars. Both close handlers call it before closing any window.
void CloudphoneMessageHandler::endInputSyncIfActive() {
    if (!m_environment.communicator->inputSyncMainDeviceID()) {
        return;
    }
    m_environment.sendBatchControlStatus(endSync);
    m_environment.communicator->disableInputSync();
    m_environment.windows->updateInputSyncToolbarItems();
}

void CloudphoneMessageHandler::closeAllDevices() {
    ConsoleFormat::print(QStringLiteral("❌ 关闭所有云机"));
    endInputSyncIfActive();
    m_environment.windows->closeAllWindows();
}

// An unreadable deviceArr is ignored without a log. Any active input sync is ended, whether or not
// its devices are among those closed.
void CloudphoneMessageHandler::closeSelectedDevices(const QJsonObject& data) {
    const std::optional<QList<qint64>> ids =
        integersIn(JsonReader(data), QStringLiteral("deviceArr"));
    if (!ids) {
        return;
    }
    QStringList printed;
    for (const qint64 id : *ids) {
        printed << QString::number(id);
    }
    ConsoleFormat::print(QStringLiteral("❌ 关闭指定云机: [") + printed.join(QStringLiteral(", ")) +
                         QLatin1Char(']'));
    endInputSyncIfActive();
    m_environment.windows->closeWindows(*ids);
}

// The arrange setting is read now, before queuing, so a change made before the closure runs does
// not apply to this batch.
void CloudphoneMessageHandler::openManyDevices(const QJsonObject& data) {
    const JsonReader reader(data);
    const std::optional<QList<QJsonObject>> devices =
        objectsIn(reader, QStringLiteral("deviceArr"));
    if (!devices) {
        ConsoleFormat::print(QStringLiteral("❌ 批量打开云机参数不完整"));
        return;
    }
    const bool arrange = m_environment.settings->boolean(TypedSettings::arrangeBatchOpenedWindows);
    ConsoleFormat::print(QStringLiteral("📱 批量打开云机: ") + QString::number(devices->size()) +
                         QStringLiteral(" 台, 是否排列: ") + ConsoleFormat::boolean(arrange));
    // userInfo is only printed. The uid appears only when a token is also present, and the token
    // itself is never printed.
    if (const auto userInfo = reader.object(QStringLiteral("userInfo")).optional()) {
        const JsonReader user(*userInfo);
        const auto uid = user.string(QStringLiteral("uid")).optional();
        if (uid && user.string(QStringLiteral("token")).hasValue()) {
            ConsoleFormat::print(QStringLiteral("  用户: ") + *uid);
        }
    }
    // Collects the windows this batch opens so they can be tiled together. Entries lacking an id
    // or a name are skipped.
    MainQueue::async([handler = *this, devices = *devices, arrange] {
        QList<QObject*> opened;
        for (const QJsonObject& device : devices) {
            const JsonReader element(device);
            const auto id = element.int64(QStringLiteral("deviceid")).optional();
            const auto name = element.string(QStringLiteral("devicename")).optional();
            if (!id || !name) {
                ConsoleFormat::print(QStringLiteral("❌ 云机参数不完整"));
                continue;
            }
            // A device already on screen ends the batch: the page opens the rest again.
            if (handler.isStreaming(*id)) {
                // This return also skips the tiling below, so windows opened earlier in the batch
                // stay where they opened.
                return;
            }
            opened << handler.m_environment.windows->openWindow(*id, *name);
        }
        if (arrange) {
            handler.m_environment.windows->tileWindows(opened);
        }
    });
}
