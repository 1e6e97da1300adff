#pragma once

#include <QObject>

namespace varnhold {

// A page, a loaded view or a list row let go with deleteLater is hidden, and
// so are its dialogs and menus, when it goes. Qt tears an item down by taking
// its child items off it, and a child of a hidden item taken off becomes
// shown: deleting a hidden page (a popped page is hidden first) or a closed
// dialog showed every control inside it again, one by one, while their
// parents were already gone, and what those changes set off ran on a
// half-deleted tree. Hidden items stay hidden whatever their parent does, so
// the tear-down changes nothing a binding, a layout or a screen reader sees.
class QuietTeardown : public QObject {
    Q_OBJECT
public:
    // Watches the application's deferred deletes for as long as `owner` lives.
    static void install(QObject* owner);

    // Hides `root` (when it is an item), every item it owns and every item
    // under those, rows of its lists included.
    static void hideOwnedItems(QObject* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QuietTeardown(QObject* owner);
};

} // namespace varnhold
