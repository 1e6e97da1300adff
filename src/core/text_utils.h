#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace varnhold {

// The style of one span; anything unset is inherited from the enclosing text.
struct TextSpanStyle {
    bool bold = false;
    bool italic = false;
    std::optional<double> fontSize;

    bool operator==(const TextSpanStyle&) const = default;
};

// A stretch of text with an optional style; without one it is plain text.
struct TextSpan {
    QString text;
    std::optional<TextSpanStyle> style;

    bool isBold() const { return style && style->bold; }
    bool isItalic() const { return style && style->italic; }
    bool operator==(const TextSpan&) const = default;
};

class TextUtils {
public:
    // Turns the inline markup of rule texts into spans, in text order.
    static QList<TextSpan> parseRichText(const QString& text);

    // The spans as rich text for a text view, every span's content escaped:
    // <b>, <i> and <br> are the only markup, and they are ours.
    static QString toRichText(const QList<TextSpan>& spans);

    // Cleans a text of the rules database for display: square bullets and
    // " â " become line breaks, characters outside Latin text, dashes,
    // curly quotes and the minus sign are dropped, and the ends are trimmed.
    static QString cleanTextForDisplay(const QString& text);
};

} // namespace varnhold
