#pragma once

#include <QString>

#include <exception>

namespace varnhold {

// The part of the system a record comes from ("varnhold.gamedata"): each library
// logs through its own, and listeners can tell the libraries apart. The calls are
// LoggingService's; the file line does not show the category.
class LogCategory {
public:
    explicit constexpr LogCategory(const char* name) : m_name(name) {}

    QString name() const { return QString::fromLatin1(m_name); }

    void debug(const QString& message) const;
    void info(const QString& message) const;
    void warning(const QString& message, const QString& error = QString()) const;
    // A non-null error is written on a further line as "Error: <error>".
    void error(const QString& message, const QString& error = QString()) const;
    void error(const QString& message, const std::exception& error) const;
    // A failure expected while it lasts (the network out of reach): a warning
    // the first time, while `reported` is false, then at debug level. The
    // caller sets `reported` back to false once the condition has ended.
    void lasting(bool& reported, const QString& message) const;

private:
    const char* m_name;
};

} // namespace varnhold
