import QtQuick
import QtQuick.Controls
import varnhold

// Mirrors one C++ navigator model: every push, pop and clear of the model is
// replayed on this StackView, so the model stays the one truth.
StackView {
    id: view
    property QtObject navigator: null
    objectName: navigator ? "navigator-" + navigator.navigatorId : "navigator"

    pushEnter: Transition {}
    pushExit: Transition {}
    popEnter: Transition {}
    popExit: Transition {}
    replaceEnter: Transition {}
    replaceExit: Transition {}

    function pushPage(index) {
        const page = navigator.pageAt(index)
        view.push(Screens.url(page.screen), {
            routeProperties: page.properties,
            pageState: page.state,
            routeName: page.routeName,
            screenTitle: Screens.title(page.screen),
            navigator: view.navigator
        }, StackView.Immediate)
    }

    function rebuild() {
        view.clear(StackView.Immediate)
        if (!navigator)
            return
        for (let i = 0; i < navigator.depth; ++i)
            pushPage(i)
    }

    onNavigatorChanged: rebuild()
    Component.onCompleted: rebuild()

    Connections {
        target: view.navigator
        function onPagePushed(index) { view.pushPage(index) }
        function onPagePopped() { view.pop(StackView.Immediate) }
        function onPagesCleared() { view.clear(StackView.Immediate) }
    }
}
