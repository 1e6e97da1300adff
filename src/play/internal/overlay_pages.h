#pragma once

// The overlay's pages: complete HTML documents with their style and script,
// which poll the server and draw the state with the DOM's text nodes.

#include "play/overlay_records.h"

#include <QString>

namespace varnhold {

// The style block of generated variables; the settings must already be fit
// for pages (OverlaySettings::forPages).
QString overlayCssVariables(const OverlaySettings& settings);
QString combinedOverlayPage(const OverlaySettings& settings, int port, const QString& logoVersion);
QString sectionOverlayPage(const OverlaySettings& settings, int port, const QString& logoVersion,
                           const QString& section, const QString& side);

// Text for HTML content and attribute values.
QString escapeHtmlText(const QString& text);
// The inside of a double-quoted script string that stays one string inside a
// <script> element.
QString escapeScriptString(const QString& text);

} // namespace varnhold
