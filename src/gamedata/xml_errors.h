#pragma once

#include <QString>

#include <stdexcept>

namespace varnhold {

// A text that is not well-formed XML (or has no root element).
class XmlError : public std::runtime_error {
public:
    explicit XmlError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A well-formed text that is not the expected kind of document.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace varnhold
