/*
 * Parses a fault setting into a list and then decides, call by call, which driver functions fail.
 * Parsing stops at the first bad item and returns only a problem text, so a faulty setting injects
 * nothing. The injector keeps one call counter per function.
 */
#include "device/fault_injection.h"

#include <charconv>

namespace quorvel {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

template <typename T>
bool parseInteger(std::string_view s, T& out) {
    s = trim(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars stops at the first character it cannot use, so the end check is what rejects
    // "12x"; a number too large for T fails through ec.
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

std::string quoted(std::string_view s) {
    return "\"" + std::string(s.substr(0, 40)) + (s.size() > 40 ? "…\"" : "\"");
}

}  // namespace

FaultParseResult parseFaultSetting(std::string_view setting) {
    FaultParseResult result;
    std::size_t begin = 0;
    // With `<=`, an empty setting makes one pass and is skipped as an empty item, as is the end of
    // a setting with a trailing semicolon.
    while (begin <= setting.size()) {
        std::size_t end = setting.find(';', begin);
        if (end == std::string_view::npos) end = setting.size();
        const std::string_view item = trim(setting.substr(begin, end - begin));
        begin = end + 1;
        if (item.empty()) continue;

        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            return {{}, "項目" + quoted(item) + "に「=」がありません（例：AioStartAi=12345@2）"};
        }
        const std::string_view name = trim(item.substr(0, eq));
        const auto function = aioFunctionByName(name);
        if (!function) return {{}, quoted(name) + "はドライバ関数の名前ではありません"};

        std::string_view codeText = item.substr(eq + 1);
        std::int64_t fromCall = 1;
        // "12345@2" gives fromCall 2 and leaves "12345" as the code; without "@" the fault applies
        // from call 1.
        if (const std::size_t at = codeText.find('@'); at != std::string_view::npos) {
            if (!parseInteger(codeText.substr(at + 1), fromCall) || fromCall < 1) {
                return {{}, "項目" + quoted(item) + "の「@」の後は1以上の回数にしてください"};
            }
            codeText = codeText.substr(0, at);
        }
        std::int32_t code = 0;
        // Zero is refused because it is the success code.
        if (!parseInteger(codeText, code) || code == 0) {
            return {{}, "項目" + quoted(item) + "のエラーコードは0以外の整数にしてください"};
        }
        result.faults.push_back({*function, code, fromCall});
    }
    return result;
}

std::optional<std::int32_t> FaultInjector::onCall(AioFunction function) {
    const auto index = static_cast<std::size_t>(function);
    // fetch_add returns the previous count, so adding 1 numbers calls from 1, and concurrent calls
    // get distinct numbers.
    const std::int64_t call = calls_[index].fetch_add(1, std::memory_order_relaxed) + 1;
    for (const Fault& fault : faults_) {
        // The first listed match wins: with code 5 from call 3 listed before code 7 from call 1,
        // calls 1 and 2 give 7 and later ones 5.
        if (fault.function == function && call >= fault.fromCall) return fault.code;
    }
    return std::nullopt;
}

}  // namespace quorvel
