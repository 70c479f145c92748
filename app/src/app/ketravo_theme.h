#pragma once
// Ketravo's look: Qt Quick Controls' Material style in its dark variant, the Inter
// font and the app's colours. Root screens receive the theme as their `theme`
// property and pass the colours on through the Material attached properties.

#include <QColor>
#include <QObject>
#include <QString>

namespace ketravo {

namespace runtime {
class UiEngine;
}

struct KetravoTheme
{
    Q_GADGET
    Q_PROPERTY(QString fontFamily MEMBER fontFamily CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor mutedText MEMBER mutedText CONSTANT)

public:
    QString fontFamily;
    QColor background;
    QColor surface;
    QColor accent;
    QColor text;
    QColor mutedText;
};

KetravoTheme buildKetravoTheme();

// Selects the style for the process (before any control is created) and dresses the
// engine's view in the theme.
void applyKetravoTheme(const KetravoTheme& theme, runtime::UiEngine& engine);

} // namespace ketravo
