#include "device/sigrok_board.h"

#include <libsigrok/libsigrok.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <csignal>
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
#include "device/sigrok_device_string.h"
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

// A device that delivers less than the clock's rate by more than this share is refused.
constexpr double kRateTolerance = 0.05;

using sigrok_string::Item;
using sigrok_string::quoted;
using Address = sigrok_string::DeviceString;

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
            const auto v = sigrok_string::readTruth(text);
            return v ? g_variant_new_boolean(*v) : nullptr;
        }
        case SR_T_FLOAT: {
            const auto v = sigrok_string::readDouble(text);
            if (!v || !std::isfinite(*v)) return nullptr;
            return g_variant_new_double(*v);
        }
        case SR_T_INT32: {
            const auto v = sigrok_string::readInt32(text);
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

// The rates a device can be set to, read once when it opens: a range in steps, a list, or
// (no list) whatever it is asked for.
struct RateChoices {
    bool settable = false;
    std::vector<std::uint64_t> steps;  // lowest, highest, step
    std::vector<std::uint64_t> rates;

    // The supported rate nearest to `wanted` (Hz); `wanted` itself if the device gives no list.
    std::uint64_t nearest(double wanted) const {
        const auto target = static_cast<std::uint64_t>(std::max(1.0, std::round(wanted)));
        if (steps.size() >= 3 && steps[2] > 0) {
            const std::uint64_t clamped = std::clamp<std::uint64_t>(target, steps[0], steps[1]);
            const std::uint64_t k = (clamped - steps[0] + steps[2] / 2) / steps[2];
            return std::min(steps[0] + k * steps[2], steps[1]);
        }
        std::uint64_t best = target;
        const auto distance = [&](std::uint64_t r) { return r > target ? r - target : target - r; };
        for (std::size_t i = 0; i < rates.size(); ++i) {
            if (i == 0 || distance(rates[i]) < distance(best)) best = rates[i];
        }
        return best;
    }
};

RateChoices readRateChoices(const sr_dev_inst* sdi) {
    RateChoices choices;
    choices.settable = offers(sdi, nullptr, SR_CONF_SAMPLERATE, SR_CONF_SET);
    GVariant* list = nullptr;
    if (!choices.settable || !offers(sdi, nullptr, SR_CONF_SAMPLERATE, SR_CONF_LIST) ||
        sr_config_list(sr_dev_inst_driver_get(sdi), sdi, nullptr, SR_CONF_SAMPLERATE, &list) !=
            SR_OK ||
        list == nullptr) {
        return choices;
    }
    const auto take = [](GVariant* array, std::vector<std::uint64_t>& out) {
        gsize n = 0;
        const auto* v = static_cast<const guint64*>(g_variant_get_fixed_array(array, &n, 8));
        out.assign(v, v + n);
        g_variant_unref(array);
    };
    if (GVariant* steps = g_variant_lookup_value(list, "samplerate-steps", G_VARIANT_TYPE("at"))) {
        take(steps, choices.steps);
    } else if (GVariant* rates =
                   g_variant_lookup_value(list, "samplerates", G_VARIANT_TYPE("at"))) {
        take(rates, choices.rates);
    }
    g_variant_unref(list);
    return choices;
}

// "5", "0.42", "10000": a rate as the texts give it, whatever the locale.
std::string rateText(double hz) {
    char text[32];
    const auto [end, error] =
        hz >= 10.0 ? std::to_chars(text, text + sizeof text, std::llround(hz))
                   : std::to_chars(text, text + sizeof text, hz, std::chars_format::general, 2);
    return error == std::errc() ? std::string(text, end) : std::string("?");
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
        // libsigrok writes to network instruments without asking the system to spare the
        // process: an instrument that closes its connection (switched off, cable pulled) would
        // end the program by SIGPIPE. Unless the program has a handler of its own, the signal
        // is ignored and the write fails as it should.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            std::signal(SIGPIPE, SIG_IGN);
        }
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
    // Held through a whole scan and open of one connection: a scan that names its connection
    // (`conn`) waits only for another scan of the same connection, so that a device that does
    // not answer holds up no other device of its driver; a scan that names none waits for the
    // others that name none (they search the same buses).
    std::unique_lock<std::mutex> claim(const sr_dev_driver* driver, const std::string& connection) {
        std::mutex* m = nullptr;
        {
            const std::lock_guard guard(mutex_);
            auto& slot = claims_[{driver, connection}];
            if (!slot) slot = std::make_unique<std::mutex>();
            m = slot.get();
        }
        return std::unique_lock(*m);
    }
    // A scan adds its finds to the driver's list, where they stay until cleared: with no device
    // of the driver open and no other scan of it under way, the earlier scans' devices go
    // before the next scan. endScan once the scan's device is open (or none was found).
    void beginScan(const sr_dev_driver* driver) {
        const std::lock_guard guard(mutex_);
        if (open_[driver] == 0 && scanning_[driver] == 0) sr_dev_clear(driver);
        ++scanning_[driver];
    }
    void endScan(const sr_dev_driver* driver) {
        const std::lock_guard guard(mutex_);
        --scanning_[driver];
    }
    // The threads of the devices (opens, sessions, closes): counted from before they are made
    // until their last step.
    void threadBegins() {
        const std::lock_guard guard(mutex_);
        ++threads_;
    }
    void threadEnds() {
        {
            const std::lock_guard guard(mutex_);
            --threads_;
        }
        threadsChanged_.notify_all();
    }
    bool waitForThreads(std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex_);
        return threadsChanged_.wait_for(guard, limit, [&] { return threads_ == 0; });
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
    std::map<std::pair<const sr_dev_driver*, std::string>, std::unique_ptr<std::mutex>> claims_;
    std::map<const sr_dev_driver*, int> scanning_;
    std::condition_variable threadsChanged_;
    int threads_ = 0;
    std::map<const sr_dev_driver*, int> open_;
};

// Work done on a thread of its own, waited for elsewhere in slices.
class Completion {
public:
    void set() {
        {
            const std::lock_guard guard(mutex_);
            done_ = true;
        }
        done.notify_all();
    }
    bool waitFor(std::chrono::milliseconds slice) {
        std::unique_lock guard(mutex_);
        return done.wait_for(guard, slice, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done;
    bool done_ = false;
};

// libsigrok 0.5.2 marks a device closed before it asks the driver to close it, and its scpi-dmm
// driver closes nothing for a device marked closed: every open of a bench multimeter would keep
// its connection (a socket and its poll descriptor) for the life of the process. For that driver
// and version the driver's own close is called first, while the device still counts as open;
// the library's close that follows finds nothing left to do.
bool closesTwice(const sr_dev_inst* sdi) {
    return std::string_view(sr_dev_inst_driver_get(sdi)->name) == "scpi-dmm" &&
           std::string_view(sr_package_version_string_get()) == "0.5.2";
}

// An opened sigrok device. Shared by the board's device and the runs streaming from it, so that
// it is closed only once none needs it: after the last session's thread has ended. Closing may
// talk to the device, so it happens on a thread of its own; `closed` says when it is done.
struct OpenedInput {
    std::shared_ptr<SigrokLibrary> library;
    sr_dev_inst* sdi = nullptr;
    sr_channel* channel = nullptr;  // the first analog channel: channel 0
    const sr_dev_driver* driver = nullptr;
    std::string name;  // the device string (UTF-8), for texts
    const std::shared_ptr<Completion> closed = std::make_shared<Completion>();
    // Set once while it opens: the rates it can be set to; for a device without a rate setting,
    // the readings a second it delivered over its first readings (0: none came).
    RateChoices rates;
    double measuredRate = 0.0;

    // The runs' sessions on this device, one at a time: a new one begins once the one before
    // has ended. `stuck` counts those given up on while the device did not answer.
    std::mutex mutex;
    std::condition_variable idle;
    int sessions = 0;
    int stuck = 0;

    OpenedInput(std::shared_ptr<SigrokLibrary> lib, sr_dev_inst* device, std::string deviceName)
        : library(std::move(lib)),
          sdi(device),
          driver(sr_dev_inst_driver_get(device)),
          name(std::move(deviceName)) {
        library->opened(driver);
    }
    ~OpenedInput() {
        library->threadBegins();
        std::thread([library = library, sdi = sdi, driver = driver, closed = closed] {
            pthread_setname_np(pthread_self(), "sigrok close");
            if (closesTwice(sdi)) sr_dev_inst_driver_get(sdi)->dev_close(sdi);
            sr_dev_close(sdi);
            library->closed(driver);
            closed->set();
            library->threadEnds();
        }).detach();
    }
    OpenedInput(const OpenedInput&) = delete;
    OpenedInput& operator=(const OpenedInput&) = delete;
};

struct SigrokBoard::Data final : DeviceData {
    std::string address;  // the device string it was opened with
    std::shared_ptr<OpenedInput> input;
};

namespace {

// Counts the readings of channel 0 a short session brings.
struct RateProbe {
    using Time = std::chrono::steady_clock::time_point;
    const sr_channel* channel = nullptr;
    sr_session* session = nullptr;
    Time start;
    Time last;
    std::size_t count = 0;
    bool stopped = false;

    static void onPacket(const sr_dev_inst*, const sr_datafeed_packet* packet, void* self) {
        auto& probe = *static_cast<RateProbe*>(self);
        if (packet->type != SR_DF_ANALOG || probe.stopped) return;
        const auto& analog = *static_cast<const sr_datafeed_analog*>(packet->payload);
        if (analog.meaning == nullptr || g_slist_length(analog.meaning->channels) != 1 ||
            analog.meaning->channels->data != probe.channel) {
            return;
        }
        probe.count += analog.num_samples;
        probe.last = std::chrono::steady_clock::now();
        // Enough for a rate: many readings, over a stretch longer than a packet's.
        if (probe.count >= 64 && probe.last - probe.start >= std::chrono::milliseconds(200)) {
            probe.stopped = true;
            sr_session_stop(probe.session);
        }
    }
};

// The readings a second a device without a rate setting delivers, over its first readings or
// `budget`, whichever ends first: the count over the time from the start to the last one. 0 if
// none came. On the open's thread, in a session and a main context of its own.
double measureReadingRate(const OpenedInput& input, std::chrono::milliseconds budget) {
    if (budget.count() <= 0) return 0.0;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    RateProbe probe;
    probe.channel = input.channel;
    int rc = sr_session_new(input.library->context, &probe.session);
    if (rc == SR_OK) rc = sr_session_dev_add(probe.session, input.sdi);
    if (rc == SR_OK)
        rc = sr_session_datafeed_callback_add(probe.session, &RateProbe::onPacket, &probe);
    probe.start = std::chrono::steady_clock::now();
    if (rc == SR_OK) rc = sr_session_start(probe.session);
    if (rc == SR_OK) {
        GSource* timeout = g_timeout_source_new(static_cast<guint>(budget.count()));
        g_source_set_callback(
            timeout,
            [](gpointer self) -> gboolean {
                auto& p = *static_cast<RateProbe*>(self);
                if (!p.stopped) {
                    p.stopped = true;
                    sr_session_stop(p.session);
                }
                return G_SOURCE_REMOVE;
            },
            &probe, nullptr);
        g_source_attach(timeout, context);
        sr_session_run(probe.session);
        g_source_destroy(timeout);
        g_source_unref(timeout);
    }
    if (probe.session != nullptr) sr_session_destroy(probe.session);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    const double seconds = std::chrono::duration<double>(probe.last - probe.start).count();
    return probe.count == 0 || seconds <= 0.0 ? 0.0 : static_cast<double>(probe.count) / seconds;
}

// One open, in steps: the device string, the driver, the scan, channel 0, its range, the
// operator's own items, the rate it delivers. Runs on a thread of its own, so that a device that
// does not answer holds up nobody; the caller may give up waiting (abandon), and the open then
// closes what it opened when it ends.
class Opening {
public:
    Opening(std::shared_ptr<SigrokLibrary> library, std::string name,
            std::chrono::milliseconds answerLimit)
        : library_(std::move(library)), name_(std::move(name)), answerLimit_(answerLimit) {}

    // Steps that need no device: on the caller's thread, before the wait.
    bool readString() {
        if (library_->context == nullptr) return fail(kInputFailed, "libsigrokを初期化できません");
        const auto address = sigrok_string::parse(name_, problem_);
        if (!address) return fail(kInputOption, problem_);
        address_ = *address;
        tried_ = address_.driver;
        return true;
    }

    void run() {
        const bool opened = findDriver() && scan() && pickChannel();
        if (opened) {
            chooseRange();
            if (applyItems()) learnRate();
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
        std::string connection;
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
            if (info->key == SR_CONF_CONN) connection = item.value;
        }
        if (scanKeys != nullptr) g_array_free(scanKeys, TRUE);
        GSList* found = nullptr;
        if (code_ == kSuccess) {
            const auto claim = library_->claim(driver_, connection);
            library_->beginScan(driver_);
            found = sr_driver_scan(driver_, scanOptions);
            if (found != nullptr) {
                auto* sdi = static_cast<sr_dev_inst*>(found->data);
                if (const int rc = sr_dev_open(sdi); rc != SR_OK) {
                    fail(kInputFailed, quoted(tried_) + "を開けません：" + sr_strerror(rc));
                } else {
                    input_ = std::make_shared<OpenedInput>(library_, sdi, name_);
                }
            }
            library_->endScan(driver_);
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
        if (input_->channel == nullptr) {
            return fail(kInputNoAnalogChannel,
                        quoted(tried_) + "にはアナログ入力チャネルがありません");
        }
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

    // The rates the device can be set to; for a device without a rate setting, the rate it
    // delivers, measured within the open's bound (half of what is left of it, at most 1.5 s).
    void learnRate() {
        input_->rates = readRateChoices(input_->sdi);
        if (input_->rates.settable) return;
        const auto left = answerLimit_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - began_);
        const auto budget =
            std::clamp(left / 2, std::chrono::milliseconds{0}, std::chrono::milliseconds{1500});
        input_->measuredRate = measureReadingRate(*input_, budget);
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
    const std::chrono::milliseconds answerLimit_;
    const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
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

// The way from a run's thread back to its board, which may be gone by the time a device that
// stopped answering answers again.
struct SigrokBoard::Link {
    std::mutex mutex;
    SigrokBoard* board = nullptr;
};

// One run: a sigrok session on the device's own thread, its samples in a ring. Every libsigrok
// call of the run that can talk to the device (the rate, the start, the stop) is made on that
// thread; the caller waits for it a bounded time and then gives it up. The thread shares the
// stream, so a thread given up on may go on for as long as the device keeps it.
class SigrokBoard::Stream final : public SampleStream, public std::enable_shared_from_this<Stream> {
public:
    Stream(SigrokBoard& board, std::shared_ptr<OpenedInput> input, std::int64_t capacity,
           Duration now, double wantedRate)
        : board_(board),
          link_(board.link_),
          input_(std::move(input)),
          wantedRate_(wantedRate),
          ring_(static_cast<std::size_t>(capacity) + kPiece),
          lastArrival_(now) {}

    // Starts the device's thread; it sets the rate, starts the session and runs it.
    void launch() {
        {
            const std::lock_guard guard(input_->mutex);
            ++input_->sessions;
        }
        input_->library->threadBegins();
        std::thread([self = shared_from_this()]() mutable {
            self->run();
            // The stream may go with `self` (and the device's close begin): the library is held
            // apart, and the thread counted out last.
            const std::shared_ptr<SigrokLibrary> library = self->input_->library;
            self.reset();
            library->threadEnds();
        }).detach();
    }

    std::int32_t awaitStart() override {
        board_.waitForThread(
            [this](std::chrono::milliseconds slice) {
                std::unique_lock guard(mutex_);
                return changed_.wait_for(guard, slice,
                                         [&] { return phase_ != Phase::Starting || abandoned_; });
            },
            board_.options_.answerLimit);
        std::unique_lock guard(mutex_);
        if (phase_ == Phase::Starting) {  // not in time, or given up on meanwhile
            const std::string step = step_;
            giveUpLocked();
            guard.unlock();
            return board_.setProblem(kInputFailed, board_.lateText(input_->name, step));
        }
        if (phase_ == Phase::Failed) {
            abandoned_ = true;
            return board_.setProblem(
                kInputFailed, std::string("取り込みを始められません：") + sr_strerror(startRc_));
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

    std::int32_t finish() override {
        {
            const std::lock_guard guard(mutex_);
            if (abandoned_ || phase_ == Phase::Ended) return kSuccess;
            stopWanted_ = true;
            if (phase_ == Phase::Running) step_ = "取り込み停止";
            // Only queued for the session's thread: sigrok stops there.
            if (session_ != nullptr) sr_session_stop(session_);
        }
        const bool ended = board_.waitForThread(
            [this](std::chrono::milliseconds slice) {
                std::unique_lock guard(mutex_);
                return changed_.wait_for(guard, slice, [&] { return phase_ == Phase::Ended; });
            },
            board_.options_.answerLimit);
        std::unique_lock guard(mutex_);
        if (ended || phase_ == Phase::Ended) return kSuccess;
        const std::string step = step_;
        giveUpLocked();
        guard.unlock();
        return board_.setProblem(kInputFailed, board_.lateText(input_->name, step));
    }

    std::int32_t failure(Duration now) override {
        if (cutAt_) return now - *cutAt_ > board_.options_.stallLimit ? kSamplesLost : kSuccess;
        // The stall counts from the session's start, not from the wait for it.
        if (!started_.load()) {
            lastArrival_ = now;
            return kSuccess;
        }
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
    enum class Phase { Starting, Running, Failed, Ended };

    // The caller waits no more; the device's thread ends whenever the device lets it. Lock held.
    void giveUpLocked() {
        abandoned_ = true;
        stopWanted_ = true;
        if (!countedStuck_) {
            countedStuck_ = true;
            const std::lock_guard guard(input_->mutex);
            ++input_->stuck;
        }
    }

    // Runs `f` with the board, if it is still there.
    template <typename F>
    void withBoard(F&& f) {
        const std::lock_guard guard(link_->mutex);
        if (link_->board != nullptr) f(*link_->board);
    }

    static void onPacket(const sr_dev_inst*, const sr_datafeed_packet* packet, void* self) {
        static_cast<Stream*>(self)->packet(*packet);
    }

    void packet(const sr_datafeed_packet& packet) {
        if (packet.type == SR_DF_END) {
            if (!started_.load() || halted_.load()) return;
            withBoard([&](SigrokBoard& board) { board.deliverEnd(*this); });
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
        withBoard([&](SigrokBoard& board) {
            if (!early_.empty()) {
                board.deliver(*this, early_.data(), early_.size());
                early_.clear();
            }
            board.deliver(*this, values, n);
        });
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

    void setStep(const char* step) {
        const std::lock_guard guard(mutex_);
        step_ = step;
    }

    // The device is set to its supported rate nearest to the clock's; 0 for a device without a
    // rate setting (it samples at its own pace).
    double setRate() {
        const sr_dev_inst* sdi = input_->sdi;
        if (!input_->rates.settable) return 0.0;
        const std::uint64_t rate = input_->rates.nearest(wantedRate_);
        return sr_config_set(sdi, nullptr, SR_CONF_SAMPLERATE, g_variant_new_uint64(rate)) == SR_OK
                   ? static_cast<double>(rate)
                   : 0.0;
    }

    void run() {
        // Named, so that a profile or /proc tells the session's time from the window's.
        pthread_setname_np(pthread_self(), "sigrok session");
        {
            // One session at a time on a device: the one before may still be winding down.
            std::unique_lock guard(input_->mutex);
            input_->idle.wait(guard, [&] { return input_->sessions == 1; });
        }
        // A main context of this thread's own, so that sigrok never shares the window's.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        setStep("サンプリング速度の設定");
        const double rateSet = setRate();
        setStep("取り込み開始");
        sr_session* session = nullptr;
        int rc = sr_session_new(input_->library->context, &session);
        if (rc == SR_OK) rc = sr_session_dev_add(session, input_->sdi);
        if (rc == SR_OK) rc = sr_session_datafeed_callback_add(session, &Stream::onPacket, this);
        if (rc == SR_OK) rc = sr_session_start(session);
        if (rc != SR_OK && session != nullptr) {
            sr_session_destroy(session);
            session = nullptr;
        }
        bool stop = false;
        if (rc == SR_OK) {
            started_.store(true);
            withBoard([&](SigrokBoard& board) {
                if (board.options_.sessionStarted) board.options_.sessionStarted(rateSet);
            });
        }
        {
            const std::lock_guard guard(mutex_);
            startRc_ = rc;
            phase_ = rc == SR_OK ? Phase::Running : Phase::Failed;
            session_ = session;
            stop = stopWanted_;
        }
        changed_.notify_all();
        if (rc == SR_OK) {
            if (stop) sr_session_stop(session);
            sr_session_run(session);
            if (!halted_.load() && !stop) {
                withBoard([&](SigrokBoard& board) { board.deliverEnd(*this); });  // on its own
            }
            withBoard([&](SigrokBoard& board) {
                if (board.options_.sessionEnded) board.options_.sessionEnded();
            });
            const std::lock_guard guard(mutex_);
            session_ = nullptr;
            sr_session_destroy(session);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        {
            // In the order giveUpLocked takes them: once ended, nobody gives this thread up.
            const std::lock_guard guard(mutex_);
            {
                const std::lock_guard inputGuard(input_->mutex);
                --input_->sessions;
                if (countedStuck_) --input_->stuck;
            }
            phase_ = Phase::Ended;
        }
        input_->idle.notify_all();
        changed_.notify_all();
    }

    SigrokBoard& board_;  // only while the board calls in; the thread goes through link_
    const std::shared_ptr<Link> link_;
    const std::shared_ptr<OpenedInput> input_;
    const double wantedRate_;
    SampleRing ring_;
    Duration lastArrival_;
    bool lost_ = false;
    std::optional<Duration> cutAt_;
    std::atomic<bool> halted_{false};
    std::atomic<bool> started_{false};

    // Between the device's thread and the callers.
    std::mutex mutex_;
    std::condition_variable changed_;
    Phase phase_ = Phase::Starting;
    int startRc_ = SR_OK;
    std::string step_ = "取り込み開始";
    bool stopWanted_ = false;
    bool abandoned_ = false;
    bool countedStuck_ = false;
    sr_session* session_ = nullptr;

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

namespace {

// Set for the length of an AioExit on its thread: every wait within it ends by then.
thread_local std::optional<std::chrono::steady_clock::time_point> releaseDeadline;

std::string waitedText(std::chrono::milliseconds waited) {
    const auto ms = waited.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + "秒" : std::to_string(ms) + "ミリ秒";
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
      library_(SigrokLibrary::shared()),
      link_(std::make_shared<Link>()) {
    link_->board = this;
}

SigrokBoard::~SigrokBoard() {
    // A device's thread that outlives the board finds it gone.
    {
        const std::lock_guard guard(link_->mutex);
        link_->board = nullptr;
    }
    // Every session ends and every device closes before sigrok itself ends, as far as the
    // devices answer within the release's bound.
    releaseDeadline = std::chrono::steady_clock::now() + options_.releaseLimit;
    endAllRuns();
    {
        const auto guard = lock();
        for (Device* device : devices()) closeDevice(*device);
    }
    settle();
    awaitCloses();
    releaseDeadline.reset();
}

bool SigrokBoard::waitForThread(const std::function<bool(std::chrono::milliseconds)>& waitFor,
                                std::chrono::milliseconds limit) const {
    if (releaseDeadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *releaseDeadline - std::chrono::steady_clock::now());
        limit = std::clamp(left, std::chrono::milliseconds{0}, limit);
    }
    return options_.waitForDevice ? options_.waitForDevice(waitFor, limit)
                                  : waitWithMessages(waitFor, limit);
}

std::string SigrokBoard::lateText(const std::string& nameUtf8, const std::string& step) const {
    std::chrono::milliseconds waited = options_.answerLimit;
    if (releaseDeadline) waited = std::min(waited, options_.releaseLimit);
    return quoted(nameUtf8) + "が時間内に応答しません（" + step + "、" + waitedText(waited) +
           "待ちました）";
}

std::int32_t SigrokBoard::awaitCloses() {
    std::vector<std::pair<std::string, std::shared_ptr<Completion>>> closing;
    {
        const auto guard = lock();
        closing.swap(closing_);
    }
    for (const auto& [name, closed] : closing) {
        const bool done = waitForThread(
            [&closed = closed](std::chrono::milliseconds slice) { return closed->waitFor(slice); },
            options_.answerLimit);
        if (!done) return setProblem(kInputFailed, lateText(name, "切断"));
    }
    return kSuccess;
}

bool SigrokBoard::waitForDeviceThreads(std::chrono::milliseconds limit) {
    return library_->waitForThreads(limit);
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
    auto opening = std::make_shared<Opening>(library_, text, options_.answerLimit);
    if (!opening->readString()) return fail(opening->code(), opening->problem());
    endEarlierOpen(name);

    // One open a string at a time: while an earlier one still waits for its device, another
    // would only add a thread waiting beside it.
    bool waiting = false;
    {
        const auto guard = lock();
        std::erase_if(pending_, [](const auto& entry) { return entry.second.expired(); });
        waiting = pending_.count(name) != 0;
        if (!waiting) pending_[name] = opening;
    }
    if (waiting) {
        return fail(
            kInputNotFound,
            quoted(text) +
                "は前の初期化処理がまだ応答を待っています（応答するか切れるまで新しく開きません）");
    }
    library_->threadBegins();
    std::thread([opening, library = library_]() mutable {
        opening->run();
        opening.reset();
        library->threadEnds();
    }).detach();
    const auto waitFor = [&](std::chrono::milliseconds slice) { return opening->waitFor(slice); };
    // True if the open ended after all (its result stands).
    const bool ended = waitForThread(waitFor, options_.answerLimit) || opening->abandon();
    if (ended) {
        const auto guard = lock();
        pending_.erase(name);
    }
    if (!ended) {
        // The open goes on meanwhile: nothing of it is read from here on.
        return fail(kInputNotFound, quoted(text) + "が時間内に応答しません（" +
                                        waitedText(options_.answerLimit) + "待ちました）");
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
            if (static_cast<Data&>(*device->data).address == name) {
                const auto& input = static_cast<Data&>(*device->data).input;
                // A device whose session was given up on closes only once it answers: the new
                // open does not wait for that.
                bool stuck = false;
                {
                    const std::lock_guard inputGuard(input->mutex);
                    stuck = input->stuck > 0;
                }
                if (!stuck) closing_.emplace_back(input->name, input->closed);
                releaseDevice(*device);
            }
        }
    }
    settle();
    awaitCloses();
}

void SigrokBoard::closeDevice(Device& device) {
    // The device closes once its runs' sessions have ended (see OpenedInput).
    const auto& input = static_cast<Data&>(*device.data).input;
    closing_.emplace_back(input->name, input->closed);
    removeDevice(device);
}

std::int32_t SigrokBoard::exit(std::int16_t id) {
    releaseDeadline = std::chrono::steady_clock::now() + options_.releaseLimit;
    const std::int32_t stopped = BoardCore::exit(id);
    const std::int32_t closed = awaitCloses();
    releaseDeadline.reset();
    return stopped != kSuccess ? stopped : closed;
}

namespace {

// The rate the device delivers when asked for `wanted` (Hz).
double deliverable(const OpenedInput& input, double wanted) {
    return input.rates.settable ? static_cast<double>(input.rates.nearest(wanted))
                                : input.measuredRate;
}

}  // namespace

// A device that cannot keep up with the clock would draw a trace on a wrong time scale and
// capture a limit-over late: it is refused, with both rates named.
std::int32_t SigrokBoard::checkClock(Device& device, float clockMicroseconds) {
    const OpenedInput& input = *static_cast<Data&>(*device.data).input;
    const double wanted = 1e6 / static_cast<double>(clockMicroseconds);
    const double delivered = deliverable(input, wanted);
    if (delivered >= wanted * (1.0 - kRateTolerance)) return kSuccess;
    const std::string can = delivered > 0.0
                                ? "は毎秒" + rateText(delivered) + "回までしか測れません"
                                : "は測定値を返しません";
    return setProblemLocked(kInputNoAnalogChannel,
                            quoted(input.name) + can + "（必要：毎秒" + rateText(wanted) + "回）");
}

std::optional<double> SigrokBoard::deliveredRate(const Device& device) {
    const OpenedInput& input = *static_cast<const Data&>(*device.data).input;
    const double delivered =
        deliverable(input, 1e6 / static_cast<double>(device.config.clockMicroseconds));
    if (delivered <= 0.0) return std::nullopt;
    return delivered;
}

std::int32_t SigrokBoard::startStream(Device& device, const RunSettings& settings,
                                      std::shared_ptr<SampleStream>& stream) {
    const auto& input = static_cast<Data&>(*device.data).input;
    {
        const std::lock_guard guard(input->mutex);
        if (input->stuck > 0) {
            return setProblemLocked(
                kInputFailed,
                quoted(input->name) +
                    "が前の取り込みからまだ応答しません（初期化処理からやり直してください）");
        }
    }
    const double wanted = 1e6 / static_cast<double>(settings.clockMicroseconds);
    auto made = std::make_shared<Stream>(*this, input, capabilities().memorySamples, clock()->now(),
                                         wanted);
    made->launch();
    stream = std::move(made);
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
