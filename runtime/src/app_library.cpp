/*
 * Loads the app's shared library on construction and looks up its exported UI entry points by
 * name.
 */
#include "ketravo/runtime/app_library.h"

namespace ketravo::runtime {

AppLibrary::AppLibrary(const QString& path)
    : _library(path)
{
    if (!_library.load()) {
        throw AppLibraryError("cannot load the app library: " +
                              _library.errorString().toStdString());
    }
}

EntryPoint AppLibrary::entryPoint(const QString& name) const
{
    // "main" becomes "ketravo_entry_main". The lookup goes by name alone, so the symbol must
    // really have the EntryPoint signature.
    const QByteArray symbol = "ketravo_entry_" + name.toUtf8();
    auto entry = reinterpret_cast<EntryPoint>(_library.resolve(symbol.constData()));
    if (!entry) {
        throw AppLibraryError("the app library has no entry point " + name.toStdString());
    }
    return entry;
}

} // namespace ketravo::runtime
