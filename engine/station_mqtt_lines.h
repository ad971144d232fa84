// The broker's log lines (CP932, CR LF), in the archive failure line's form.
#pragma once

#include <string>

#include "net/mqtt_publisher.h"

namespace quorvel {

std::string brokerFailureLine(const BrokerReport& report);

}  // namespace quorvel
