/*
 * Holds either a value of T or an error of E in one variant, with index 0 for the value and 1 for
 * the error. Callers test hasValue() or the bool conversion before calling value() or error().
 * Each accessor asserts that the right side is present.
 */
#pragma once
// A value or the typed error that stopped it (std::expected arrives with C++23).

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace brimtone {

template <typename T, typename E>
class Expected {
public:
    // The constructors are implicit, so a function returning Expected can return a plain T or a
    // plain E.
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}
    // One alternative of an error variant, say.
    template <typename U>
    requires(std::is_convertible_v<U, E> && !std::is_convertible_v<U, T> && !std::is_same_v<std::decay_t<U>, E>)
        Expected(U error)
        : state_(std::in_place_index<1>, E(std::move(error))) {}

    bool hasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        assert(hasValue());
        // With asserts disabled, std::get throws std::bad_variant_access on the wrong alternative.
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(hasValue());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(hasValue());
        // Moves the value out of an rvalue Expected instead of copying it.
        return std::get<0>(std::move(state_));
    }
    const E& error() const {
        assert(!hasValue());
        return std::get<1>(state_);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> state_;
};

}  // namespace brimtone
