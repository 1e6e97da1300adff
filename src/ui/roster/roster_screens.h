#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace varnhold {

class CreateRosterState;
class EditRosterState;
class HomeScreenState;
class SelectionEditorState;

// The roster tab's screen states as QML finds them (the "RosterScreens"
// singleton). Made with the frame, before the controller exists; the
// composition root attaches the states once it does. Until then both are null.
class RosterScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* home READ home NOTIFY attached)
    Q_PROPERTY(QObject* createRoster READ createRoster NOTIFY attached)

public:
    using QObject::QObject;

    void attach(HomeScreenState* home, CreateRosterState* createRoster);
    QObject* home() const;
    QObject* createRoster() const;

    // Each roster editor page gets a state of its own, living as long as the page.
    using EditorFactory = std::function<EditRosterState*(QObject* page)>;
    void attachEditorFactory(EditorFactory factory);
    // Null until the composition root has attached the factory.
    Q_INVOKABLE QObject* makeEditor(QObject* page);
    // The same for the selection editor's pages.
    using SelectionEditorFactory = std::function<SelectionEditorState*(QObject* page)>;
    void attachSelectionEditorFactory(SelectionEditorFactory factory);
    Q_INVOKABLE QObject* makeSelectionEditor(QObject* page);

    // Each play view page likewise.
    using ViewerFactory = std::function<QObject*(QObject* page)>;
    void attachViewerFactory(ViewerFactory factory);
    Q_INVOKABLE QObject* makeViewer(QObject* page);

signals:
    void attached();

private:
    QPointer<HomeScreenState> m_home;
    QPointer<CreateRosterState> m_createRoster;
    EditorFactory m_editorFactory;
    SelectionEditorFactory m_selectionEditorFactory;
    ViewerFactory m_viewerFactory;
};

} // namespace varnhold
