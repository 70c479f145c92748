#pragma once
// The composition root: builds every service of one UI engine, once, in dependency
// order, and hands screens the record of the ones they use. Nothing in the graph is
// torn down while the engine runs.

#include "config/app_config.h"

namespace ketravo {

struct BootstrapOptions
{
    // The main engine syncs on its own; the quick drawer engine asks the main one.
    bool startSync = true;
};

struct AppDependencies
{
    AppConfig config;

    static AppDependencies bootstrap(BootstrapOptions options = {});
};

} // namespace ketravo
