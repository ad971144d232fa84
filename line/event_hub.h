// The page's live updates: each open page (a server-sent events stream) gets the names of the
// stations that changed since it last sent, each name once however often it changed meanwhile,
// so a slow browser gets the newest state rather than a growing queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quorvel::line {

class EventHub {
public:
    struct Client {
        std::set<std::string> pending;
        bool snapshot = true;  // the whole line first
    };

    std::shared_ptr<Client> join();
    void leave(const std::shared_ptr<Client>& client);
    void changed(const std::string& station);
    // Wakes every stream; next() returns false from then on.
    void stop();

    struct Batch {
        bool snapshot = false;
        std::vector<std::string> stations;
    };
    // Waits up to `wait` for something to send (an empty batch when nothing came); false when
    // the hub stops.
    bool next(Client& client, Batch& batch, std::chrono::milliseconds wait);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::shared_ptr<Client>> m_clients;
    bool m_stopping = false;
};

}  // namespace quorvel::line
