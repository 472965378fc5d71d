/*
 * Reads the link choice out of the viewer's settings and writes it back. Loading starts from the
 * struct's defaults and lets a stored value replace one only after its check; saving writes the
 * values as they are, so the checks fall to the next load. The known-hosts path is worked out from
 * the place of the settings file and is not stored.
 */
#include "viewer/deploy/DeviceLinkSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>

#include "platform/remoteapi/DeviceLinkApi.h"

namespace {

// A value with a line break is dropped whole, not cut at the break, so it reads as not set.
std::string Text(QSettings& settings, const char* key) {
    const QString value = settings.value(QString::fromLatin1(key)).toString();
    // One line only: the values go on to ssh's command line.
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))
               ? std::string()
               : value.toStdString();
}

}  // namespace

DeviceLinkSettings LoadDeviceLinkSettings(QSettings& settings) {
    DeviceLinkSettings link;
    bool ok = false;
    const int kind = settings.value(QStringLiteral("DeviceLink/Kind"), 0).toInt(&ok);
    // A value that is no number, or any number but the SSH one, gives the emulated handheld.
    link.kind = ok && kind == VISTREL_LINK_SSH ? VISTREL_LINK_SSH : VISTREL_LINK_HANDHELD;
    link.host = Text(settings, "DeviceLink/Host");
    link.user = Text(settings, "DeviceLink/User");
    const int port = settings.value(QStringLiteral("DeviceLink/Port"), 0).toInt(&ok);
    // 70000, -1 or a text that is no number gives 0, which leaves the port to ssh.
    link.port = ok && port > 0 && port <= 65535 ? port : 0;
    link.identityFile = Text(settings, "DeviceLink/IdentityFile");
    link.display = Text(settings, "DeviceLink/Display");
    link.bStartAgentWithDevice =
        settings.value(QStringLiteral("DeviceLink/StartAgent"), false).toBool();
    const std::string folder = Text(settings, "DeviceLink/SendFolder");
    // An empty stored folder keeps the struct's "~/Downloads".
    if (!folder.empty()) {
        link.sendFolder = folder;
    }
    link.knownHostsFile = KnownHostsPath(settings);
    return link;
}

void SaveDeviceLinkSettings(QSettings& settings, const DeviceLinkSettings& link) {
    settings.setValue(QStringLiteral("DeviceLink/Kind"), link.kind);
    settings.setValue(QStringLiteral("DeviceLink/Host"), QString::fromStdString(link.host));
    settings.setValue(QStringLiteral("DeviceLink/User"), QString::fromStdString(link.user));
    settings.setValue(QStringLiteral("DeviceLink/Port"), link.port);
    settings.setValue(QStringLiteral("DeviceLink/IdentityFile"),
                      QString::fromStdString(link.identityFile));
    settings.setValue(QStringLiteral("DeviceLink/Display"), QString::fromStdString(link.display));
    settings.setValue(QStringLiteral("DeviceLink/StartAgent"), link.bStartAgentWithDevice);
    settings.setValue(QStringLiteral("DeviceLink/SendFolder"),
                      QString::fromStdString(link.sendFolder));
}

std::string KnownHostsPath(const QSettings& settings) {
    // Settings in "/home/u/.config/v/viewer.conf" give "/home/u/.config/v/known_hosts".
    return QFileInfo(settings.fileName()).absolutePath().toStdString() + "/known_hosts";
}
