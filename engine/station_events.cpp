/*
 * Supplies the text name of a station state and builds the listener list the dialog notifies.
 */
#include "engine/station_events.h"

#include "engine/log_mailbox.h"
#include "engine/station_mqtt.h"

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
    // Reached only by a value outside the enumerators, since each case returns.
    return "online";
}

std::vector<std::unique_ptr<StationListener>> stationListenersFromEnvironment(
    const std::shared_ptr<LogMailbox>& mailbox) {
    std::vector<std::unique_ptr<StationListener>> listeners;
    // A null result adds nothing, so the list can be empty.
    if (auto broker = mqttStationFromEnvironment(mailbox)) listeners.push_back(std::move(broker));
    return listeners;
}

}  // namespace quorvel
