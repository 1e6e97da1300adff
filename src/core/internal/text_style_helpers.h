#pragma once

#include <QString>

#include <optional>

namespace varnhold {

// A text style: the colour and whatever was given; an unset value is
// inherited from the enclosing text.
struct TextStyle {
    QString color;
    QString fontFamily;
    std::optional<double> fontSize;
    std::optional<bool> italic;
    std::optional<int> fontWeight; // 100 .. 900, 700 is bold
    std::optional<double> height;

    bool operator==(const TextStyle&) const = default;
};

// Explicit font sizes follow the user's font-size multiplier, which the root
// view sets as every view's text scale factor.
class TextStyleHelpers {
public:
    struct Options {
        QString fontFamily;
        std::optional<double> fontSize;
        std::optional<bool> italic;
        std::optional<int> fontWeight;
        std::optional<double> height;
    };

    static TextStyle textStyle(double textScaleFactor, const QString& color, const Options& options);
    static TextStyle textStyle(double textScaleFactor, const QString& color)
    {
        return textStyle(textScaleFactor, color, Options {});
    }
    static double scaledFontSize(double textScaleFactor, double size);
};

} // namespace varnhold
