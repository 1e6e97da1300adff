/*
 * Builds a text style from a colour and options, multiplying an explicit font size by the scale
 * factor: size 10 at factor 1.5 becomes 15. A missing size stays unset, so it is still inherited.
 */
#include "core/internal/text_style_helpers.h"

namespace varnhold {

TextStyle TextStyleHelpers::textStyle(double textScaleFactor, const QString& color,
                                      const Options& options)
{
    TextStyle style;
    style.color = color;
    style.fontFamily = options.fontFamily;
    if (options.fontSize) {
        style.fontSize = scaledFontSize(textScaleFactor, *options.fontSize);
    }
    style.italic = options.italic;
    style.fontWeight = options.fontWeight;
    style.height = options.height;
    return style;
}

double TextStyleHelpers::scaledFontSize(double textScaleFactor, double size)
{
    return size * textScaleFactor;
}

} // namespace varnhold
