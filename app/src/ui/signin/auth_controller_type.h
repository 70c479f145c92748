#pragma once
// Makes the session controller a type QML knows, so that screens take it as a
// typed required property; QML never creates one.

#include "auth/auth_controller.h"

#include <QtQml/qqml.h>

namespace ketravo {

struct AuthControllerForeign
{
    Q_GADGET
    QML_FOREIGN(ketravo::AuthController)
    QML_NAMED_ELEMENT(AuthController)
    QML_UNCREATABLE("the composition root builds the session controller")
};

} // namespace ketravo
