#pragma once

#include <QObject>

namespace varnhold {

// The wheel rolls the list of a drop-down (or any popup that is not modal)
// opened over a modal dialog. Qt Quick 6.4 gives the wheel to no popup but
// the topmost modal one, so a drop-down of a dialog kept its list still under
// the wheel while the arrow keys moved it.
class PopupWheel : public QObject {
    Q_OBJECT
public:
    // Watches the application's wheel events for as long as `owner` lives.
    static void install(QObject* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PopupWheel(QObject* owner);
};

} // namespace varnhold
