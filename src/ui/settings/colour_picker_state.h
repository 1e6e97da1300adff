#pragma once

// The overlay's colour picker: the Material primary and accent colours, the
// app's own custom colours and a colour wheel, each with the shades of the
// chosen colour. It starts at the colour being edited, finding it among the
// swatches' shades when it is one of them (else on the wheel), and keeps that
// colour's opacity through every choice.

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace varnhold {

class ColourPickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList kinds READ kinds CONSTANT)
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY changed)
    // The swatches of the kind (empty on the wheel), and the chosen one.
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed)
    Q_PROPERTY(int swatchIndex READ swatchIndex NOTIFY changed)
    // The shades of the chosen swatch, or of the wheel's colour; and the chosen shade.
    Q_PROPERTY(QVariantList shades READ shades NOTIFY changed)
    Q_PROPERTY(int shadeIndex READ shadeIndex NOTIFY changed)
    Q_PROPERTY(QString shadesHeading READ shadesHeading NOTIFY changed)
    // The wheel: hue in degrees, saturation and value from 0 to 1.
    Q_PROPERTY(double hue READ hue NOTIFY changed)
    Q_PROPERTY(double saturation READ saturation NOTIFY changed)
    Q_PROPERTY(double value READ value NOTIFY changed)
    // The pending colour, with its opacity.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY changed)

public:
    enum Kind { Primary = 0, Accent = 1, Custom = 2, Wheel = 3 };
    Q_ENUM(Kind)

    struct Swatch {
        QColor main;
        std::vector<QColor> shades; // lightest first
    };

    explicit ColourPickerState(QObject* parent = nullptr);

    static const std::vector<Swatch>& swatchesOf(Kind kind);
    // Ten shades around a colour, lightest first, the colour itself sixth.
    static std::vector<QColor> shadesAround(const QColor& colour);

    QStringList kinds() const;
    int kind() const { return m_kind; }
    void setKind(int kind);
    QVariantList swatches() const;
    int swatchIndex() const { return m_swatch; }
    QVariantList shades() const;
    int shadeIndex() const { return m_shade; }
    QString shadesHeading() const;
    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double value() const { return m_value; }
    QColor color() const { return m_color; }
    double opacity() const { return m_color.alphaF(); }
    void setOpacity(double opacity);

    // Starts over at this colour: the kind and swatch that hold it, else the wheel.
    Q_INVOKABLE void start(const QColor& initial);
    void setColor(const QColor& colour) { start(colour); }
    Q_INVOKABLE void chooseSwatch(int index);
    Q_INVOKABLE void chooseShade(int index);
    Q_INVOKABLE void setWheel(double hue, double saturation, double value);

signals:
    void changed();

private:
    void take(const QColor& opaque);
    void followWheel(const QColor& opaque);
    std::vector<QColor> currentShades() const;

    int m_kind = Primary;
    int m_swatch = -1;
    int m_shade = -1;
    double m_hue = 0;
    double m_saturation = 0;
    double m_value = 1;
    QColor m_wheelBase;
    QColor m_color = Qt::white;
};

} // namespace varnhold
