/*
 * Keeps settings in a QSettings file held between Open or Create and Close. Both openers build the
 * object with MakeSettings and pass it to Attach, which decides whether it is kept. Writes store a
 * value and flush at once unless flushes are held; reads convert whatever is stored and report
 * what does not fit. Without an open key, reads, writes and Flush return false.
 */
#include "viewer/RegistryKey.h"

#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

std::unique_ptr<QSettings> MakeSettings(const char* organisation, const char* application) {
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QString::fromUtf8(organisation),
                                                QString::fromUtf8(application));
    // A new file renamed onto the old one, or nothing: never a write in place
    // that a crash could leave half done.
    settings->setAtomicSyncRequired(true);
    return settings;
}

}  // namespace

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;

bool RegistryKey::Attach(std::unique_ptr<QSettings> settings) {
    // A hold set for an earlier key does not carry over to this one.
    m_bHoldFlushes = false;
    if (settings->status() != QSettings::NoError || !settings->isWritable()) {
        m_settings.reset();
        return false;
    }
    m_settings = std::move(settings);
    return true;
}

bool RegistryKey::Open(const char* organisation, const char* application) {
    std::unique_ptr<QSettings> settings = MakeSettings(organisation, application);
    // QSettings reports no error for a missing file, so existence is tested here; that is what
    // sets Open apart from Create.
    if (!QFileInfo::exists(settings->fileName())) {
        m_settings.reset();
        return false;
    }
    return Attach(std::move(settings));
}

bool RegistryKey::Create(const char* organisation, const char* application) {
    return Attach(MakeSettings(organisation, application));
}

bool RegistryKey::WriteString(const char* name, const char* value) {
    if (!m_settings) {
        return false;
    }
    m_settings->setValue(QString::fromUtf8(name), QString::fromUtf8(value));
    // While held, true only means stored; the outcome of the write comes from Flush.
    return m_bHoldFlushes || Flush();
}

bool RegistryKey::WriteNumber(const char* name, std::uint32_t value) {
    if (!m_settings) {
        return false;
    }
    // 4294967295 is stored as -1, which ReadNumber turns back into 4294967295.
    m_settings->setValue(QString::fromUtf8(name), static_cast<std::int32_t>(value));
    return m_bHoldFlushes || Flush();
}

bool RegistryKey::Flush() {
    if (!m_settings) {
        return false;
    }
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool RegistryKey::ReadString(const char* name, std::string& value) {
    value.clear();
    if (!m_settings) {
        return false;
    }
    const QVariant stored = m_settings->value(QString::fromUtf8(name));
    if (!stored.isValid() || !stored.canConvert<QString>()) {
        return false;
    }
    const QByteArray bytes = stored.toString().toUtf8();
    // 1023 bytes still fit; 1024 would leave no room for the terminator.
    if (bytes.size() + 1 > kStringBufferSize) {
        return false;
    }
    char buffer[kStringBufferSize] = {};
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    value = buffer;
    return true;
}

bool RegistryKey::ReadNumber(const char* name, std::uint32_t& value) {
    if (!m_settings) {
        return false;
    }
    const QVariant stored = m_settings->value(QString::fromUtf8(name));
    if (!stored.isValid()) {
        return false;
    }
    bool ok = false;
    // Base 0 goes by the prefix: "0x10" reads as 16.
    const qlonglong number = stored.toString().trimmed().toLongLong(&ok, 0);
    if (!ok || number < INT32_MIN || number > static_cast<qlonglong>(UINT32_MAX)) {
        return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

std::string RegistryKey::FileName(const char* organisation, const char* application) {
    return QFile::encodeName(MakeSettings(organisation, application)->fileName()).toStdString();
}

void RegistryKey::Close() {
    // Destroying the QSettings writes out values that are still held.
    m_settings.reset();
    m_bHoldFlushes = false;
}
