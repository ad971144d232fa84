/*
 * Passes the names of changed stations to the streams: changed() files a name with each joined
 * client and wakes the waiting threads, and next() drains one client's set into a batch. One mutex
 * guards the client list and the clients' fields.
 */
#include "line/event_hub.h"

#include <algorithm>

namespace quorvel::line {

std::shared_ptr<EventHub::Client> EventHub::join() {
    auto client = std::make_shared<Client>();
    std::lock_guard lock(m_mutex);
    m_clients.push_back(client);
    return client;
}

void EventHub::leave(const std::shared_ptr<Client>& client) {
    std::lock_guard lock(m_mutex);
    m_clients.remove(client);
}

void EventHub::changed(const std::string& station) {
    {
        std::lock_guard lock(m_mutex);
        for (const auto& c : m_clients) c->pending.insert(station);
    }
    m_wake.notify_all();
}

void EventHub::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

bool EventHub::next(Client& client, Batch& batch, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so a change filed earlier is not missed.
    m_wake.wait_for(lock, wait,
                    [&] { return m_stopping || client.snapshot || !client.pending.empty(); });
    if (m_stopping) return false;
    batch.snapshot = client.snapshot;
    client.snapshot = false;
    batch.stations.assign(client.pending.begin(), client.pending.end());
    client.pending.clear();
    // A snapshot covers the whole line, so names queued beside it are dropped.
    if (batch.snapshot) batch.stations.clear();
    return true;
}

}  // namespace quorvel::line
