#pragma once
// A fork-join loop on threads of its own: iteration 0 runs on the calling
// thread, the others each on a new thread, and the call returns after the last.
// It never waits on a shared pool, so it cannot deadlock when the caller is
// itself one of a bounded pool's workers.

#include "BrimtoneCore/SignalStack.hpp"

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace brimtone {

template <typename Body>
void parallelFor(std::size_t count, Body&& body) {
    if (count == 0) return;
    std::vector<std::exception_ptr> failures(count);
    std::vector<std::jthread> threads;
    threads.reserve(count - 1);
    auto run = [&](std::size_t index) {
        try {
            body(index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    for (std::size_t index = 1; index < count; ++index) {
        try {
            threads.emplace_back(
                [&run](std::size_t part) {
                    SignalStack::ensureForThisThread();
                    run(part);
                },
                index);
        } catch (const std::system_error&) {
            run(index);  // no thread to be had: do it here
        }
    }
    run(0);
    threads.clear();  // joins
    for (auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace brimtone
