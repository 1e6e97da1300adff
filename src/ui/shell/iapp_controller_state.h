#pragma once

#include <QObject>
#include <QString>

namespace varnhold {

// What the frame reads of the hub controller: the data-ready flag, the text
// size multiplier and the identity of the current roster.
class IAppControllerState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDataReady READ isDataReady NOTIFY isDataReadyChanged)
    Q_PROPERTY(double fontSizeMultiplier READ fontSizeMultiplier NOTIFY fontSizeMultiplierChanged)

public:
    using QObject::QObject;
    ~IAppControllerState() override = default;

    virtual bool isDataReady() const = 0;
    virtual double fontSizeMultiplier() const = 0;
    // Empty texts when no roster is loaded.
    virtual QString currentRosterId() const = 0;
    virtual QString currentRosterName() const = 0;

signals:
    void isDataReadyChanged();
    void fontSizeMultiplierChanged();
};

} // namespace varnhold
