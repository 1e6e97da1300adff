#include "ui/widgets/quiet_teardown.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace varnhold;

namespace {

// A page as the app's pages hold their lists: the rows of a ListView and of a
// Repeater belong to their delegate models, not to the page.
const QByteArray kPage = R"QML(
import QtQuick
Item {
    width: 400
    height: 800
    ListView {
        objectName: "list"
        width: 400
        height: 400
        model: 20
        delegate: Rectangle {
            objectName: "list-row"
            width: 400
            height: 20
            Text { text: "Row " + index }
        }
    }
    Column {
        y: 400
        Repeater {
            model: 12
            delegate: Rectangle {
                objectName: "repeated-row"
                width: 400
                height: 20
                Text { text: "Entry " + index }
            }
        }
    }
}
)QML";

void everyItem(QQuickItem* item, const std::function<void(QQuickItem*)>& visit)
{
    visit(item);
    for (QQuickItem* child : item->childItems()) {
        everyItem(child, visit);
    }
}

} // namespace

// A hidden page deleted later, as a popped page is: no item of it, list rows
// included, is shown again while its tree comes apart.
TEST(QuietTeardown, NoItemOfAHiddenPageIsShownAgainWhileItGoes)
{
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(400, 800);
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("qrc:/varnhold/ui/QuietTeardownProbe.qml")));
    QPointer<QQuickItem> page = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(page, nullptr) << qPrintable(component.errorString());
    page->setParentItem(window.contentItem());
    window.show();
    auto* list = page->findChild<QQuickItem*>(QStringLiteral("list"));
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "forceLayout");
    QCoreApplication::processEvents();

    QObject owner;
    QuietTeardown::install(&owner);
    page->setVisible(false);
    int rows = 0;
    QStringList shownAgain;
    everyItem(page, [&](QQuickItem* item) {
        rows += item->objectName().endsWith(QStringLiteral("-row")) ? 1 : 0;
        QObject::connect(item, &QQuickItem::visibleChanged, item, [item, &shownAgain] {
            if (item->isVisible()) {
                shownAgain << (item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                            : item->objectName());
            }
        });
    });
    ASSERT_GT(rows, 12) << "the list made no rows";

    page->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(page.isNull());
    EXPECT_TRUE(shownAgain.isEmpty()) << shownAgain.size() << " shown again: " << shownAgain.join(", ").toStdString();
}
