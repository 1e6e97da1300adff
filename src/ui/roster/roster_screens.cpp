/*
 * Bridges QML and the C++ roster states: two shared states are published as properties, while
 * pages get a state of their own from factories installed beforehand. The shared ones are held by
 * QPointer, so this object does not own them and their getters return null once they are
 * destroyed.
 */
#include "ui/roster/roster_screens.h"

#include "ui/building/edit_roster_state.h"
#include "ui/building/selection_editor_state.h"
#include "ui/roster/create_roster_state.h"
#include "ui/roster/home_screen_state.h"

#include <QJSEngine>

namespace varnhold {

void RosterScreens::attach(HomeScreenState* home, CreateRosterState* createRoster)
{
    m_home = home;
    m_createRoster = createRoster;
    // Comes after both pointers are set, because bindings on either property read again on this
    // one signal.
    emit attached();
}

QObject* RosterScreens::home() const { return m_home.data(); }

QObject* RosterScreens::createRoster() const { return m_createRoster.data(); }

void RosterScreens::attachEditorFactory(EditorFactory factory) { m_editorFactory = std::move(factory); }

QObject* RosterScreens::makeEditor(QObject* page)
{
    // Calling an empty std::function throws, so a page that asks too early gets null instead.
    QObject* editor = m_editorFactory ? m_editorFactory(page) : nullptr;
    if (editor) {
        // The page owns it, never the script engine.
        QJSEngine::setObjectOwnership(editor, QJSEngine::CppOwnership);
    }
    return editor;
}

void RosterScreens::attachSelectionEditorFactory(SelectionEditorFactory factory)
{
    m_selectionEditorFactory = std::move(factory);
}

QObject* RosterScreens::makeSelectionEditor(QObject* page)
{
    QObject* editor = m_selectionEditorFactory ? m_selectionEditorFactory(page) : nullptr;
    if (editor) {
        QJSEngine::setObjectOwnership(editor, QJSEngine::CppOwnership);
    }
    return editor;
}

void RosterScreens::attachViewerFactory(ViewerFactory factory)
{
    m_viewerFactory = std::move(factory);
}

QObject* RosterScreens::makeViewer(QObject* page)
{
    QObject* viewer = m_viewerFactory ? m_viewerFactory(page) : nullptr;
    if (viewer) {
        // A parentless object returned to QML would otherwise belong to the JavaScript engine,
        // which could collect it while the page still uses it.
        QJSEngine::setObjectOwnership(viewer, QJSEngine::CppOwnership);
    }
    return viewer;
}

} // namespace varnhold
