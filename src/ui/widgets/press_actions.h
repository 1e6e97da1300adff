#pragma once

#include <QObject>

class QQuickItem;

namespace varnhold {

// Gives every button, row of a list and menu entry of the window a press
// action (and a checkable one its toggle) that does what a click does. Qt
// Quick Controls 6.4 offer a screen reader no press of their own: a row offers
// none at all, a button one that does nothing, a checkable button a toggle
// that sets `checked` past its handlers. Items that answer an action
// themselves (`Accessible.onPressAction`) keep their own. A press on an item
// under an open modal popup does nothing, as a click there. A popup's box
// without a name is named by the popup's `title` property, else by its
// `spokenName` (a dialog that shows no title), else, for a drop-down's list,
// by the drop-down's name.
class PressActions : public QObject {
    Q_OBJECT
public:
    // Once, before the first screen reader asks.
    static void install();

    // Whether an open modal popup stands between the pointer and `item`: a
    // click there would not reach it, and neither does a press.
    static bool behindModal(QQuickItem* item);

private slots:
    // A popup shows, or its title changed: its box is named anew.
    void nameSheet();
    // A screen reader started: sets right what Qt Quick left wrong of the
    // items made before it.
    void tidyAll();
    // A row's `expanded` changed: a reader is told, as of a tick.
    void tellOpened();

private:
    PressActions() = default;
};

} // namespace varnhold
