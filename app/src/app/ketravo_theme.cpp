#include "app/ketravo_theme.h"

#include <QQuickStyle>
#include <QQuickView>
#include <ketravo/runtime/ui_engine.h>

namespace ketravo {

KetravoTheme buildKetravoTheme()
{
    return KetravoTheme{
        QStringLiteral("Inter"),  QColor(0x12, 0x14, 0x19), QColor(0x1B, 0x1E, 0x26),
        QColor(0x7C, 0x9C, 0xFF), QColor(0xE6, 0xE8, 0xEE), QColor(0x94, 0xA3, 0xB8),
    };
}

void applyKetravoTheme(const KetravoTheme& theme, runtime::UiEngine& engine)
{
    // Importing the Material module alone mixes it with the default style; the style
    // has to be chosen before the first control of the process is created.
    if (QQuickStyle::name() != QLatin1String("Material")) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }
    engine.view().setColor(theme.background);
}

} // namespace ketravo
