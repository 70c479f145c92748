#pragma once
// The dev server's schema, as an ordered list of migrations. New tables are
// added by appending a migration with the next version; applied ones never change.

#include "database.h"

#include <span>

namespace ketravo::devserver {

std::span<const Migration> devServerMigrations();

} // namespace ketravo::devserver
