#pragma once
// One column of a partial-update record: absent (the column keeps its default or its
// current value) or present. For a nullable column a present value may be null:
// `Value<std::optional<QString>>(std::nullopt)` writes NULL, `Value<...>()` writes nothing.

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace ketravo {

template <typename T> class Value
{
public:
    Value() = default;

    // Implicit, so that `NotesCompanion{.title = QString("x")}` reads naturally.
    template <typename U>
    requires(!std::same_as<std::remove_cvref_t<U>, Value> && std::constructible_from<T, U&&>)
        Value(U&& value)
        : _value(std::in_place, std::forward<U>(value))
    {}

    bool isPresent() const { return _value.has_value(); }
    const T& value() const { return *_value; }

private:
    std::optional<T> _value;
};

} // namespace ketravo
