#pragma once

// The Material style under the scene graph's software renderer. That renderer
// has no shader effects: a control whose background is a layer with the
// style's elevation shadow (raised buttons, switch knobs, menus, dialogs,
// drawers) draws nothing, and the ripples' circles are left on screen outside
// the control. The engine reads the style's own files as they are and gets
// them with those layers and ripples off; everything else about them stays.

#include <QHash>
#include <QQmlAbstractUrlInterceptor>
#include <QTemporaryDir>
#include <QUrl>

class QQmlEngine;

namespace varnhold {

class SoftwareStyleInterceptor : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override;

    // One style file's text with its layers and ripples off.
    static QString withoutEffects(const QString& qml);

private:
    QTemporaryDir m_folder;
    QHash<QUrl, QUrl> m_served;
};

// Whether the windows about to be made draw with the software renderer.
bool usesSoftwareRenderer();

} // namespace varnhold
