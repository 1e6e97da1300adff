/*
 * Renders a roster as an A4 PDF held in memory, one framed box per selection. renderRosterPdf
 * filters and sorts the selections; for each, boxRows gathers profiles with walk and has Builder
 * break all text into Rows of known height, and Pages then places those rows and breaks pages.
 * Builder measures on the same writer that Pages paints on, and both work in points, so heights
 * worked out before drawing hold when drawn. Layout is finished for a whole box before any of it
 * is painted.
 */
#include "exchange/pdf_export.h"

#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "exchange/internal/exchange_log.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <stdexcept>

namespace varnhold {

namespace {

// Lengths are in points, which equal device units because the writer's resolution is set to 72.
constexpr qreal kMargin = 32;
constexpr qreal kPadding = 4;
constexpr qreal kColumn = 25;
const QColor kGrey(0x61, 0x61, 0x61);
const QColor kBorder(0xE0, 0xE0, 0xE0);

struct Fonts {
    QString regular;
    QString bold;
};

Fonts loadFonts()
{
    // Loaded once per process. A failed load is kept too, so later calls throw again without
    // another attempt.
    static const Fonts fonts = [] {
        Fonts f;
        const int r = QFontDatabase::addApplicationFont(QStringLiteral(":/varnhold/exchange/fonts/Roboto-Regular.ttf"));
        const int b = QFontDatabase::addApplicationFont(QStringLiteral(":/varnhold/exchange/fonts/Roboto-Bold.ttf"));
        // addApplicationFont gives -1 on failure; one missing file leaves both names empty.
        if (r >= 0 && b >= 0) {
            f.regular = QFontDatabase::applicationFontFamilies(r).value(0);
            f.bold = QFontDatabase::applicationFontFamilies(b).value(0);
        }
        return f;
    }();
    if (fonts.regular.isEmpty() || fonts.bold.isEmpty()) {
        throw std::runtime_error("The PDF fonts could not be loaded");
    }
    return fonts;
}

// One drawn row of a box: texts at x offsets, its height and the gap above it.
struct Piece {
    QString text;
    qreal x = 0;
    // Zero means the whole inner width of the box, and draw() then leaves the text unshortened.
    qreal width = 0;
    qreal size = 8;
    bool bold = false;
    bool grey = false;
    bool right = false;
};

struct Row {
    QList<Piece> pieces;
    qreal height = 0;
    qreal above = 0;
};

// Turns text into rows that fit the inner width of a box. It keeps a reference to the fonts, which
// must outlive it.
class Builder {
public:
    // Measured on the page's own device, so that lines break where they are drawn.
    Builder(const Fonts& fonts, qreal width, QPaintDevice* device) : m_fonts(fonts), m_width(width), m_device(device) {}

    QFont font(qreal size, bool bold) const
    {
        QFont f(bold ? m_fonts.bold : m_fonts.regular);
        f.setPointSizeF(size);
        // Should both font files report the same family name, this flag alone tells them apart.
        f.setBold(bold);
        // Plain glyphs keep the text searchable and copyable ("fi", not a ligature).
        f.setStyleStrategy(QFont::PreferNoShaping);
        return f;
    }

    // Taken from the regular face, for bold rows as well.
    qreal lineHeight(qreal size) const { return QFontMetricsF(font(size, false), m_device).height(); }
    QPaintDevice* device() const { return m_device; }

    // Wrapped text: one row per line.
    void text(QList<Row>& rows, const QString& text, qreal size, bool grey, qreal indent = 0, qreal above = 0)
    {
        const QFont f = font(size, false);
        const qreal width = m_width - indent;
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            // Blank lines of the data only open gaps in a printed box.
            if (paragraph.trimmed().isEmpty() && text.contains(QLatin1Char('\n'))) {
                continue;
            }
            QTextLayout layout(paragraph, f, m_device);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width must be set before the line's start and length are read, since it
                // decides where the line ends.
                line.setLineWidth(width);
                lines << paragraph.mid(line.textStart(), line.textLength());
            }
            layout.endLayout();
            // Gives each paragraph that is kept at least one row, so a wholly empty text still
            // takes up a line.
            if (lines.isEmpty()) {
                lines << QString();
            }
            for (const QString& l : lines) {
                rows.append(Row{{Piece{l, indent, width, size, false, grey, false}}, lineHeight(size), above});
                // Only the first row carries the gap; the rows after it follow without one.
                above = 0;
            }
        }
    }

private:
    const Fonts& m_fonts;
    qreal m_width;
    QPaintDevice* m_device;
};

QString primaryCategory(const Selection& s)
{
    for (const auto& c : orEmpty(s.categories)) {
        if (c.primary) {
            return c.name;
        }
    }
    // Also the result for a selection that has categories but none marked primary.
    return QStringLiteral("Uncategorized");
}

// The place of a category in the system's list, which orders the boxes. An unknown name gets -1
// and so sorts before the known ones.
int categoryRank(const QString& name)
{
    const auto& categories = AppController::systemCategories();
    for (qsizetype i = 0; i < categories.size(); ++i) {
        if (categories[i].name == name) {
            return int(i);
        }
    }
    return -1;
}

// Bold markers go first, so "^^**Infantry**^^" becomes "^^Infantry^^" and then "Infantry". The dot
// does not match a line break, so a pair must open and close on one line.
QString withoutMarkers(QString text)
{
    static const QRegularExpression bold(QStringLiteral(R"(\*\*(.*?)\*\*)"));
    static const QRegularExpression caret(QStringLiteral(R"(\^\^(.*?)\^\^)"));
    text.replace(bold, QStringLiteral("\\1"));
    text.replace(caret, QStringLiteral("\\1"));
    return text;
}

// Empty both when the name is absent and when its value is empty; hasCharacteristic tells the two
// apart.
QString characteristic(const Profile& p, QStringView name)
{
    for (const auto& c : p.characteristics) {
        if (c.name == name) {
            return c.value;
        }
    }
    return {};
}

bool hasCharacteristic(const Profile& p, QStringView name)
{
    return std::any_of(p.characteristics.begin(), p.characteristics.end(),
                       [&](const Characteristic& c) { return c.name == name; });
}

QString profileKey(const Profile& p)
{
    return p.typeId + QStringLiteral("::") + p.name;
}

// What walk gathers from a selection and everything below it. Profiles may repeat in the lists;
// profileSection drops the repeats and reads how many there are from counts.
struct Walk {
    QList<Profile> unit;
    QList<Profile> weapons;
    QList<Profile> other;
    QHash<QString, qint64> counts;
    qint64 models = 0;
};

void walk(const Selection& s, Walk& out)
{
    for (const auto& p : orEmpty(s.profiles)) {
        if (p.typeName == u"Unit") {
            out.unit.append(p);
        } else if (p.typeName.contains(u"weapon", Qt::CaseInsensitive)) {
            out.weapons.append(p);
        } else {
            out.other.append(p);
        }
        // Adds the number of the selection carrying the profile, not multiplied by its parent's.
        // Two models with numbers 1 and 4 that carry the same profile give a count of 5.
        out.counts[profileKey(p)] += s.number;
    }
    if (s.type && *s.type == u"model") {
        out.models += s.number;
    }
    for (const auto& child : orEmpty(s.selections)) {
        walk(*child, out);
    }
}

// Adds one table of profiles to the box. The section name is not printed; it only chooses the
// rules for titles and descriptions.
void profileSection(Builder& b, QList<Row>& rows, const QString& section, const QList<Profile>& profiles,
                    const Walk& w, qint64 modelCount)
{
    QList<Profile> kept;
    QStringList keys;
    for (const auto& p : profiles) {
        // Range is part of the key, so a weapon with a ranged and a melee profile of the same name
        // keeps both.
        const QString key = p.name + QStringLiteral("::") + characteristic(p, u"Range");
        if (!keys.contains(key)) {
            keys << key;
            kept << p;
        }
    }
    if (kept.isEmpty()) {
        return;
    }
    QStringList columns;
    // The first profile decides the columns for the whole table; a characteristic that only later
    // profiles have gets no column.
    for (const auto& c : kept.first().characteristics) {
        if (c.name == u"Keywords" || c.name == u"Description") {
            continue;
        }
        // Ranged weapons have BS where melee weapons have WS; one shared column lets both stand in
        // the same table.
        const QString name = c.name == u"BS" || c.name == u"WS" ? QStringLiteral("BS/WS") : c.name;
        if (!columns.contains(name)) {
            columns << name;
        }
    }
    qreal above = 4;
    if (!columns.isEmpty()) {
        Row header{{}, b.lineHeight(7), above};
        for (qsizetype i = 0; i < columns.size(); ++i) {
            header.pieces.append(Piece{columns[i], kColumn * qreal(i), kColumn, 7, true, false, false});
        }
        rows.append(header);
        above = 0;
    }
    for (const auto& p : kept) {
        const qint64 count = w.counts.value(profileKey(p), 1);
        QString title;
        // A single unit profile held once stands for all the models: with 5 models its title ends
        // in " (x5)". Otherwise the profile's own count is shown, from 2 upwards.
        if (section == u"Unit Profiles" && count == 1 && kept.size() == 1 && modelCount > 1) {
            title = p.name + QStringLiteral(" (x") + QString::number(modelCount) + QLatin1Char(')');
        } else {
            title = QString(p.name).replace(QStringLiteral("➤"), QStringLiteral(">"));
            if (count >= 2) {
                title += QStringLiteral(" (x") + QString::number(count) + QLatin1Char(')');
            }
        }
        b.text(rows, title, 8, false, 0, above);
        above = 0;
        // A profile with nothing but keywords or a description gets no row of dashes.
        const bool hasValues = std::any_of(p.characteristics.begin(), p.characteristics.end(), [](const auto& c) {
            return c.name != u"Keywords" && c.name != u"Description" && !c.value.isEmpty();
        });
        if (hasValues) {
            Row values{{}, b.lineHeight(7) + 4, 2};
            for (qsizetype i = 0; i < columns.size(); ++i) {
                QString value;
                // No characteristic bears the merged name, so BS is tried first and WS when that
                // is empty.
                if (columns[i] == u"BS/WS") {
                    value = characteristic(p, u"BS");
                    if (value.isEmpty()) {
                        value = characteristic(p, u"WS");
                    }
                    value.replace(QStringLiteral("■"), QStringLiteral("-"));
                } else {
                    value = characteristic(p, columns[i]);
                    if (value.isEmpty()) {
                        value = QStringLiteral("-");
                    }
                    value = withoutMarkers(value.replace(QStringLiteral("■"), QStringLiteral("-")));
                }
                values.pieces.append(Piece{value, kColumn * qreal(i), kColumn, 7, false, false, false});
            }
            rows.append(values);
        }
        const QString keywords = characteristic(p, u"Keywords");
        if (!keywords.isEmpty() && keywords != u"-") {
            b.text(rows, QString(keywords).replace(QStringLiteral("■"), QStringLiteral("-")), 7, true);
        }
        if (section == u"Other Profiles" && hasCharacteristic(p, u"Description")) {
            // Each "■" starts a new line, so "Pick one:■ Hit■ Wound" prints as three rows. A
            // leading "■" leaves a blank first line, which Builder::text drops.
            const QString description = withoutMarkers(
                characteristic(p, u"Description").replace(QStringLiteral("■"), QStringLiteral("\n-")));
            // An invulnerable save without '*' in its name prints without its description; the '*'
            // brings the text back.
            const bool plainInvulnerable = p.name.contains(u"Invulnerable Save") && !p.name.contains(u'*');
            if (!description.isEmpty() && !plainInvulnerable) {
                b.text(rows, description, 7, false);
            }
        }
    }
}

// Builds the rows of one box without painting, so an exception here leaves the page as it was.
QList<Row> boxRows(Builder& b, const Selection& s, const CostService& cost, const ArmyList& pricing)
{
    QList<Row> rows;
    // Name and points share one row, both with width 0: each spans the box, one aligned left and
    // the other right.
    Row title{{Piece{s.name, 0, 0, 9, true, false, false}}, b.lineHeight(9), 0};
    const QString points = cost.getSelectionCostText(s, pricing);
    if (!points.isEmpty()) {
        title.pieces.append(Piece{points, 0, 0, 8, false, false, true});
    }
    rows.append(title);
    qreal above = 2;
    // Only direct children are listed; what lies deeper shows through the profiles that walk
    // collects.
    for (const auto& child : orEmpty(s.selections)) {
        QString line = QStringLiteral("- ");
        if (child->number >= 2) {
            line += QString::number(child->number) + QStringLiteral("x ");
        }
        b.text(rows, line + child->name, 8, false, 8, above);
        above = 0;
    }
    Walk w;
    walk(s, w);
    profileSection(b, rows, QStringLiteral("Unit Profiles"), w.unit, w, w.models);
    profileSection(b, rows, QStringLiteral("Weapon Profiles"), w.weapons, w, w.models);
    profileSection(b, rows, QStringLiteral("Other Profiles"), w.other, w, w.models);
    QStringList rules;
    // Only the selection's own rules are named, not those of its children.
    for (const auto& r : orEmpty(s.rules)) {
        if (!r.name.isEmpty()) {
            rules << r.name;
        }
    }
    if (s.rules && !s.rules->isEmpty()) {
        b.text(rows, rules.join(QStringLiteral(", ")), 8, true, 0, 2);
    }
    QStringList categories;
    for (const auto& c : orEmpty(s.categories)) {
        if (!c.name.isEmpty()) {
            categories << c.name;
        }
    }
    if (s.categories && !s.categories->isEmpty()) {
        b.text(rows, categories.join(QStringLiteral(", ")), 7, true, 0, 2);
    }
    return rows;
}

// Places boxes down the page. m_y is the next free height below the top margin and carries over
// from one box to the next.
class Pages {
public:
    Pages(QPdfWriter& writer, QPainter& painter, Builder& builder)
        : m_writer(writer), m_painter(painter), m_builder(builder)
    {
        m_height = writer.pageLayout().paintRect(QPageLayout::Point).height();
        m_width = writer.pageLayout().paintRect(QPageLayout::Point).width();
    }

    // Boxes taller than the rest of a page go on over the next, each part framed.
    void box(const QList<Row>& rows)
    {
        qreal needed = 2 * kPadding;
        for (const auto& r : rows) {
            needed += r.above + r.height;
        }
        // A box that does not fit in the rest of the page starts on a new one: on a page 778 high,
        // a box of 100 at 700 would end at 800. At the top of a page it stays, so no blank page
        // comes first.
        if (m_y > 0 && m_y + needed > m_height) {
            newPage();
        }
        qreal top = m_y;
        m_y += kPadding;
        for (const auto& r : rows) {
            // The second condition asks for at least one row in the current part, so a row taller
            // than the page does not leave an empty frame behind.
            if (m_y + r.above + r.height + kPadding > m_height && m_y > top + kPadding) {
                // The frame must be drawn before newPage(), as painting goes to the current page.
                frame(top, m_y + kPadding);
                newPage();
                top = m_y;
                m_y += kPadding;
            }
            m_y += r.above;
            draw(r);
            m_y += r.height;
        }
        m_y += kPadding;
        frame(top, m_y);
        // The gap between this box and the next.
        m_y += 4;
    }

private:
    void newPage()
    {
        m_writer.newPage();
        m_y = 0;
    }

    void frame(qreal top, qreal bottom)
    {
        m_painter.save();
        m_painter.setPen(QPen(kBorder, 1));
        m_painter.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so the inset of 0.5 keeps the whole line within the
        // box. The frame comes after the text, whose extent sets its bottom, and without a brush
        // covers none of it.
        m_painter.drawRoundedRect(QRectF(0.5, top + 0.5, m_width - 1, bottom - top - 1), 4, 4);
        m_painter.restore();
    }

    void draw(const Row& r)
    {
        const qreal inner = m_width - 2 * kPadding;
        for (const auto& p : r.pieces) {
            // Set before the text is shortened, because the metrics below read the painter's font.
            m_painter.setFont(m_builder.font(p.size, p.bold));
            m_painter.setPen(p.grey ? kGrey : QColor(Qt::black));
            const qreal width = p.width > 0 ? p.width : inner;
            QRectF rect(kPadding + p.x, m_y, width, r.height);
            // Shortens pieces narrower than the box, such as a column heading to 24 of its 25
            // points. Full-width text was already wrapped by Builder.
            const QString text = p.width > 0 && p.width < inner
                                     ? QFontMetricsF(m_painter.font(), m_painter.device()).elidedText(p.text, Qt::ElideRight, width - 1)
                                     : p.text;
            m_painter.drawText(rect, int(Qt::AlignTop) | int(p.right ? Qt::AlignRight : Qt::AlignLeft), text);
        }
    }

    QPdfWriter& m_writer;
    QPainter& m_painter;
    Builder& m_builder;
    qreal m_y = 0;
    qreal m_height = 0;
    qreal m_width = 0;
};

} // namespace

QByteArray renderRosterPdf(const ArmyList& roster, const ArmyList* pricing)
{
    const Fonts fonts = loadFonts();
    const CostService cost;
    const bool crusade = cost.isCrusadeForce(roster);
    QList<SelectionPtr> selections;
    for (const auto& force : roster.forces()) {
        for (const auto& s : force->selections) {
            // Selections that are not deployed are left out in crusade forces only.
            if (s->name == u"Show/Hide Options" || (crusade && !s->isDeployed())) {
                continue;
            }
            selections.append(s);
        }
    }
    // Category order first, then name by character code, so capitals come before small letters.
    // Stable sorting keeps equal names in roster order.
    std::stable_sort(selections.begin(), selections.end(), [](const SelectionPtr& a, const SelectionPtr& b) {
        const int ra = categoryRank(primaryCategory(*a));
        const int rb = categoryRank(primaryCategory(*b));
        return ra != rb ? ra < rb : a->name < b->name;
    });

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // Writer and painter live in their own block, so both are gone before the buffer is read,
        // while the buffer outlives them.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Varnhold"));
        writer.setTitle(roster.name);
        // A4 is 595 by 842 points, so these margins leave 531 by 778 to paint on. The layout must
        // be set before the painter starts and before Pages reads it.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
        QPainter painter(&writer);
        if (!painter.isActive()) {
            throw std::runtime_error("The PDF could not be started");
        }
        // Width for text inside a box: 531 less 4 on each side, 523.
        Builder builder(fonts, writer.pageLayout().paintRect(QPageLayout::Point).width() - 2 * kPadding, &writer);
        Pages pages(writer, painter, builder);
        for (const auto& s : selections) {
            try {
                // When one selection fails, its error is logged and the remaining boxes are still
                // drawn. Without separate pricing, costs are worked out from the roster itself.
                pages.box(boxRows(builder, *s, cost, pricing ? *pricing : roster));
            } catch (const std::exception& e) {
                kExchangeLog.error(QStringLiteral("Error building PDF selection: ") + QString::fromUtf8(e.what()));
            }
        }
        // Completes the document in the buffer; the painter has to finish while the writer still
        // exists.
        painter.end();
    }
    if (buffer.data().isEmpty()) {
        throw std::runtime_error("The PDF could not be rendered");
    }
    return buffer.data();
}

} // namespace varnhold
