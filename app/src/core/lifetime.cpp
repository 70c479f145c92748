/*
 * Turns the owner's cleared flag into an exception that ends the waiting coroutine.
 */
#include "core/lifetime.h"

#include <stdexcept>
#include <string>

namespace ketravo {

void Lifetime::Watch::check() const
{
    if (!*_alive) {
        throw std::runtime_error(std::string(_owner) + " was destroyed while waiting");
    }
}

} // namespace ketravo
