#include "engine/station_events.h"

#include "engine/log_mailbox.h"

namespace quorvel {

std::string_view stationStateName(StationState state) {
    switch (state) {
        case StationState::Online: return "online";
        case StationState::FreeRun: return "free-run";
        case StationState::Armed: return "armed";
        case StationState::Tripped: return "tripped";
        case StationState::Stopped: return "stopped";
        case StationState::Offline: return "offline";
    }
    return "online";
}

std::vector<std::unique_ptr<StationListener>> stationListenersFromEnvironment(
    const std::shared_ptr<LogMailbox>& mailbox) {
    std::vector<std::unique_ptr<StationListener>> listeners;
    (void)mailbox;  // each listener made here gets it
    return listeners;
}

}  // namespace quorvel
