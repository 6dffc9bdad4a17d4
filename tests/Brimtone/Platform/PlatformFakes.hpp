#pragma once
// Stand-ins for the desktop layers: they record what the application asked
// of the desktop and answer as the test says.

#include "Brimtone/Platform/ApplicationState.hpp"
#include "Brimtone/Platform/Notifier.hpp"

#include <QString>

#include <utility>
#include <vector>

namespace brimtone::test {

class FakeNotifier final : public Notifier {
public:
    void requestPermission() override { ++permissionRequests; }
    void post(const QString& title, const QString& identifier) override { posted.emplace_back(title, identifier); }

    int permissionRequests = 0;
    std::vector<std::pair<QString, QString>> posted;  // title, identifier
};

class FakeApplicationState final : public ApplicationState {
public:
    bool isActive() const override { return active; }
    bool active = true;
};

}  // namespace brimtone::test
