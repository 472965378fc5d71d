/*
 * Looks a source text up in the "quillmoor" context, which gives the English itself when there is
 * no translation, and fills in its places.
 */
#include "viewer/deploy/LinkText.h"

#include <QCoreApplication>
#include <QString>

namespace linktext {

namespace {

QString Source(const char* source) {
    return QCoreApplication::translate("quillmoor", source);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

std::string Tr(const char* source) {
    return Source(source).toStdString();
}

std::string Tr(const char* source, const std::string& a1) {
    return Source(source).arg(Q(a1)).toStdString();
}

std::string Tr(const char* source, const std::string& a1, const std::string& a2) {
    return Source(source).arg(Q(a1), Q(a2)).toStdString();
}

std::string Tr(const char* source, const std::string& a1, const std::string& a2,
               const std::string& a3) {
    // One arg call with all values, not a chain: a chained call would fill a "%2" inside a1.
    return Source(source).arg(Q(a1), Q(a2), Q(a3)).toStdString();
}

}  // namespace linktext
