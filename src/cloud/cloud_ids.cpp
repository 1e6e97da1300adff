/*
 * Checks ids by shape, each through one scan of length and characters, and takes a share id from a
 * link.
 */
#include "cloud/cloud_ids.h"

#include <QUrl>

namespace varnhold {

namespace {

bool lowerAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool run(QStringView s, int min, int max, bool (*ok)(QChar))
{
    if (s.size() < min || s.size() > max) {
        return false;
    }
    for (QChar c : s) {
        if (!ok(c)) {
            return false;
        }
    }
    return true;
}

bool shareChar(QChar c)
{
    return lowerAlnum(c) || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_';
}

} // namespace

bool isRosterIdShape(const QString& id)
{
    // Cuts at the last two dashes. In "abc1-x2-9z" they are at 7 and 4, giving "abc1", "x2" and
    // "9z"; a further dash stays in the first group and fails there.
    const qsizetype last = id.lastIndexOf(u'-');
    const qsizetype middle = last > 0 ? id.lastIndexOf(u'-', last - 1) : -1;
    if (middle < 0) {
        return false;
    }
    const QStringView v(id);
    return run(v.left(middle), 1, 13, lowerAlnum) && run(v.mid(middle + 1, last - middle - 1), 2, 2, lowerAlnum)
           && run(v.mid(last + 1), 2, 2, lowerAlnum);
}

bool isShareIdShape(const QString& id)
{
    return run(id, 1, 64, shareChar);
}

QString shareIdOfLink(const QString& link)
{
    // Query and fragment are dropped; a trailing slash leaves an empty segment, which gives an
    // empty result.
    const QString path = QUrl(link).path();
    const QString id = path.section(u'/', -1);
    return isShareIdShape(id) ? id : QString();
}

} // namespace varnhold
