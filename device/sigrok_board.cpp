#include "device/sigrok_board.h"

#include <libsigrok/libsigrok.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "device/error_codes.h"
#include "device/sample_ring.h"
#include "platform/message_wait.h"
#include "platform/post_message.h"
#include "platform/text_codec.h"

namespace quorvel {

namespace {

using Duration = Clock::Duration;
using namespace aio_error;

// The session thread hands its samples over in pieces of at most this many, and the ring keeps
// this many beyond the memory, so that a piece stored past the end of a run never overwrites a
// sample the memory still holds.
constexpr std::size_t kPiece = 1 << 14;

// At most 60 bytes of `s` in quotes, cut at a character's start (`s` is UTF-8).
std::string quoted(std::string_view s) {
    std::size_t n = std::min<std::size_t>(s.size(), 60);
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return "\"" + std::string(s.substr(0, n)) + "\"";
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

struct Item {
    std::string key;
    std::string value;
    std::string text() const { return key + "=" + value; }
};

struct Address {
    std::string driver;
    std::vector<Item> items;
};

// "demo:pattern=sine:amplitude=4" -> driver "demo", items pattern=sine, amplitude=4. Blanks
// around the driver, a key or a value are dropped; a key may come once; the rate is the
// clock's.
std::optional<Address> parseAddress(const std::string& name, std::string& problem) {
    Address address;
    std::size_t begin = 0;
    bool first = true;
    while (begin <= name.size()) {
        std::size_t end = name.find(':', begin);
        if (end == std::string::npos) end = name.size();
        const std::string_view part = trimmed(std::string_view(name).substr(begin, end - begin));
        begin = end + 1;
        if (first) {
            address.driver = part;
            first = false;
            continue;
        }
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        const std::string_view key = trimmed(part.substr(0, eq));
        if (eq == std::string::npos || key.empty()) {
            problem = "項目" + quoted(part) + "は「キー=値」の形にしてください";
            return std::nullopt;
        }
        Item item{std::string(key), std::string(trimmed(part.substr(eq + 1)))};
        if (item.key == "samplerate") {
            problem =
                "samplerateは指定できません（取り込みの速さはサンプリングクロックで決まります）";
            return std::nullopt;
        }
        for (const Item& earlier : address.items) {
            if (earlier.key == item.key) {
                problem = "項目" + quoted(item.key) + "が二度指定されています";
                return std::nullopt;
            }
        }
        address.items.push_back(std::move(item));
    }
    if (address.driver.empty()) {
        problem = "デバイス名が空です（例：demo、fx2lafw:conn=1.5）";
        return std::nullopt;
    }
    return address;
}

template <typename T>
std::optional<T> number(const std::string& text) {
    T v{};
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, v);
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return v;
}

std::optional<bool> truth(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* yes : {"1", "true", "yes", "on"}) {
        if (text == yes) return true;
    }
    for (const char* no : {"0", "false", "no", "off"}) {
        if (text == no) return false;
    }
    return std::nullopt;
}

// The value text as the GVariant its key takes; null if it does not read as one. Numbers are
// read in the C locale, whatever the desktop's.
GVariant* variantFor(const sr_key_info& info, const std::string& text) {
    const char* s = text.c_str();
    switch (info.datatype) {
        case SR_T_UINT64: {
            std::uint64_t v = 0;
            if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) ||
                sr_parse_sizestring(s, &v) != SR_OK) {
                return nullptr;
            }
            return g_variant_new_uint64(v);
        }
        case SR_T_STRING:
            return g_variant_new_string(s);
        case SR_T_BOOL: {
            const auto v = truth(text);
            return v ? g_variant_new_boolean(*v) : nullptr;
        }
        case SR_T_FLOAT: {
            const auto v = number<double>(text);
            if (!v || !std::isfinite(*v)) return nullptr;
            return g_variant_new_double(*v);
        }
        case SR_T_INT32: {
            const auto v = number<std::int32_t>(text);
            return v ? g_variant_new_int32(*v) : nullptr;
        }
        case SR_T_RATIONAL_PERIOD: {
            std::uint64_t p = 0, q = 0;
            if (sr_parse_period(s, &p, &q) != SR_OK) return nullptr;
            return g_variant_new("(tt)", p, q);
        }
        case SR_T_RATIONAL_VOLT: {
            std::uint64_t p = 0, q = 0;
            if (sr_parse_voltage(s, &p, &q) != SR_OK) return nullptr;
            return g_variant_new("(tt)", p, q);
        }
        default:
            return nullptr;
    }
}

std::string badValue(const Item& item) { return quoted(item.text()) + "の値が正しくありません"; }

constexpr std::uint32_t kAccessBits = SR_CONF_GET | SR_CONF_SET | SR_CONF_LIST;

// Whether `keys` (as sigrok lists them, with their access bits) hold `key` with all of `access`.
bool hasKey(GArray* keys, std::uint32_t key, std::uint32_t access = 0) {
    if (keys == nullptr) return false;
    for (guint i = 0; i < keys->len; ++i) {
        const std::uint32_t entry = g_array_index(keys, std::uint32_t, i);
        if ((entry & ~kAccessBits) == key && (entry & access) == access) return true;
    }
    return false;
}

// Whether the device (group null) or one of its channel groups takes `key` with `access`; asked
// first, so that sigrok logs no failed attempt.
bool offers(const sr_dev_inst* sdi, const sr_channel_group* group, std::uint32_t key,
            std::uint32_t access) {
    GArray* keys = sr_dev_options(sr_dev_inst_driver_get(sdi), sdi, group);
    const bool listed = hasKey(keys, key);
    if (keys != nullptr) g_array_free(keys, TRUE);
    if (!listed) return false;
    const int capabilities = sr_dev_config_capabilities_list(sdi, group, key);
    return (static_cast<std::uint32_t>(capabilities) & access) == access;
}

// The supported rate nearest to `wanted` (Hz); `wanted` itself if the device gives no list.
std::uint64_t nearestRate(const sr_dev_inst* sdi, double wanted) {
    GVariant* list = nullptr;
    const auto target = static_cast<std::uint64_t>(std::max(1.0, std::round(wanted)));
    if (!offers(sdi, nullptr, SR_CONF_SAMPLERATE, SR_CONF_LIST) ||
        sr_config_list(sr_dev_inst_driver_get(sdi), sdi, nullptr, SR_CONF_SAMPLERATE, &list) !=
            SR_OK ||
        list == nullptr) {
        return target;
    }
    std::uint64_t best = target;
    gsize n = 0;
    if (GVariant* steps = g_variant_lookup_value(list, "samplerate-steps", G_VARIANT_TYPE("at"))) {
        const auto* v = static_cast<const guint64*>(g_variant_get_fixed_array(steps, &n, 8));
        if (n >= 3 && v[2] > 0) {
            const std::uint64_t clamped = std::clamp<std::uint64_t>(target, v[0], v[1]);
            const std::uint64_t k = (clamped - v[0] + v[2] / 2) / v[2];
            best = std::min(v[0] + k * v[2], v[1]);
        }
        g_variant_unref(steps);
    } else if (GVariant* rates =
                   g_variant_lookup_value(list, "samplerates", G_VARIANT_TYPE("at"))) {
        const auto* v = static_cast<const guint64*>(g_variant_get_fixed_array(rates, &n, 8));
        for (gsize i = 0; i < n; ++i) {
            const auto distance = [&](std::uint64_t r) {
                return r > target ? r - target : target - r;
            };
            if (i == 0 || distance(v[i]) < distance(best)) best = v[i];
        }
        g_variant_unref(rates);
    }
    g_variant_unref(list);
    return best;
}

// Named ranges ("20 V", "500 mV", "±10V"): the smallest one whose full scale reaches 10 V.
void chooseRangeCovering10V(const sr_dev_inst* sdi, const sr_channel_group* group) {
    GVariant* list = nullptr;
    if (!offers(sdi, group, SR_CONF_RANGE, SR_CONF_SET | SR_CONF_LIST) ||
        sr_config_list(sr_dev_inst_driver_get(sdi), sdi, group, SR_CONF_RANGE, &list) != SR_OK ||
        list == nullptr) {
        return;
    }
    std::optional<std::pair<double, std::string>> best;
    if (g_variant_is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        const gchar** names = g_variant_get_strv(list, &n);
        for (gsize i = 0; i < n; ++i) {
            const char* text = names[i];
            while (*text != '\0' && !(std::isdigit(static_cast<unsigned char>(*text)) != 0)) ++text;
            char* end = nullptr;
            double volts = std::strtod(text, &end);
            if (end == text) continue;
            while (*end == ' ') ++end;
            if (end[0] == 'm' && end[1] == 'V') volts /= 1000.0;
            if (volts >= 10.0 && (!best || volts < best->first)) best = {{volts, names[i]}};
        }
        g_free(names);
    }
    g_variant_unref(list);
    if (best) sr_config_set(sdi, group, SR_CONF_RANGE, g_variant_new_string(best->second.c_str()));
}

// Volts per division: the smallest setting whose full screen spans 20 V.
void chooseDivisionsCovering10V(const sr_dev_inst* sdi, const sr_channel_group* group) {
    const sr_dev_driver* driver = sr_dev_inst_driver_get(sdi);
    GVariant* list = nullptr;
    GVariant* divisions = nullptr;
    if (offers(sdi, group, SR_CONF_VDIV, SR_CONF_SET | SR_CONF_LIST) &&
        offers(sdi, group, SR_CONF_NUM_VDIV, SR_CONF_GET) &&
        sr_config_list(driver, sdi, group, SR_CONF_VDIV, &list) == SR_OK &&
        sr_config_get(driver, sdi, group, SR_CONF_NUM_VDIV, &divisions) == SR_OK) {
        const double count = g_variant_is_of_type(divisions, G_VARIANT_TYPE_INT32)
                                 ? g_variant_get_int32(divisions)
                                 : 10.0;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        std::uint64_t p = 0, q = 0;
        while (g_variant_iter_next(&iter, "(tt)", &p, &q)) {
            if (q == 0 || static_cast<double>(p) / static_cast<double>(q) * count < 20.0) continue;
            if (!best || p * best->second < best->first * q) best = {{p, q}};
        }
        if (best) {
            sr_config_set(sdi, group, SR_CONF_VDIV,
                          g_variant_new("(tt)", best->first, best->second));
        }
    }
    if (list != nullptr) g_variant_unref(list);
    if (divisions != nullptr) g_variant_unref(divisions);
}

}  // namespace

// libsigrok's context. Its drivers are the library's globals, so a process has one context at a
// time: boards alive together share it, and it ends when neither a board nor an open (or an open
// still under way) needs it.
class SigrokLibrary {
public:
    static std::shared_ptr<SigrokLibrary> shared() {
        static std::weak_ptr<SigrokLibrary> current;
        const std::lock_guard guard(lifeMutex());
        std::shared_ptr<SigrokLibrary> library = current.lock();
        if (!library) {
            library = std::make_shared<SigrokLibrary>();
            current = library;
        }
        return library;
    }

    SigrokLibrary() {
        sr_log_loglevel_set(SR_LOG_ERR);
        if (sr_init(&context) != SR_OK) context = nullptr;
    }
    ~SigrokLibrary() {
        // A new context is made only after this one has ended.
        const std::lock_guard guard(lifeMutex());
        if (context != nullptr) sr_exit(context);
    }
    SigrokLibrary(const SigrokLibrary&) = delete;
    SigrokLibrary& operator=(const SigrokLibrary&) = delete;

    // Initializes `driver` once; false if it cannot be.
    bool initialize(sr_dev_driver* driver) {
        const std::lock_guard guard(mutex_);
        if (initialized_.count(driver) != 0) return true;
        if (sr_driver_init(context, driver) != SR_OK) return false;
        initialized_.insert(driver);
        return true;
    }
    // Held through a whole open: a driver's list of scanned devices is no place for two threads.
    std::unique_lock<std::mutex> claim(const sr_dev_driver* driver) {
        std::mutex* m = nullptr;
        {
            const std::lock_guard guard(mutex_);
            auto& slot = claims_[driver];
            if (!slot) slot = std::make_unique<std::mutex>();
            m = slot.get();
        }
        return std::unique_lock(*m);
    }
    // A scan adds its finds to the driver's list, where they stay until cleared: with no device
    // of the driver open, the earlier scans' devices go before the next scan (claim held).
    void clearUnused(const sr_dev_driver* driver) {
        const std::lock_guard guard(mutex_);
        if (open_[driver] == 0) sr_dev_clear(driver);
    }
    void opened(const sr_dev_driver* driver) {
        const std::lock_guard guard(mutex_);
        ++open_[driver];
    }
    void closed(const sr_dev_driver* driver) {
        const std::lock_guard guard(mutex_);
        --open_[driver];
    }

    sr_context* context = nullptr;

private:
    static std::mutex& lifeMutex() {
        static std::mutex mutex;
        return mutex;
    }

    std::mutex mutex_;
    std::set<const sr_dev_driver*> initialized_;
    std::map<const sr_dev_driver*, std::unique_ptr<std::mutex>> claims_;
    std::map<const sr_dev_driver*, int> open_;
};

// An opened sigrok device. Shared by the board's device and the run streaming from it, so that
// it is closed only once neither needs it: after the session's thread has ended.
struct OpenedInput {
    std::shared_ptr<SigrokLibrary> library;
    sr_dev_inst* sdi = nullptr;
    sr_channel* channel = nullptr;  // the first analog channel: channel 0
    const sr_dev_driver* driver = nullptr;

    OpenedInput(std::shared_ptr<SigrokLibrary> lib, sr_dev_inst* device)
        : library(std::move(lib)), sdi(device), driver(sr_dev_inst_driver_get(device)) {
        library->opened(driver);
    }
    ~OpenedInput() {
        sr_dev_close(sdi);
        library->closed(driver);
    }
    OpenedInput(const OpenedInput&) = delete;
    OpenedInput& operator=(const OpenedInput&) = delete;
};

struct SigrokBoard::Data final : DeviceData {
    std::string address;  // the device string it was opened with
    std::shared_ptr<OpenedInput> input;
};

namespace {

// One open, in steps: the device string, the driver, the scan, channel 0, its range, the
// operator's own items. Runs on a thread of its own, so that a device that does not answer
// holds up nobody; the caller may give up waiting (abandon), and the open then closes what it
// opened when it ends.
class Opening {
public:
    Opening(std::shared_ptr<SigrokLibrary> library, std::string name)
        : library_(std::move(library)), name_(std::move(name)) {}

    // Steps that need no device: on the caller's thread, before the wait.
    bool readString() {
        if (library_->context == nullptr) return fail(kInputFailed, "libsigrokを初期化できません");
        const auto address = parseAddress(name_, problem_);
        if (!address) return fail(kInputOption, problem_);
        address_ = *address;
        tried_ = address_.driver;
        return true;
    }

    void run() {
        const bool opened = findDriver() && scan() && pickChannel();
        if (opened) {
            chooseRange();
            applyItems();
        }
        std::shared_ptr<OpenedInput> unwanted;
        {
            const std::lock_guard guard(mutex_);
            done_ = true;
            if (abandoned_ || code_ != kSuccess) unwanted = std::move(input_);
        }
        ended_.notify_all();
        // Here, on this thread, and after the claim on the driver is gone (see scan).
        unwanted.reset();
    }

    bool waitFor(std::chrono::milliseconds slice) {
        std::unique_lock guard(mutex_);
        return ended_.wait_for(guard, slice, [&] { return done_; });
    }
    // The caller stops waiting. True if the open ended after all (its result stands).
    bool abandon() {
        const std::lock_guard guard(mutex_);
        abandoned_ = !done_;
        return done_;
    }

    std::int32_t code() const { return code_; }
    const std::string& problem() const { return problem_; }
    std::shared_ptr<OpenedInput> input() { return std::move(input_); }

private:
    bool fail(std::int32_t code, std::string problem) {
        code_ = code;
        problem_ = std::move(problem);
        return false;
    }

    bool findDriver() {
        for (sr_dev_driver** d = sr_driver_list(library_->context); d != nullptr && *d != nullptr;
             ++d) {
            if (address_.driver == (*d)->name) driver_ = *d;
        }
        if (driver_ == nullptr) {
            return fail(kInputDriverNotFound,
                        "ドライバ" + quoted(address_.driver) + "（一覧：sigrok-cli -L）");
        }
        if (!library_->initialize(driver_)) {
            return fail(kInputFailed, "ドライバ" + quoted(address_.driver) + "を初期化できません");
        }
        return true;
    }

    // Keys the driver takes when scanning go to the scan; the others are set once it is open.
    bool scan() {
        GArray* scanKeys = sr_driver_scan_options_list(driver_);
        GSList* scanOptions = nullptr;
        for (const Item& item : address_.items) {
            const sr_key_info* info = sr_key_info_name_get(SR_KEY_CONFIG, item.key.c_str());
            if (info == nullptr) {
                fail(kInputOption, quoted(item.key) + "はsigrokの設定項目ではありません");
                break;
            }
            if (!hasKey(scanKeys, info->key)) {
                deviceItems_.emplace_back(info, &item);
                continue;
            }
            GVariant* value = variantFor(*info, item.value);
            if (value == nullptr) {
                fail(kInputOption, badValue(item));
                break;
            }
            auto* option = static_cast<sr_config*>(g_malloc0(sizeof(sr_config)));
            option->key = info->key;
            option->data = g_variant_ref_sink(value);
            scanOptions = g_slist_append(scanOptions, option);
            tried_ += ":" + item.text();
        }
        if (scanKeys != nullptr) g_array_free(scanKeys, TRUE);
        GSList* found = nullptr;
        if (code_ == kSuccess) {
            const auto claim = library_->claim(driver_);
            library_->clearUnused(driver_);
            found = sr_driver_scan(driver_, scanOptions);
            if (found != nullptr) {
                auto* sdi = static_cast<sr_dev_inst*>(found->data);
                if (const int rc = sr_dev_open(sdi); rc != SR_OK) {
                    fail(kInputFailed, quoted(tried_) + "を開けません：" + sr_strerror(rc));
                } else {
                    input_ = std::make_shared<OpenedInput>(library_, sdi);
                }
            }
        }
        g_slist_free(found);
        g_slist_free_full(scanOptions, [](gpointer p) {
            auto* option = static_cast<sr_config*>(p);
            g_variant_unref(option->data);
            g_free(option);
        });
        if (code_ != kSuccess) return false;
        if (!input_) return fail(kInputNotFound, quoted(tried_) + "で探しましたが見つかりません");
        return true;
    }

    // Channel 0 is the first analog channel; nothing else is acquired. Then the channel groups
    // that hold it, the narrowest first ("A0" before "Analog").
    bool pickChannel() {
        for (GSList* l = sr_dev_inst_channels_get(input_->sdi); l != nullptr; l = l->next) {
            auto* channel = static_cast<sr_channel*>(l->data);
            const bool mine = input_->channel == nullptr && channel->type == SR_CHANNEL_ANALOG;
            if (mine) input_->channel = channel;
            sr_dev_channel_enable(channel, mine ? TRUE : FALSE);
        }
        if (input_->channel == nullptr) return fail(kInputNoAnalogChannel, quoted(tried_));
        for (GSList* l = sr_dev_inst_channel_groups_get(input_->sdi); l != nullptr; l = l->next) {
            const auto* group = static_cast<const sr_channel_group*>(l->data);
            if (g_slist_find(group->channels, input_->channel) != nullptr) groups_.push_back(group);
        }
        std::stable_sort(groups_.begin(), groups_.end(), [](const auto* a, const auto* b) {
            return g_slist_length(a->channels) < g_slist_length(b->channels);
        });
        return true;
    }

    // Range 0 is ±10 V: on a device with named ranges or volts per division, the smallest
    // setting that covers it. Before the operator's own items, so that a range or vdiv typed
    // into the name wins.
    void chooseRange() {
        for (const sr_channel_group* group : groups_) {
            chooseRangeCovering10V(input_->sdi, group);
            chooseDivisionsCovering10V(input_->sdi, group);
        }
    }

    // A key neither the device nor a group of channel 0 offers is one this device does not
    // know; a value the device refuses is a bad value.
    bool applyItems() {
        for (const auto& [info, item] : deviceItems_) {
            std::vector<const sr_channel_group*> takers;
            if (offers(input_->sdi, nullptr, info->key, SR_CONF_SET)) takers.push_back(nullptr);
            for (const sr_channel_group* group : groups_) {
                if (offers(input_->sdi, group, info->key, SR_CONF_SET)) takers.push_back(group);
            }
            if (takers.empty()) {
                return fail(kInputOption,
                            quoted(item->key) + "はこのデバイスの設定項目ではありません");
            }
            GVariant* value = variantFor(*info, item->value);
            if (value == nullptr) return fail(kInputOption, badValue(*item));
            g_variant_ref_sink(value);
            bool set = false;
            for (std::size_t i = 0; !set && i < takers.size(); ++i) {
                set = sr_config_set(input_->sdi, takers[i], info->key, value) == SR_OK;
            }
            g_variant_unref(value);
            if (!set) {
                return fail(kInputOption,
                            quoted(item->text()) + "の値をこのデバイスは受け付けません");
            }
        }
        return true;
    }

    const std::shared_ptr<SigrokLibrary> library_;
    const std::string name_;  // UTF-8
    Address address_;
    std::string tried_;  // the driver and the scan's items
    sr_dev_driver* driver_ = nullptr;
    std::vector<std::pair<const sr_key_info*, const Item*>> deviceItems_;
    std::vector<const sr_channel_group*> groups_;
    std::int32_t code_ = kSuccess;
    std::string problem_;
    std::shared_ptr<OpenedInput> input_;

    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool abandoned_ = false;
};

}  // namespace

// One run: a sigrok session on a thread of its own, its samples in a ring.
class SigrokBoard::Stream final : public SampleStream {
public:
    Stream(SigrokBoard& board, std::shared_ptr<OpenedInput> input, std::int64_t capacity,
           Duration now)
        : board_(board),
          input_(std::move(input)),
          ring_(static_cast<std::size_t>(capacity) + kPiece),
          lastArrival_(now) {}

    ~Stream() override { finish(); }

    // Starts the session on its thread; returns once sigrok has started it (or failed to).
    std::int32_t start(std::string& problem) {
        std::promise<int> started;
        std::future<int> result = started.get_future();
        thread_ = std::thread([this, &started] { run(started); });
        const int rc = result.get();
        if (rc != SR_OK) {
            thread_.join();
            problem = std::string("取り込みを始められません：") + sr_strerror(rc);
            return kInputFailed;
        }
        return kSuccess;
    }

    std::int64_t acquired(Duration) override { return ring_.count(); }

    std::int64_t findOutside(std::int64_t first, std::int64_t count, float upper,
                             float lower) override {
        return ring_.findOutside(first, std::min(first + count, ring_.count()), upper, lower);
    }

    void read(std::int64_t first, std::size_t count, float* out) override {
        ring_.read(first, count, out);
    }

    void halt() override { halted_.store(true); }

    void finish() override {
        if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
        if (session_ != nullptr) sr_session_stop(session_);
        thread_.join();
        if (session_ != nullptr) {
            sr_session_destroy(session_);
            session_ = nullptr;
        }
    }

    std::int32_t failure(Duration now) override {
        if (cutAt_) return now - *cutAt_ > board_.options_.stallLimit ? kSamplesLost : kSuccess;
        if (!lost_ && !halted_.load() && now - lastArrival_ > board_.options_.stallLimit) {
            lost_ = true;
            board_.setProblemLocked(kSamplesLost, "デバイスからデータが届かなくなりました");
        }
        return lost_ ? kSamplesLost : kSuccess;
    }

    void cutShort(Duration now) override { cutAt_ = now; }

    // ---- for the board, under its lock ----
    bool halted() const { return halted_.load(); }
    // `values` may be the ring's own next slots, converted into in place (see packet()): those
    // are only counted in.
    void append(const float* values, std::size_t n, Duration now) {
        if (values == ring_.tail(n)) {
            ring_.commit(n);
        } else {
            ring_.append(values, n);
        }
        lastArrival_ = now;
    }
    void lose() { lost_ = true; }
    const std::shared_ptr<OpenedInput>& input() const { return input_; }

private:
    static void onPacket(const sr_dev_inst*, const sr_datafeed_packet* packet, void* self) {
        static_cast<Stream*>(self)->packet(*packet);
    }

    void packet(const sr_datafeed_packet& packet) {
        if (packet.type == SR_DF_END) {
            if (!started_.load() || halted_.load()) return;
            board_.deliverEnd(*this);
            return;
        }
        if (packet.type != SR_DF_ANALOG) return;
        const auto& analog = *static_cast<const sr_datafeed_analog*>(packet.payload);
        collectReplacedList(analog);
        if (halted_.load()) return;
        if (analog.meaning == nullptr || g_slist_length(analog.meaning->channels) != 1 ||
            analog.meaning->channels->data != input_->channel) {
            return;
        }
        const std::size_t n = analog.num_samples;
        // Converted straight into the ring's next slots when they lie before its wrap: a copy
        // fewer. No lock is needed for that: the caller's thread reads only samples already
        // counted in, and the slots of the next piece (at most kPiece) belong to none of those
        // the memory still holds. Else through a buffer of its own, only ever grown, so that a
        // packet shorter than the one before costs no filling.
        float* values = started_.load() && early_.empty() && n <= kPiece ? ring_.tail(n) : nullptr;
        if (values == nullptr) {
            if (values_.size() < n) values_.resize(n);
            values = values_.data();
        }
        if (sr_analog_to_float(&analog, values) != SR_OK) return;
        if (!started_.load()) {
            early_.insert(early_.end(), values, values + n);
            return;
        }
        if (!early_.empty()) {
            board_.deliver(*this, early_.data(), early_.size());
            early_.clear();
        }
        board_.deliver(*this, values, n);
        // Stopped from here, not under the board's lock: sigrok may call back at once.
        if (halted_.load() && session_ != nullptr) sr_session_stop(session_);
    }

    // libsigrok 0.5.2's demo driver makes a new channel list for every analog packet and never
    // frees the one it replaces: 16 bytes a packet, about 35 MB a day of free run. A list the
    // driver has replaced is out of its reach, so it is freed here once a packet of the same
    // channel shows the new one. The list in use is left alone.
    void collectReplacedList(const sr_datafeed_analog& analog) {
        if (!leaksChannelLists_ || analog.meaning == nullptr ||
            analog.meaning->channels == nullptr) {
            return;
        }
        GSList*& last = channelLists_[analog.meaning->channels->data];
        if (last != nullptr && last != analog.meaning->channels) g_slist_free(last);
        last = analog.meaning->channels;
    }

    void run(std::promise<int>& started) {
        // Named, so that a profile or /proc tells the session's time from the window's.
        pthread_setname_np(pthread_self(), "sigrok session");
        // A main context of this thread's own, so that sigrok never shares the window's.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        int rc = sr_session_new(input_->library->context, &session_);
        if (rc == SR_OK) rc = sr_session_dev_add(session_, input_->sdi);
        if (rc == SR_OK) rc = sr_session_datafeed_callback_add(session_, &Stream::onPacket, this);
        if (rc == SR_OK) rc = sr_session_start(session_);
        if (rc != SR_OK && session_ != nullptr) {
            sr_session_destroy(session_);
            session_ = nullptr;
        }
        started.set_value(rc);  // `started` is gone after this
        if (rc == SR_OK) {
            started_.store(true);
            sr_session_run(session_);
            if (!halted_.load()) board_.deliverEnd(*this);  // it ended on its own
            if (board_.options_.sessionEnded) board_.options_.sessionEnded();
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    SigrokBoard& board_;
    const std::shared_ptr<OpenedInput> input_;
    SampleRing ring_;
    Duration lastArrival_;
    bool lost_ = false;
    std::optional<Duration> cutAt_;
    std::atomic<bool> halted_{false};
    std::atomic<bool> started_{false};
    sr_session* session_ = nullptr;
    std::thread thread_;
    // The session thread's own.
    std::vector<float> values_;
    std::vector<float> early_;
    const bool leaksChannelLists_ =
        std::string_view(sr_dev_inst_driver_get(input_->sdi)->name) == "demo" &&
        std::string_view(sr_package_version_string_get()) == "0.5.2";
    std::map<void*, GSList*> channelLists_;
};

namespace {

BoardCapabilities sigrokCapabilities() {
    BoardCapabilities c = defaultBoardCapabilities();
    c.deviceNames.clear();
    // What sigrok delivers is already in volts; nothing saturates here.
    c.ranges = {{0, "±10V", -10.0, 10.0, -HUGE_VAL, HUGE_VAL}};
    c.channelCount = 1;
    return c;
}

}  // namespace

SigrokBoard::SigrokBoard(SigrokBoardOptions options)
    : BoardCore(BoardCoreOptions{
          .capabilities = sigrokCapabilities(),
          .clock = std::make_shared<SteadyClock>(),
          .poster = options.poster,
          .faultSetting = options.faultSetting,
          .events = options.events,
          .outputLine = options.outputLine ? options.outputLine : writeLineToStandardError,
      }),
      options_(std::move(options)),
      library_(SigrokLibrary::shared()) {}

SigrokBoard::~SigrokBoard() {
    // Every session ends and every device closes before sigrok itself ends.
    endAllRuns();
    {
        const auto guard = lock();
        for (Device* device : devices()) removeDevice(*device);
    }
    settle();
}

std::int32_t SigrokBoard::nameTooLong() {
    return setProblem(kInputOption, "デバイス文字列が長すぎます（255バイトまで）");
}

BoardCore::Device* SigrokBoard::openDevice(const std::string& name, std::int32_t& code) {
    const auto fail = [&](std::int32_t c, std::string problem) -> Device* {
        code = setProblem(c, std::move(problem));
        return nullptr;
    };
    // The program's texts are CP932; sigrok's and the details are UTF-8.
    const std::string text = utf8FromCp932(name);
    auto opening = std::make_shared<Opening>(library_, text);
    if (!opening->readString()) return fail(opening->code(), opening->problem());
    endEarlierOpen(name);

    std::thread([opening] { opening->run(); }).detach();
    const auto waitFor = [&](std::chrono::milliseconds slice) { return opening->waitFor(slice); };
    const bool ended = options_.waitForOpen ? options_.waitForOpen(waitFor, options_.answerLimit)
                                            : waitWithMessages(waitFor, options_.answerLimit);
    if (!ended && !opening->abandon()) {
        const auto ms = options_.answerLimit.count();
        // The open goes on meanwhile: nothing of it is read from here on.
        return fail(kInputNotFound, quoted(text) + "が時間内に応答しません（" +
                                        (ms % 1000 == 0 ? std::to_string(ms / 1000) + "秒"
                                                        : std::to_string(ms) + "ミリ秒") +
                                        "待ちました）");
    }
    if (opening->code() != kSuccess) return fail(opening->code(), opening->problem());

    const auto guard = lock();
    auto data = std::make_unique<Data>();
    data->address = name;
    data->input = opening->input();
    return &addDevice(name + "#" + std::to_string(++openCount_), std::move(data));
}

// The same device string opened again ends what the earlier open left: its session stops, its
// identifiers go, and the device closes, before it is looked for again (a device on a bus is
// busy while it is open).
void SigrokBoard::endEarlierOpen(const std::string& name) {
    {
        const auto guard = lock();
        for (Device* device : devices()) {
            if (static_cast<Data&>(*device->data).address == name) releaseDevice(*device);
        }
    }
    settle();
}

void SigrokBoard::closeDevice(Device& device) {
    // The device closes once its run's session has ended (see OpenedInput).
    removeDevice(device);
}

std::int32_t SigrokBoard::startStream(Device& device, const RunSettings& settings,
                                      std::unique_ptr<SampleStream>& stream) {
    const auto& input = static_cast<Data&>(*device.data).input;
    const double wanted = 1e6 / static_cast<double>(settings.clockMicroseconds);
    const std::uint64_t rate = nearestRate(input->sdi, wanted);
    // A device without a rate setting samples at its own pace: 0.
    const double rateSet = offers(input->sdi, nullptr, SR_CONF_SAMPLERATE, SR_CONF_SET) &&
                                   sr_config_set(input->sdi, nullptr, SR_CONF_SAMPLERATE,
                                                 g_variant_new_uint64(rate)) == SR_OK
                               ? static_cast<double>(rate)
                               : 0.0;
    auto made =
        std::make_unique<Stream>(*this, input, capabilities().memorySamples, clock()->now());
    std::string problem;
    const std::int32_t rc = made->start(problem);
    if (rc != kSuccess) {
        setProblemLocked(rc, problem);
        return rc;
    }
    stream = std::move(made);
    if (options_.sessionStarted) options_.sessionStarted(rateSet);
    return kSuccess;
}

void SigrokBoard::deliver(Stream& stream, const float* values, std::size_t count) {
    for (std::size_t done = 0; done < count && !stream.halted();) {
        const std::size_t n = std::min(kPiece, count - done);
        bool owed = false;
        {
            const auto guard = lock();
            Run* run = runOf(stream);
            if (run == nullptr || stream.halted()) return;
            const Duration now = clock()->now();
            stream.append(values + done, n, now);
            if (options_.sampleTap) options_.sampleTap(values + done, n);
            storedCount(*run, now);  // checks every new sample; ends the run at its count
            owed = postsOwed();
        }
        if (owed) postOwed();
        done += n;
    }
}

// The device ended the acquisition on its own. After the trigger the run ends with the
// samples that exist (its end message comes); before it, every block would be a guess.
void SigrokBoard::deliverEnd(Stream& stream) {
    {
        const auto guard = lock();
        Run* run = runOf(stream);
        if (run == nullptr || stream.halted()) return;
        setProblemLocked(kSamplesLost, "デバイスが取り込みを終えました（外れたか、止まりました）");
        const Duration now = clock()->now();
        storedCount(*run, now);
        if (run->trigger && !run->finalCount) {
            endShort(*run, now);
        } else {
            stream.lose();
        }
    }
    postOwed();
}

std::unique_ptr<AioDriver> makeSigrokBoard() {
    SigrokBoardOptions options;
    options.poster = [](HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        ::PostMessage(hWnd, message, wParam, lParam);
    };
    return std::make_unique<SigrokBoard>(std::move(options));
}

}  // namespace quorvel
